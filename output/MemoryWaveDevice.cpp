// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/MemoryWaveDevice.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace lfgen {

void TMemoryWaveDevice::SetUsable(bool usable) {
  std::lock_guard lock(mutex_);
  usable_ = usable;
}

void TMemoryWaveDevice::SetOpenResult(MMRESULT result) {
  std::lock_guard lock(mutex_);
  open_result_ = result;
}

void TMemoryWaveDevice::HoldOpen(bool hold) {
  std::lock_guard lock(mutex_);
  hold_open_ = hold;
  changed_.notify_all();
}

// The callback is copied under the lock but called after releasing it, so a report may call back
// into the device, such as Write for a refill, without deadlocking on mutex_.
bool TMemoryWaveDevice::FinishOldest() {
  WAVEHDR* header = nullptr;
  TBufferDone done;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    header = queue_.front();
    queue_.pop_front();
    done = done_;
    // Counted until reported, so Reset and Close wait for it: the contract
    // is that no report follows their return.
    ++reporting_;
    changed_.notify_all();
  }
  done(header);
  {
    std::lock_guard lock(mutex_);
    --reporting_;
    changed_.notify_all();
  }
  return true;
}

void TMemoryWaveDevice::Note(const std::string& line) {
  std::lock_guard lock(mutex_);
  Add(line);
}

std::vector<std::string> TMemoryWaveDevice::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

bool TMemoryWaveDevice::WaitForLog(const std::function<bool(const std::vector<std::string>&)>& done,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked at once and again on each notify; Add notifies for every new line, so
  // each line appended rechecks `done` against the whole log.
  return changed_.wait_for(lock, timeout, [&] { return done(log_); });
}

bool TMemoryWaveDevice::WaitForLine(const std::string& line,
                                    std::chrono::milliseconds timeout) const {
  return WaitForLog(
      [&](const std::vector<std::string>& log) {
        return std::find(log.begin(), log.end(), line) != log.end();
      },
      timeout);
}

std::vector<std::vector<int16_t>> TMemoryWaveDevice::Buffers() const {
  std::lock_guard lock(mutex_);
  return buffers_;
}

std::vector<const char*> TMemoryWaveDevice::BufferAddresses() const {
  std::lock_guard lock(mutex_);
  return addresses_;
}

size_t TMemoryWaveDevice::Queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool TMemoryWaveDevice::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

uint32_t TMemoryWaveDevice::Volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

WAVEFORMATEX TMemoryWaveDevice::Format() const {
  std::lock_guard lock(mutex_);
  return format_;
}

bool TMemoryWaveDevice::Query(WAVEOUTCAPSA& caps) {
  std::lock_guard lock(mutex_);
  Add("Query");
  // Set on every query, so a successful one clears an earlier refusal.
  error_ = usable_ ? "" : "not usable";
  if (!usable_) return false;
  std::strncpy(caps.szPname, "Memory", sizeof caps.szPname - 1);
  caps.wChannels = 2;
  return true;
}

MMRESULT TMemoryWaveDevice::Open(const WAVEFORMATEX& format, TBufferDone done) {
  std::unique_lock lock(mutex_);
  Add("Open");
  // "Open" is logged before this wait, so a test that waits for that line knows the opening thread
  // is parked here; the wait releases mutex_ meanwhile.
  changed_.wait(lock, [this] { return !hold_open_; });
  MMRESULT result = open_result_;
  // A set open_result_ wins over the already-open check: with MMSYSERR_NODRIVER the error reads
  // "open refused (MMRESULT 6)" whether or not the device is open.
  if (result == MMSYSERR_NOERROR && open_) result = MMSYSERR_ALLOCATED;
  error_ =
      result == MMSYSERR_NOERROR ? "" : "open refused (MMRESULT " + std::to_string(result) + ")";
  if (result != MMSYSERR_NOERROR) return result;
  open_ = true;
  done_ = std::move(done);
  format_ = format;
  return MMSYSERR_NOERROR;
}

void TMemoryWaveDevice::Prepare(WAVEHDR& header) {
  std::lock_guard lock(mutex_);
  Add("Prepare" + Name(header));
}

void TMemoryWaveDevice::Unprepare(WAVEHDR& header) {
  std::lock_guard lock(mutex_);
  Add("Unprepare" + Name(header));
}

void TMemoryWaveDevice::Write(WAVEHDR& header) {
  std::lock_guard lock(mutex_);
  // Whole samples only: a 4097-byte buffer yields 2048 samples and 4096 bytes copied.
  std::vector<int16_t> copy(header.dwBufferLength / sizeof(int16_t));
  std::memcpy(copy.data(), header.lpData, copy.size() * sizeof(int16_t));
  buffers_.push_back(std::move(copy));
  addresses_.push_back(header.lpData);
  // Only the pointer is queued, so the header must stay alive until FinishOldest, Reset or Close
  // reports it.
  queue_.push_back(&header);
  Add("Write" + Name(header));
}

void TMemoryWaveDevice::Reset() {
  {
    std::lock_guard lock(mutex_);
    Add("Reset");
  }
  ReturnAll();
}

void TMemoryWaveDevice::Close() {
  // Buffers are reported before the device is marked closed, so every report line precedes "Close"
  // in the log.
  ReturnAll();
  std::lock_guard lock(mutex_);
  open_ = false;
  Add("Close");
}

std::string TMemoryWaveDevice::LastError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void TMemoryWaveDevice::SetVolume(uint32_t volume) {
  std::lock_guard lock(mutex_);
  volume_ = volume;
}

void TMemoryWaveDevice::Add(const std::string& line) {
  log_.push_back(line);
  changed_.notify_all();
}

std::string TMemoryWaveDevice::Name(WAVEHDR& header) {
  // try_emplace assigns the next number only to a header not seen before: the first header is #0,
  // a second #1, and the first one again stays #0.
  auto [it, inserted] = names_.try_emplace(&header, static_cast<int>(names_.size()));
  std::string name = "#";
  name += std::to_string(it->second);
  return name;
}

void TMemoryWaveDevice::ReturnAll() {
  // Each pass reports one buffer, outside the lock, until the queue is empty.
  while (FinishOldest()) {
  }
  // A buffer that another thread took off the queue just before is reported
  // by that thread: wait until it has been.
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return reporting_ == 0; });
}

}  // namespace lfgen
