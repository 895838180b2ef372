// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/DefaultWaveDevice.h"

#include "output/PortAudioDevice.h"
#include "output/PulseDevice.h"
#include "output/Report.h"

namespace lfgen {

TDefaultWaveDevice::TDefaultWaveDevice(std::shared_ptr<TWaveDevice> server,
                                       std::shared_ptr<TWaveDevice> fallback)
    : server_(std::move(server)), fallback_(std::move(fallback)) {}

std::vector<std::string> TDefaultWaveDevice::Tried() const {
  std::lock_guard lock(mutex_);
  return tried_;
}

std::shared_ptr<TWaveDevice> TDefaultWaveDevice::Active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

bool TDefaultWaveDevice::Query(WAVEOUTCAPSA& caps) {
  {
    std::lock_guard lock(mutex_);
    tried_ = {"server"};
  }
  if (server_->Query(caps)) return true;
  {
    std::lock_guard lock(mutex_);
    tried_.push_back("fallback");
  }
  return fallback_->Query(caps);
}

MMRESULT TDefaultWaveDevice::Open(const WAVEFORMATEX& format, TBufferDone done) {
  {
    std::lock_guard lock(mutex_);
    if (active_) return MMSYSERR_ALLOCATED;
    tried_ = {"server"};
  }
  std::shared_ptr<TWaveDevice> device = server_;
  MMRESULT result = server_->Open(format, done);
  if (result != MMSYSERR_NOERROR) {
    {
      std::lock_guard lock(mutex_);
      tried_.push_back("fallback");
    }
    device = fallback_;
    result = fallback_->Open(format, std::move(done));
  }
  if (result == MMSYSERR_NOERROR) {
    std::lock_guard lock(mutex_);
    active_ = device;
  }
  if (result == MMSYSERR_NOERROR && device == fallback_) {
    Report(TReportLevel::rlWarning, server_->Name() + ": " + server_->LastError() +
                                        "; playing through " + fallback_->Name() + " instead");
  }
  return result;
}

void TDefaultWaveDevice::Prepare(WAVEHDR& header) {
  if (auto device = Active()) device->Prepare(header);
}

void TDefaultWaveDevice::Unprepare(WAVEHDR& header) {
  if (auto device = Active()) device->Unprepare(header);
}

void TDefaultWaveDevice::Write(WAVEHDR& header) {
  if (auto device = Active()) device->Write(header);
}

void TDefaultWaveDevice::Reset() {
  if (auto device = Active()) device->Reset();
}

TEventDriver* TDefaultWaveDevice::TakeDriver() {
  auto device = Active();
  return device ? device->TakeDriver() : nullptr;
}

void TDefaultWaveDevice::Close() {
  std::shared_ptr<TWaveDevice> device;
  {
    std::lock_guard lock(mutex_);
    device = std::move(active_);
    active_.reset();
  }
  if (device) device->Close();
}

void TDefaultWaveDevice::SetVolume(uint32_t volume) {
  // Both keep it, so it holds whichever opens next.
  server_->SetVolume(volume);
  fallback_->SetVolume(volume);
}

std::string TDefaultWaveDevice::LastError() const {
  std::string errors;
  for (const std::string& name : Tried()) {
    const TWaveDevice& device = *(name == "server" ? server_ : fallback_);
    const std::string error = device.LastError();
    if (error.empty()) continue;
    if (!errors.empty()) errors += "; ";
    errors += device.Name() + ": " + error;
  }
  return errors;
}

std::shared_ptr<TDefaultWaveDevice> DefaultWaveDevice() {
  static const std::shared_ptr<TDefaultWaveDevice> device =
      std::make_shared<TDefaultWaveDevice>(PulseWaveDevice(), PortAudioWaveDevice());
  return device;
}

}  // namespace lfgen
