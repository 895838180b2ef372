// SPDX-License-Identifier: GPL-3.0-or-later
// A libpulse main loop that is run by whichever thread needs it, one at a
// time: the thread that waits for the device's buffers (as the driver of its
// completion event), else a thread of the loop's own, or the thread that
// opens or queries. Like libpulse's threaded main loop it has one lock, held
// while the loop runs except while it sleeps in poll; other threads take it
// to call into libpulse. Unlike that loop it needs no thread of its own: the
// server's request, the done report and the next buffer's hand-over can be
// one wake-up of one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "output/Event.h"

#include <pulse/mainloop.h>

namespace lfgen {

class TPulseLoop final : public TEventDriver {
 public:
  TPulseLoop();
  ~TPulseLoop() override;  // stops the loop's own thread first
  TPulseLoop(const TPulseLoop&) = delete;
  TPulseLoop& operator=(const TPulseLoop&) = delete;

  bool Valid() const { return loop_ != nullptr; }
  pa_mainloop_api* Api() { return pa_mainloop_get_api(loop_); }

  // The loop's lock, recursive, for std::lock_guard. libpulse's callbacks
  // run with it held.
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

  // Runs the loop on the calling thread until `ready` holds or `deadline`
  // has passed; returns `ready()`. The caller must not hold the lock.
  // `ready` is also asked without the lock: it must read atomics only.
  bool RunUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& ready);

  void Drive(std::chrono::steady_clock::time_point deadline,
             const std::function<bool()>& ready) override {
    RunUntil(deadline, ready);
  }
  void Wake() override;

  // Called with the lock held on every wake-up of the loop, before anything
  // is dispatched: libpulse may read every message that came meanwhile
  // before it fires a timer that fell due long ago.
  void SetWakeHook(std::function<void()> hook) { wake_hook_ = std::move(hook); }

  // A thread of the loop's own runs it until StopThread, which the caller
  // must not call with the lock held. False when no thread could start.
  bool StartThread(const char* name);
  void StopThread();

 private:
  static int PollThunk(struct pollfd* fds, unsigned long count, int timeout, void* self);

  pa_mainloop* loop_ = nullptr;
  // Lock order: waveOutSetVolume's mutex (WaveOut.cpp), TPulseDevice's volume mutex, this.
  std::recursive_mutex mutex_;
  std::mutex runner_;                             // held by the thread that runs the loop
  const std::function<bool()>* ready_ = nullptr;  // of the run under way
  std::function<void()> wake_hook_;
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<std::thread::id> running_{};  // the thread that runs it
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace lfgen
