// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/DefaultWaveDevice.h"

#include "output/PortAudioDevice.h"
#include "output/PulseDevice.h"
#include "output/Report.h"

namespace lfgen {

TDefaultWaveDevice::TDefaultWaveDevice(std::vector<TChoice> choices)
    : choices_(std::move(choices)) {}

std::vector<std::string> TDefaultWaveDevice::Tried() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (size_t index = 0; index < tried_; ++index) names.push_back(choices_[index].name);
  return names;
}

std::shared_ptr<TWaveDevice> TDefaultWaveDevice::Active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

size_t TDefaultWaveDevice::TryInTurn(const std::function<bool(TWaveDevice&)>& use) {
  for (size_t index = 0; index < choices_.size(); ++index) {
    {
      std::lock_guard lock(mutex_);
      tried_ = index + 1;
    }
    if (use(*choices_[index].device)) return index;
  }
  return choices_.size();
}

std::string TDefaultWaveDevice::Reasons(size_t count, bool silent_too) const {
  std::string reasons;
  for (size_t index = 0; index < count; ++index) {
    const TWaveDevice& device = *choices_[index].device;
    const std::string error = device.LastError();
    if (error.empty() && !silent_too) continue;
    if (!reasons.empty()) reasons += "; ";
    reasons += device.Name() + ": " + error;
  }
  return reasons;
}

bool TDefaultWaveDevice::Query(WAVEOUTCAPSA& caps) {
  {
    std::lock_guard lock(mutex_);
    tried_ = 0;
  }
  return TryInTurn([&](TWaveDevice& device) { return device.Query(caps); }) < choices_.size();
}

MMRESULT TDefaultWaveDevice::Open(const WAVEFORMATEX& format, TBufferDone done) {
  {
    std::lock_guard lock(mutex_);
    if (active_) return MMSYSERR_ALLOCATED;
    tried_ = 0;
  }
  MMRESULT result = MMSYSERR_NODRIVER;
  const size_t opened = TryInTurn([&](TWaveDevice& device) {
    result = device.Open(format, done);
    return result == MMSYSERR_NOERROR;
  });
  if (opened == choices_.size()) return result;
  const std::shared_ptr<TWaveDevice>& device = choices_[opened].device;
  {
    std::lock_guard lock(mutex_);
    active_ = device;
  }
  if (opened > 0) {
    // Every device before it failed: each says why, even without a reason.
    Report(TReportLevel::rlWarning,
           Reasons(opened, true) + "; playing through " + device->Name() + " instead");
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
  // Every device keeps it, so it holds whichever opens next.
  for (const TChoice& choice : choices_) choice.device->SetVolume(volume);
}

std::string TDefaultWaveDevice::LastError() const {
  size_t tried = 0;
  {
    std::lock_guard lock(mutex_);
    tried = tried_;
  }
  return Reasons(tried, false);
}

std::shared_ptr<TDefaultWaveDevice> DefaultWaveDevice() {
  // The server device first, PortAudio behind it.
  static const std::shared_ptr<TDefaultWaveDevice> device =
      std::make_shared<TDefaultWaveDevice>(std::vector<TDefaultWaveDevice::TChoice>{
          {"server", PulseWaveDevice()}, {"fallback", PortAudioWaveDevice()}});
  return device;
}

}  // namespace lfgen
