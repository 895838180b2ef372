// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/PulseLoop.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

namespace lfgen {

TPulseLoop::TPulseLoop() : loop_(pa_mainloop_new()) {
  if (loop_ != nullptr) pa_mainloop_set_poll_func(loop_, &TPulseLoop::PollThunk, this);
}

TPulseLoop::~TPulseLoop() {
  StopThread();
  if (loop_ != nullptr) pa_mainloop_free(loop_);
}

bool TPulseLoop::RunUntil(std::chrono::steady_clock::time_point deadline,
                          const std::function<bool()>& ready) {
  std::lock_guard runner(runner_);
  std::lock_guard lock(mutex_);
  running_ = std::this_thread::get_id();
  ready_ = &ready;
  deadline_ = deadline;
  bool result = false;
  while (!(result = ready()) && std::chrono::steady_clock::now() < deadline) {
    // The deadline is kept by the poll, not by prepare's limit, which some
    // libpulse versions take for microseconds.
    if (pa_mainloop_prepare(loop_, -1) < 0) break;
    if (pa_mainloop_poll(loop_) < 0) continue;
    if (wake_hook_) wake_hook_();
    pa_mainloop_dispatch(loop_);
  }
  ready_ = nullptr;
  running_ = std::thread::id();
  return result;
}

int TPulseLoop::PollThunk(struct pollfd* fds, unsigned long count, int timeout, void* self) {
  auto* loop = static_cast<TPulseLoop*>(self);
  loop->mutex_.unlock();
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(loop->deadline_ -
                                                                 std::chrono::steady_clock::now());
  if (left.count() < INT_MAX && (timeout < 0 || left.count() < timeout)) {
    timeout = std::max<int>(0, static_cast<int>(left.count()));
  }
  // The loop empties its wake-up pipe before it gets here, so a Wake() that
  // came after the run last looked at `ready` may be gone: look again.
  const int polled = (*loop->ready_)() ? 0 : poll(fds, count, timeout);
  const int error = errno;
  loop->mutex_.lock();
  errno = error;
  return polled;
}

void TPulseLoop::Wake() {
  // The running thread itself looks at `ready` after every step anyway.
  if (running_.load() != std::this_thread::get_id()) pa_mainloop_wakeup(loop_);
}

bool TPulseLoop::StartThread(const char* name) {
  if (thread_.joinable()) return true;
  stop_ = false;
  try {
    thread_ = std::thread([this, name] {
      pthread_setname_np(pthread_self(), name);  // to tell it apart in top and perf
      RunUntil(std::chrono::steady_clock::time_point::max(), [this] { return stop_.load(); });
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TPulseLoop::StopThread() {
  if (!thread_.joinable()) return;
  stop_ = true;
  Wake();
  thread_.join();
}

}  // namespace lfgen
