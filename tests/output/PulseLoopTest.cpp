// SPDX-License-Identifier: GPL-3.0-or-later
// The libpulse loop as the driver of a completion event, without a server:
// its work runs on the waiting thread, a Set from another thread is never
// lost, a wait with nothing to do sleeps instead of spinning, and the loop's
// own thread starts and stops.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "output/Event.h"
#include "output/PulseLoop.h"

#include <pulse/timeval.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Voluntary context switches of the calling thread so far: its sleeps.
long Sleeps() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

struct TTimerCall {
  lfgen::TEvent* event = nullptr;
  std::atomic<std::thread::id> thread{};
};

// A libpulse timer `ms` from now, which notes its thread and sets the event.
pa_time_event* ArmTimer(lfgen::TPulseLoop& loop, int ms, TTimerCall& call) {
  timeval tv;
  pa_timeval_add(pa_gettimeofday(&tv), static_cast<pa_usec_t>(ms) * PA_USEC_PER_MSEC);
  std::lock_guard lock(loop);
  return loop.Api()->time_new(
      loop.Api(), &tv,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* c) {
        auto* to = static_cast<TTimerCall*>(c);
        to->thread = std::this_thread::get_id();
        if (to->event != nullptr) to->event->Set();
      },
      &call);
}

TEST(PulseLoop, ItsWorkRunsOnTheThreadThatWaitsForTheEvent) {
  lfgen::TPulseLoop loop;
  ASSERT_TRUE(loop.Valid());
  lfgen::TEvent event;
  event.SetDriver(&loop);
  TTimerCall call;
  call.event = &event;
  pa_time_event* timer = ArmTimer(loop, 20, call);
  EXPECT_TRUE(event.Wait(5000ms));
  EXPECT_EQ(call.thread.load(), std::this_thread::get_id());
  std::lock_guard lock(loop);
  loop.Api()->time_free(timer);
}

// A Set from another thread at uneven moments, many of them while the
// waiter is between its last look at the event and its sleep: every wait
// ends at the Set, not at its timeout.
TEST(PulseLoop, SetFromAnotherThreadEndsTheWaitAtOnce) {
  lfgen::TPulseLoop loop;
  ASSERT_TRUE(loop.Valid());
  lfgen::TEvent event;
  event.SetDriver(&loop);
  constexpr int kRounds = 10000;
  std::atomic<int> waiting{-1};  // the round whose wait is starting
  std::thread setter([&] {
    std::minstd_rand random(99);
    for (int round = 0; round < kRounds; ++round) {
      while (waiting.load() != round) {
      }
      // A few microseconds: about as long as the waiter takes to get from
      // the wait's start to its sleep.
      const auto until = Clock::now() + std::chrono::nanoseconds(random() % 8000);
      while (Clock::now() < until) {
      }
      event.Set();
    }
  });
  int late = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    waiting = round;
    EXPECT_TRUE(event.Wait(1000ms));
    if (Clock::now() - start > 500ms) ++late;
  }
  setter.join();
  EXPECT_EQ(late, 0) << "Sets lost: those waits ran to their timeout";
}

// A driven wait with nothing to do sleeps until its timeout in a few long
// sleeps, and then reports the timeout.
TEST(PulseLoop, WaitWithNothingToDoSleepsUntilItsTimeout) {
  lfgen::TPulseLoop loop;
  ASSERT_TRUE(loop.Valid());
  lfgen::TEvent event;
  event.SetDriver(&loop);
  const long before = Sleeps();
  const auto start = Clock::now();
  EXPECT_FALSE(event.Wait(300ms));
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_LE(Sleeps() - before, 3);
}

// Without a waiter the loop's own thread runs it; it stops on request.
TEST(PulseLoop, OwnThreadRunsTheLoopUntilStopped) {
  lfgen::TPulseLoop loop;
  ASSERT_TRUE(loop.Valid());
  ASSERT_TRUE(loop.StartThread("loop-test"));
  TTimerCall call;
  pa_time_event* timer = ArmTimer(loop, 10, call);
  const auto deadline = Clock::now() + 5s;
  while (call.thread.load() == std::thread::id() && Clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_NE(call.thread.load(), std::thread::id());
  EXPECT_NE(call.thread.load(), std::this_thread::get_id());
  loop.StopThread();
  std::lock_guard lock(loop);
  loop.Api()->time_free(timer);
}

}  // namespace
