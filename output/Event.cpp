// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/Event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace lfgen {
namespace {

// The kernel's wait queue on the state word (the atomic holds just the word).
uint32_t* Word(std::atomic<uint32_t>& state) {
  return reinterpret_cast<uint32_t*>(&state);
}

}  // namespace

void TEvent::Set() {
  state_.store(1, std::memory_order_release);
  if (TEventDriver* driver = driver_.load()) driver->Wake();
  // Also a wait that began before the driver came.
  syscall(SYS_futex, Word(state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool TEvent::TryWait() {
  uint32_t set = 1;
  return state_.compare_exchange_strong(set, 0, std::memory_order_acq_rel);
}

bool TEvent::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (TryWait()) return true;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    if (TEventDriver* driver = driver_.load()) {
      driver->Drive(deadline, [this] { return state_.load(std::memory_order_acquire) != 0; });
      continue;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // Sleeps only while the word is still 0; a Set() in between returns at once.
    syscall(SYS_futex, Word(state_), FUTEX_WAIT_PRIVATE, 0, &relative, nullptr, 0);
  }
}

}  // namespace lfgen
