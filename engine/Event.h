// SPDX-License-Identifier: GPL-3.0-or-later
// An auto-reset event: Set() lets exactly one wait through, and a Set() with
// nobody waiting stays pending until the next wait takes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lfgen {

class TEvent {
 public:
  TEvent() = default;
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set();
  // Waits until the event is set and resets it; false when `timeout` passed
  // first (the event stays as it was).
  bool Wait(std::chrono::milliseconds timeout);
  // True when set (and resets it), without waiting.
  bool TryWait();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace lfgen
