// SPDX-License-Identifier: GPL-3.0-or-later
#include "Event.h"

namespace lfgen {

void TEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  // Notifying after the unlock lets the woken waiter take the mutex at once. One waiter is enough,
  // since a wait consumes the event.
  changed_.notify_one();
}

bool TEvent::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wakeups and a Set made before the wait began.
  if (!changed_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

bool TEvent::TryWait() {
  std::lock_guard lock(mutex_);
  const bool was = signalled_;
  signalled_ = false;
  return was;
}

}  // namespace lfgen
