// SPDX-License-Identifier: GPL-3.0-or-later
// The output thread against the in-memory device: the order of its device
// calls, what it queues, how it stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/_2Gl.h"
#include "output/MemoryWaveDevice.h"
#include "output/Report.h"
#include "output/ServiceThread.h"
#include "output/WaveOut.h"
#include "tests/common/SoundTestSupport.h"

using lfgen::ResetOutputState;
using lfgen::StartOutputStream;
using lfgen::StopOutputStream;

namespace {

using namespace std::chrono_literals;
using lfgen::TMemoryWaveDevice;
using Log = std::vector<std::string>;

const Log kTearDown = {"Reset", "Unprepare#0", "Unprepare#1", "munmap", "Close", "delete TEvent"};

class OutputThread : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputState();
    device_ = std::make_shared<TMemoryWaveDevice>();
    lfgen::SetWaveDevice(device_);
    TServiceThread::SetTrace([device = device_](const std::string& step) { device->Note(step); });
  }
  void TearDown() override {
    TServiceThread::SetTrace(nullptr);
    lfgen::SetWaveDevice(nullptr);
    ResetOutputState();
  }

  size_t Writes() const {
    Log log = device_->Log();
    return std::count_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.rfind("Write", 0) == 0; });
  }
  bool WaitForWrites(size_t n) {
    return device_->WaitForLog(
        [n](const Log& log) {
          return static_cast<size_t>(std::count_if(
                     log.begin(), log.end(),
                     [](const std::string& l) { return l.rfind("Write", 0) == 0; })) >= n;
        },
        10s);
  }
  // The log from the first line that equals `from` on.
  Log LogFrom(const std::string& from) const {
    Log log = device_->Log();
    auto it = std::find(log.begin(), log.end(), from);
    return Log(it, log.end());
  }

  std::shared_ptr<TMemoryWaveDevice> device_;
};

// The start operation sets the channels up and the thread queues two buffers
// before the device finishes any; each finished buffer is refilled and queued
// again, alternating, each holding channel 0's sample first and the next 8192
// samples of both channels.
TEST_F(OutputThread, StartQueuesTwoBuffersThenRefillsTheFinishedOne) {
  Ch_Kind[0] = skMeander;  // the channels differ, so their order shows
  Ch_Time[0].Store(3.25);  // the start operation restarts both channels
  Ch_Time[1].Store(7.5);
  std::vector<std::string> messages;
  TServiceThread* thread = StartOutputStream([&](const std::string& m) { messages.push_back(m); });
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Ch_Freq[0], 800);
  EXPECT_EQ(Ch_Freq[1], 800);
  EXPECT_EQ(Ch_Ampl[0], 20000);
  EXPECT_EQ(Ch_Ampl[1], 20000);

  ASSERT_TRUE(WaitForWrites(2));
  EXPECT_EQ(device_->Log(), (Log{"Query", "new TEvent", "Open", "mmap", "Prepare#0", "Prepare#1",
                                 "Write#0", "Write#1"}));
  EXPECT_EQ(device_->Queued(), 2u);
  EXPECT_NE(HWaveOut.load(), nullptr);
  const WAVEFORMATEX f = device_->Format();
  EXPECT_EQ(f.wFormatTag, 1);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 48000u);
  EXPECT_EQ(f.nAvgBytesPerSec, 192000u);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.cbSize, 0);

  for (size_t n = 3; n <= 5; ++n) {
    ASSERT_TRUE(device_->FinishOldest());
    ASSERT_TRUE(WaitForWrites(n));
    EXPECT_EQ(device_->Queued(), 2u);
  }
  EXPECT_EQ(LogFrom("Write#0"), (Log{"Write#0", "Write#1", "Write#0", "Write#1", "Write#0"}));

  const auto buffers = device_->Buffers();
  const auto expected = lfgen::test::ExpectedBuffers(5, skMeander, 800, 20000);
  ASSERT_EQ(buffers.size(), 5u);
  for (size_t b = 0; b < buffers.size(); ++b) EXPECT_EQ(buffers[b], expected[b]) << "buffer " << b;

  // Both device buffers lie at the start of one page-aligned region, back to
  // back, and keep their places.
  const auto at = device_->BufferAddresses();
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(at[0]) % page, 0u);
  EXPECT_EQ(at[1] - at[0], 32768);
  EXPECT_EQ(at[2], at[0]);
  EXPECT_EQ(at[3], at[1]);
  EXPECT_EQ(at[4], at[0]);

  StopOutputStream(thread);
  EXPECT_TRUE(thread->Terminated());
  ASSERT_TRUE(device_->FinishOldest());
  ASSERT_TRUE(thread->WaitFor(10s));
}

// Both queued buffers finish before the thread wakes (a server that took
// both at once after a stall): the completion event is set twice but lets
// one wait through, and the thread must still refill and queue both, or the
// device would play one buffer at a time from then on.
TEST_F(OutputThread, TwoBuffersFinishedAtOnceAreBothQueuedAgain) {
  TServiceThread* thread = StartOutputStream(nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(WaitForWrites(2));
  ASSERT_TRUE(device_->FinishOldest());
  ASSERT_TRUE(device_->FinishOldest());
  ASSERT_TRUE(WaitForWrites(4));
  EXPECT_EQ(device_->Queued(), 2u);
  EXPECT_EQ(LogFrom("Write#0"), (Log{"Write#0", "Write#1", "Write#0", "Write#1"}));
  StopOutputStream(thread);
  ASSERT_TRUE(device_->FinishOldest());
  ASSERT_TRUE(thread->WaitFor(10s));
}

// A stop raised while the thread waits: the device finishes a buffer, the
// thread synthesizes one more block into it, never queues it, and tears down.
TEST_F(OutputThread, StopWhileWaitingEndsAfterOneMoreBlockThatIsNeverQueued) {
  Sample_Rate = 48000.0;
  auto* thread = new TServiceThread();
  ASSERT_TRUE(WaitForWrites(2));
  thread->Terminate();
  ASSERT_TRUE(device_->FinishOldest());
  ASSERT_TRUE(thread->WaitFor(10s));

  EXPECT_EQ(Writes(), 2u);
  EXPECT_EQ(LogFrom("Write#1"), (Log{"Write#1", "Reset", "Unprepare#0", "Unprepare#1", "munmap",
                                     "Close", "delete TEvent"}));
  // Three blocks were made: the primed one, the one queued second and the
  // one made after the stop.
  double after_three = 0.0;
  lfgen::test::ExpectedBuffers(3, skSine, 0, 0, &after_three);
  EXPECT_EQ(Ch_Time[0].Load(), after_three);
  EXPECT_EQ(Ch_Time[1].Load(), after_three);
  EXPECT_FALSE(device_->IsOpen());
}

// A stop before the first buffer is queued: nothing is played, and the
// device is still reset, the headers unprepared, the memory released, the
// device closed and the event closed.
TEST_F(OutputThread, StopBeforeTheFirstBufferPlaysNothingAndStillTearsDown) {
  device_->HoldOpen(true);
  auto* thread = new TServiceThread();
  ASSERT_TRUE(device_->WaitForLine("Open", 10s));
  thread->Terminate();
  device_->HoldOpen(false);
  ASSERT_TRUE(thread->WaitFor(10s));

  EXPECT_EQ(device_->Log(),
            (Log{"new TEvent", "Open", "mmap", "Prepare#0", "Prepare#1", "Reset", "Unprepare#0",
                 "Unprepare#1", "munmap", "Close", "delete TEvent"}));
  EXPECT_TRUE(device_->Buffers().empty());
  EXPECT_NE(HWaveOut.load(), nullptr);
}

// A refused open: said once, and tried again every kLookAgain, the handle
// unset meanwhile, until the device opens; then the stream starts, said once
// too. A stop request raised while it waits ends the thread.
TEST_F(OutputThread, FailedOpenIsTriedAgainUntilTheDeviceOpens) {
  std::mutex mutex;
  std::vector<std::pair<lfgen::TReportLevel, std::string>> lines;
  lfgen::SetReportHook([&](lfgen::TReportLevel level, const std::string& line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(level, line);
  });
  // Said at warning and info level, the retries at debug level.
  const auto said = [&](bool debug) {
    std::lock_guard lock(mutex);
    std::vector<std::string> levels;
    for (const auto& [level, line] : lines) {
      if ((level == lfgen::TReportLevel::rlDebug) == debug) levels.push_back(line);
    }
    return levels;
  };
  const auto opens = [](const Log& log) { return std::count(log.begin(), log.end(), "Open"); };
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped while waiting" : "opened at last");
    if (stopped) {  // a fresh device and state
      TearDown();
      SetUp();
    }
    {
      std::lock_guard lock(mutex);
      lines.clear();
    }
    device_->SetOpenResult(MMSYSERR_ALLOCATED);
    auto* thread = new TServiceThread();
    ASSERT_TRUE(device_->WaitForLog([&](const Log& log) { return opens(log) >= 3; }, 10s));
    EXPECT_FALSE(thread->WaitFor(0ms));
    EXPECT_EQ(HWaveOut.load(), nullptr);
    EXPECT_EQ(said(false),
              std::vector<std::string>{"no sound device can be used (open refused "
                                       "(MMRESULT " +
                                       std::to_string(MMSYSERR_ALLOCATED) + ")); waiting for one"});
    EXPECT_GE(said(true).size(), 1u);
    if (stopped) {
      thread->Terminate();
      ASSERT_TRUE(thread->WaitFor(10s));
      EXPECT_EQ(device_->Log().back(), "delete TEvent");
      EXPECT_TRUE(device_->Buffers().empty());
    } else {
      device_->SetOpenResult(MMSYSERR_NOERROR);
      ASSERT_TRUE(WaitForWrites(2));
      EXPECT_NE(HWaveOut.load(), nullptr);
      const std::vector<std::string> both = said(false);
      ASSERT_EQ(both.size(), 2u);
      EXPECT_EQ(both[1].rfind("found a sound device after ", 0), 0u) << both[1];
      EXPECT_NE(both[1].find(" s (memory device); playing"), std::string::npos) << both[1];
      thread->Terminate();
      ASSERT_TRUE(device_->FinishOldest());
      ASSERT_TRUE(thread->WaitFor(10s));
    }
  }
  lfgen::SetReportHook(nullptr);
}

// A device that finishes no buffer for a while (its card gone, its server
// stalled) is waited for, as long as it takes: the thread says so once, goes
// on when the device takes sound again, and says that once too; a stop
// request raised while the device finishes nothing still ends the thread.
TEST_F(OutputThread, DeviceThatFinishesNothingIsWaitedForAndSaidOnce) {
  std::mutex mutex;
  std::vector<std::pair<lfgen::TReportLevel, std::string>> lines;
  lfgen::SetReportHook([&](lfgen::TReportLevel level, const std::string& line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(level, line);
  });
  const auto said = [&] {
    std::lock_guard lock(mutex);
    return lines;
  };
  auto* thread = new TServiceThread(200ms);
  ASSERT_TRUE(WaitForWrites(2));
  // Several times the report's limit and the stop look's period.
  std::this_thread::sleep_for(1000ms);
  EXPECT_FALSE(thread->WaitFor(0ms));
  ASSERT_EQ(said().size(), 1u);
  EXPECT_EQ(said()[0].first, lfgen::TReportLevel::rlWarning);
  EXPECT_EQ(said()[0].second.rfind("the sound device has taken no sound for 0.", 0), 0u)
      << said()[0].second;
  EXPECT_NE(said()[0].second.find("; waiting for it"), std::string::npos);

  ASSERT_TRUE(device_->FinishOldest());
  ASSERT_TRUE(WaitForWrites(3));
  ASSERT_EQ(said().size(), 2u);
  EXPECT_EQ(said()[1].first, lfgen::TReportLevel::rlInfo);
  EXPECT_EQ(said()[1].second.rfind("the sound device takes sound again after 1.", 0), 0u)
      << said()[1].second;

  // Quiet again, then stopped while the device still finishes nothing.
  std::this_thread::sleep_for(500ms);
  thread->Terminate();
  ASSERT_TRUE(thread->WaitFor(10s));
  EXPECT_EQ(said().size(), 3u);
  EXPECT_EQ(Writes(), 3u);
  EXPECT_EQ(LogFrom("Write#0"), (Log{"Write#0", "Write#1", "Write#0", "Reset", "Unprepare#0",
                                     "Unprepare#1", "munmap", "Close", "delete TEvent"}));
  lfgen::SetReportHook(nullptr);
}

// No usable device 0: the message, and the thread already waiting for a
// device. The start values are in place; what is changed meanwhile (as the
// window's handlers do) is what plays when a device can be opened at last.
TEST_F(OutputThread, StartWithoutUsableDeviceShowsTheMessageAndPlaysOnceOneOpens) {
  device_->SetUsable(false);
  device_->SetOpenResult(MMSYSERR_NODRIVER);
  std::vector<std::string> messages;
  std::mutex mutex;
  std::vector<std::string> lines;
  lfgen::SetReportHook([&](lfgen::TReportLevel level, const std::string& line) {
    std::lock_guard lock(mutex);
    if (level != lfgen::TReportLevel::rlDebug) lines.push_back(line);
  });
  TServiceThread* thread = StartOutputStream([&](const std::string& m) { messages.push_back(m); });
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(messages, std::vector<std::string>{"Ошибка аудиоустройства"});
  EXPECT_EQ(Ch_Freq[0], 800);
  EXPECT_EQ(Ch_Ampl[0], 20000);
  // The box keeps its text; why goes to the report, once.
  ASSERT_TRUE(device_->WaitForLine("Open", 10s));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines, std::vector<std::string>{"no sound device can be used (not usable); waiting "
                                              "for one"});
  }
  EXPECT_EQ(device_->Log().front(), "Query");

  // The window's handlers meanwhile: the frequency and the level.
  for (int c = 0; c < 2; ++c) {
    Ch_Freq[c] = 1000;
    Ch_Ampl[c] = 1234;
  }
  device_->SetOpenResult(MMSYSERR_NOERROR);
  ASSERT_TRUE(WaitForWrites(2));
  EXPECT_EQ(device_->Buffers(), lfgen::test::ExpectedBuffers(2, skSine, 1000, 1234));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("found a sound device after ", 0), 0u) << lines[1];
  }
  StopOutputStream(thread);
  ASSERT_TRUE(device_->FinishOldest());
  ASSERT_TRUE(thread->WaitFor(10s));
  lfgen::SetReportHook(nullptr);
}

}  // namespace
