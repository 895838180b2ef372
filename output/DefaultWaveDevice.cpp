// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/DefaultWaveDevice.h"

#include "output/PortAudioDevice.h"
#include "output/PulseDevice.h"
#include "output/Report.h"

namespace lfgen {

// failed_at_ is sized from choices_, which is declared first and so already built; each entry
// starts as the zero time point, which TryInTurn reads as never failed.
TDefaultWaveDevice::TDefaultWaveDevice(std::vector<TChoice> choices)
    : choices_(std::move(choices)), failed_at_(choices_.size()) {}

std::vector<std::string> TDefaultWaveDevice::Tried() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const size_t index : tried_) names.push_back(choices_[index].name);
  return names;
}

std::shared_ptr<TWaveDevice> TDefaultWaveDevice::Active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

// The lock covers only the bookkeeping and is dropped while `use` runs, so a slow query or open
// does not hold up Active(), Tried() or LastError() on other threads.
size_t TDefaultWaveDevice::TryInTurn(bool rested, const std::function<bool(TWaveDevice&)>& use) {
  using Clock = std::chrono::steady_clock;
  {
    std::lock_guard lock(mutex_);
    tried_.clear();
  }
  for (size_t index = 0; index < choices_.size(); ++index) {
    const TChoice& choice = choices_[index];
    {
      std::lock_guard lock(mutex_);
      const Clock::time_point failed = failed_at_[index];
      // Example: with a 5-minute rest, a device that failed at time T is skipped by opens until
      // T+5min; a query (rested false) still tries it, and a failed query stamps a new T.
      if (rested && choice.rest > Clock::duration::zero() && failed != Clock::time_point() &&
          Clock::now() < failed + choice.rest) {
        continue;
      }
      tried_.push_back(index);
    }
    const bool accepted = use(*choice.device);
    std::lock_guard lock(mutex_);
    // Success clears the failure time, so the device stops resting at once; a failure stamps the
    // current time.
    failed_at_[index] = accepted ? Clock::time_point() : Clock::now();
    if (accepted) return index;
  }
  return choices_.size();
}

std::string TDefaultWaveDevice::Reasons(const std::vector<size_t>& tried, bool silent_too) const {
  std::string reasons;
  for (const size_t index : tried) {
    const TWaveDevice& device = *choices_[index].device;
    const std::string error = device.LastError();
    if (error.empty() && !silent_too) continue;
    if (!reasons.empty()) reasons += "; ";
    reasons += device.Name() + ": " + error;
  }
  return reasons;
}

// True when any device of the list answered the query.
bool TDefaultWaveDevice::Query(WAVEOUTCAPSA& caps) {
  return TryInTurn(false, [&](TWaveDevice& device) { return device.Query(caps); }) <
         choices_.size();
}

MMRESULT TDefaultWaveDevice::Open(const WAVEFORMATEX& format, TBufferDone done) {
  {
    std::lock_guard lock(mutex_);
    if (active_) return MMSYSERR_ALLOCATED;
  }
  // Stays MMSYSERR_NODRIVER only when every device rested and none was tried; otherwise it holds
  // the result of the last device tried.
  MMRESULT result = MMSYSERR_NODRIVER;
  const size_t opened = TryInTurn(true, [&](TWaveDevice& device) {
    result = device.Open(format, done);
    return result == MMSYSERR_NOERROR;
  });
  if (opened == choices_.size()) return result;
  const std::shared_ptr<TWaveDevice>& device = choices_[opened].device;
  std::vector<size_t> failed;
  {
    std::lock_guard lock(mutex_);
    active_ = device;
    // TryInTurn returned right after pushing the accepted index, so tried_ ends with it and every
    // index before it is a device that failed.
    failed.assign(tried_.begin(), tried_.end() - 1);
  }
  if (!failed.empty()) {
    // Every device tried before it failed: each says why, even without a reason.
    Report(TReportLevel::rlWarning,
           Reasons(failed, true) + "; playing through " + device->Name() + " instead");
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
    // The device is closed after the lock is released, so calls on other threads that take the
    // lock are not held up during the close.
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
  std::vector<size_t> tried;
  {
    std::lock_guard lock(mutex_);
    tried = tried_;
  }
  return Reasons(tried, false);
}

std::string TDefaultWaveDevice::Name() const {
  const std::shared_ptr<TWaveDevice> device = Active();
  // With nothing open, the base class's name is given.
  return device ? device->Name() : TWaveDevice::Name();
}

// A function-local static: built once, on the first call, and shared by every caller after that.
std::shared_ptr<TDefaultWaveDevice> DefaultWaveDevice() {
  // The server device first, PortAudio behind it.
  static const std::shared_ptr<TDefaultWaveDevice> device =
      std::make_shared<TDefaultWaveDevice>(std::vector<TDefaultWaveDevice::TChoice>{
          {"server", PulseWaveDevice(), {}}, {"fallback", PortAudioWaveDevice(), kFallbackRest}});
  return device;
}

}  // namespace lfgen
