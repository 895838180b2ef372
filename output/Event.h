// SPDX-License-Identifier: GPL-3.0-or-later
// An auto-reset event: Set() lets exactly one wait through, and a Set() with
// nobody waiting stays pending until the next wait takes it.
//
// Set() takes no lock, so the sound device's real-time callback can set it
// without waiting behind the ordinary-priority thread that waits on it.
//
// An event may have a driver: whatever finishes the work the event waits for
// (a sound server's connection, say) can then do that work on the waiting
// thread itself, inside Wait, instead of waking a thread of its own that in
// turn wakes the waiter. Each wake-up of a thread costs far more than the
// little work it does, above all on a virtual machine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace lfgen {

class TEventDriver {
 public:
  virtual ~TEventDriver() = default;
  // Does the pending work on the calling thread, sleeping while there is
  // none, until `ready` holds or `deadline` has passed (it may return sooner).
  virtual void Drive(std::chrono::steady_clock::time_point deadline,
                     const std::function<bool()>& ready) = 0;
  // Makes a Drive under way on another thread look at `ready` again soon.
  // Any thread.
  virtual void Wake() = 0;
};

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

  // The driver that waits run from now on; nullptr: plain waits. The driver
  // must outlive its time here.
  void SetDriver(TEventDriver* driver) { driver_.store(driver); }

 private:
  std::atomic<uint32_t> state_{0};  // 1: set
  std::atomic<TEventDriver*> driver_{nullptr};
  static_assert(std::atomic<uint32_t>::is_always_lock_free);
  static_assert(std::atomic<TEventDriver*>::is_always_lock_free);
};

}  // namespace lfgen
