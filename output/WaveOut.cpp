// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/WaveOut.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "output/DefaultWaveDevice.h"
#include "output/Event.h"

// An open device: what the handle stands for.
struct HWAVEOUT__ {
  std::shared_ptr<lfgen::TWaveDevice> device;
  lfgen::TEvent* event = nullptr;
};

namespace {

// Lock order: this, the server device's volume mutex (PulseDevice.h), its loop's lock.
std::mutex g_mutex;  // guards everything below
std::shared_ptr<lfgen::TWaveDevice> g_chosen;
std::set<HWAVEOUT> g_open;
// Device 0's volume word; full scale until somebody sets it.
uint32_t g_volume = 0xFFFFFFFFu;

std::shared_ptr<lfgen::TWaveDevice> Chosen() {
  std::lock_guard lock(g_mutex);
  if (g_chosen) return g_chosen;
  return lfgen::DefaultWaveDevice();
}

// A handle is used only while it is open: a stale one (the device was closed)
// is refused instead of followed.
bool IsOpen(HWAVEOUT hwo) {
  std::lock_guard lock(g_mutex);
  return hwo != nullptr && g_open.count(hwo) != 0;
}

// Header flags are changed by the device's thread as well (a finished buffer).
std::atomic_ref<DWORD> Flags(WAVEHDR* header) {
  return std::atomic_ref<DWORD>(header->dwFlags);
}

}  // namespace

static_assert(std::atomic<HWAVEOUT>::is_always_lock_free);
std::atomic<HWAVEOUT> HWaveOut{nullptr};

namespace lfgen {

void ResetOutputState() noexcept {
  ResetGeneratorState();
  HWaveOut = nullptr;
}

}  // namespace lfgen

MMRESULT waveOutGetDevCapsA(uintptr_t uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc) {
  if (uDeviceID != 0) return MMSYSERR_BADDEVICEID;
  if (pwoc == nullptr || cbwoc < sizeof(WAVEOUTCAPSA)) return MMSYSERR_INVALPARAM;
  WAVEOUTCAPSA caps{};
  if (!Chosen()->Query(caps)) return MMSYSERR_NODRIVER;
  std::memcpy(pwoc, &caps, sizeof caps);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                     uintptr_t /*dwInstance*/, DWORD fdwOpen) {
  if (uDeviceID != 0) return MMSYSERR_BADDEVICEID;
  if (phwo == nullptr || pwfx == nullptr) return MMSYSERR_INVALPARAM;
  if (fdwOpen != CALLBACK_EVENT || dwCallback == 0) return MMSYSERR_INVALPARAM;
  if (pwfx->wFormatTag != WAVE_FORMAT_PCM || pwfx->wBitsPerSample != 16 || pwfx->nChannels < 1 ||
      pwfx->nChannels > 2 || pwfx->nSamplesPerSec == 0 ||
      pwfx->nBlockAlign != pwfx->nChannels * 2) {
    return WAVERR_BADFORMAT;
  }
  {
    std::lock_guard lock(g_mutex);
    if (!g_open.empty()) return MMSYSERR_ALLOCATED;  // one stream at a time
  }
  auto handle = std::make_unique<HWAVEOUT__>();
  handle->device = Chosen();
  handle->event = reinterpret_cast<lfgen::TEvent*>(dwCallback);
  lfgen::TEvent* event = handle->event;
  auto done = [event](WAVEHDR* header) {
    Flags(header).fetch_and(~WHDR_INQUEUE);
    Flags(header).fetch_or(WHDR_DONE);
    event->Set();
  };
  {
    std::lock_guard lock(g_mutex);
    handle->device->SetVolume(g_volume);
  }
  const MMRESULT opened = handle->device->Open(*pwfx, done);
  if (opened != MMSYSERR_NOERROR) return opened;
  // The device's own work is done on the thread that waits on the event,
  // where the device can do it.
  event->SetDriver(handle->device->TakeDriver());
  HWAVEOUT hwo = handle.release();
  {
    std::lock_guard lock(g_mutex);
    g_open.insert(hwo);
    hwo->device->SetVolume(g_volume);  // a volume set while it was opening
  }
  *phwo = hwo;
  event->Set();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  if (!IsOpen(hwo)) return MMSYSERR_INVALHANDLE;
  if (pwh == nullptr || cbwh != sizeof(WAVEHDR) || pwh->lpData == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  if (Flags(pwh).load() & WHDR_PREPARED) return MMSYSERR_NOERROR;
  hwo->device->Prepare(*pwh);
  Flags(pwh).fetch_or(WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  if (!IsOpen(hwo)) return MMSYSERR_INVALHANDLE;
  if (pwh == nullptr || cbwh != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  const DWORD flags = Flags(pwh).load();
  if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  Flags(pwh).fetch_and(~WHDR_DONE);
  Flags(pwh).fetch_or(WHDR_INQUEUE);
  hwo->device->Write(*pwh);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
  if (!IsOpen(hwo)) return MMSYSERR_INVALHANDLE;
  hwo->device->Reset();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  if (!IsOpen(hwo)) return MMSYSERR_INVALHANDLE;
  if (pwh == nullptr || cbwh != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  const DWORD flags = Flags(pwh).load();
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (!(flags & WHDR_PREPARED)) return MMSYSERR_NOERROR;
  hwo->device->Unprepare(*pwh);
  Flags(pwh).fetch_and(~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
  {
    std::lock_guard lock(g_mutex);
    if (hwo == nullptr || g_open.erase(hwo) == 0) return MMSYSERR_INVALHANDLE;
  }
  // The device returns buffers still queued before it closes, so no
  // completion can follow the close notice.
  lfgen::TEvent* event = hwo->event;
  event->SetDriver(nullptr);
  hwo->device->Close();
  delete hwo;
  event->Set();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
  std::lock_guard lock(g_mutex);
  if (hwo != nullptr && g_open.count(hwo) == 0) return MMSYSERR_INVALHANDLE;
  g_volume = dwVolume;
  // Device 0 is the only device: the open one, if any, and whichever device
  // stands behind it next.
  for (HWAVEOUT open : g_open) open->device->SetVolume(dwVolume);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume) {
  std::lock_guard lock(g_mutex);
  if (hwo != nullptr && g_open.count(hwo) == 0) return MMSYSERR_INVALHANDLE;
  if (pdwVolume == nullptr) return MMSYSERR_INVALPARAM;
  *pdwVolume = g_volume;
  return MMSYSERR_NOERROR;
}

namespace lfgen {

void SetWaveDevice(std::shared_ptr<TWaveDevice> device) {
  std::lock_guard lock(g_mutex);
  g_chosen = std::move(device);
}

std::string WaveDeviceError() {
  return Chosen()->LastError();
}

std::string WaveDeviceName(HWAVEOUT hwo) {
  std::shared_ptr<TWaveDevice> device;
  {
    std::lock_guard lock(g_mutex);
    if (hwo == nullptr || g_open.count(hwo) == 0) return {};
    device = hwo->device;
  }
  return device->Name();
}

}  // namespace lfgen
