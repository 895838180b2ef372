// SPDX-License-Identifier: GPL-3.0-or-later
// Waveform-audio output: the calls through which the program reaches its one
// output device, device 0. Which device stands behind device 0 is chosen with
// lfgen::SetWaveDevice; by default it is the sound server's default sink, or
// PortAudio's default output device when no server answers.
//
// With CALLBACK_EVENT the completion event (an lfgen::TEvent*, passed as the
// callback) is set once when the device has opened, once each time it has
// finished a queued buffer and once when it closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/_2Gl.h"
#include "output/MMSystem.h"
#include "output/WaveDevice.h"

// The handle of the stream the output thread opened last, for the volume
// calls of the window; nullptr until a stream has opened.
extern std::atomic<HWAVEOUT> HWaveOut;

// Result 0 when device 0 exists and can be used now.
MMRESULT waveOutGetDevCapsA(uintptr_t uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc);
MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                     uintptr_t dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutClose(HWAVEOUT hwo);
// hwo 0 stands for device 0; the volume holds for the device's later opens.
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);
MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume);

namespace lfgen {

// ResetGeneratorState and the handle back to nullptr: the whole state at
// program start, for tests between cases.
void ResetOutputState() noexcept;

// Puts `device` behind device 0 for the next opens and capability queries;
// nullptr puts the default back (lfgen::DefaultWaveDevice). The device open
// at the time stays as it is.
void SetWaveDevice(std::shared_ptr<TWaveDevice> device);

// Why device 0's last query or open failed (TWaveDevice::LastError).
std::string WaveDeviceError();

// What plays behind the open `hwo`, as the report lines name it ("sound
// server"); "" for a handle that is not open.
std::string WaveDeviceName(HWAVEOUT hwo);

}  // namespace lfgen
