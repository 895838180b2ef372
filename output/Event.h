// SPDX-License-Identifier: GPL-3.0-or-later
// An auto-reset event: Set() lets exactly one wait through, and a Set() with
// nobody waiting stays pending until the next wait takes it.
//
// Set() takes no lock, so the sound device's real-time callback can set it
// without waiting behind the ordinary-priority thread that waits on it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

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
  std::atomic<uint32_t> state_{0};  // 1: set
  static_assert(std::atomic<uint32_t>::is_always_lock_free);
};

}  // namespace lfgen
