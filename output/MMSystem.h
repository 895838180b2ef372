// SPDX-License-Identifier: GPL-3.0-or-later
// Records, handles and codes of the waveform-audio output layer.
#pragma once

#include <cstdint>

using MMRESULT = uint32_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;

// Opaque handle of an open output device; 0 (nullptr) stands for device 0 in
// the volume call.
struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;

// Result codes that the devices return; MMSYSERR_NOERROR (0) is success, and the memory device's
// Open answers MMSYSERR_ALLOCATED when it is already open.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr DWORD CALLBACK_EVENT = 0x00050000;

// Header flags are distinct bits, so several can be set at once in dwFlags and tested with a
// bitwise and.
constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

#pragma pack(push, 1)
// Packed to one byte so the record has no padding: 2+2+4+4+2+2+2 gives 18 bytes, where natural
// alignment would round it up to 20.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// Not packed: its size follows the pointer width. The devices read lpData and dwBufferLength, and
// the header's address identifies the buffer when it is reported done.
struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  uintptr_t dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  uintptr_t reserved;
};

constexpr int MAXPNAMELEN = 32;
// Every field falls on its natural alignment (2+2+4+32+4+2+2+4), so the record is 52 bytes without
// packing.
struct WAVEOUTCAPSA {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  char szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
static_assert(sizeof(WAVEOUTCAPSA) == 52);
