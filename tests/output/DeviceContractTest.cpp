// SPDX-License-Identifier: GPL-3.0-or-later
// The device contract under stress: whatever thread finishes buffers, no
// buffer is reported done after Reset or Close has returned, and every
// queued buffer is reported once. The output thread frees its headers and
// its event right after Close, so a late report writes into freed memory.
//
// Each device under test is one row of kDevices: a factory for the device
// and for whatever plays its buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/_2Gl.h"
#include "output/MemoryWaveDevice.h"
#include "output/PortAudioDevice.h"
#include "output/PulseDevice.h"
#include "output/ServiceThread.h"
#include "output/WaveOut.h"
#include "tests/common/PrivatePulse.h"
#include "tests/common/SoundTestSupport.h"
#include "tests/output/ScratchFolder.h"

using lfgen::ResetOutputState;
using lfgen::StartOutputStream;
using lfgen::StopOutputStream;

namespace {

using namespace std::chrono_literals;

// A device ready to open, and what makes it finish buffers.
struct TDeviceRig {
  std::shared_ptr<lfgen::TWaveDevice> device;
  // Finishes some queued buffers, as playing would; called again and again
  // from a thread of its own. Empty for a device that plays by itself.
  std::function<void()> play;
  // Whatever the device needs while it lives (a sound server, say).
  std::shared_ptr<void> keep;
};

struct TDeviceKind {
  const char* name;
  std::function<TDeviceRig()> make;
  int rounds;  // start/stop rounds of each test
};

void PrintTo(const TDeviceKind& kind, std::ostream* out) {
  *out << kind.name;
}

TDeviceRig MemoryRig() {
  auto device = std::make_shared<lfgen::TMemoryWaveDevice>();
  return {device, [device] { device->FinishOldest(); }, nullptr};
}

// One private PulseAudio server for the whole run, for every device that
// plays into a server.
std::shared_ptr<lfgen::test::PrivatePulse> PrivateServer() {
  static const auto server = std::make_shared<lfgen::test::PrivatePulse>();
  return server;
}

// The server device: its buffers play at the sample clock, so fewer rounds.
TDeviceRig PulseRig() {
  return {std::make_shared<lfgen::TPulseDevice>(), nullptr, PrivateServer()};
}

// While it lives, ALSA in this process knows one device, its pulse plugin as
// the default, which the private server's environment points at that
// server: PortAudio reaches nothing else (no sound card, no other server),
// and its start, which opens every device that ALSA lists, stays short.
class TPulseOnlyAlsa {
 public:
  TPulseOnlyAlsa() {
    if (!folder_.ok()) return;
    folder_.Write("asound.conf", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
    folder_.SetVariable("ALSA_CONFIG_PATH", folder_.Path("asound.conf"));
  }

 private:
  lfgen::test::TScratchFolder folder_{"lfgen-alsa"};
};

// The PortAudio fallback, through ALSA's pulse plugin into the private
// server. PortAudio starts anew at every query and open, so fewer rounds.
TDeviceRig PortAudioRig() {
  static const auto alsa = std::make_shared<TPulseOnlyAlsa>();
  auto keep = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(
      PrivateServer(), alsa);
  return {std::make_shared<lfgen::TPortAudioDevice>(), nullptr, keep};
}

const TDeviceKind kDevices[] = {
    {"Memory", MemoryRig, 300},
    {"Pulse", PulseRig, 20},
    {"PortAudio", PortAudioRig, 20},
};

// Calls rig.play until stopped, at uneven moments.
class TPlayer {
 public:
  TPlayer(const TDeviceRig& rig, unsigned seed) {
    if (!rig.play) return;
    thread_ = std::thread([this, play = rig.play, seed] {
      std::minstd_rand random(seed);
      while (!stop_.load()) {
        play();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
      }
    });
  }
  ~TPlayer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class DeviceContract : public ::testing::TestWithParam<TDeviceKind> {
 protected:
  void SetUp() override { ResetOutputState(); }
  void TearDown() override {
    lfgen::SetWaveDevice(nullptr);
    ResetOutputState();
  }
};

// Straight on the device: buffers queued, a player finishing them, then
// Reset (or Close alone) at an uneven moment. A report that is still under
// way when Reset or Close returns is a late one.
TEST_P(DeviceContract, NoBufferIsReportedDoneAfterResetOrClose) {
  const TDeviceKind& kind = GetParam();
  std::minstd_rand random(1234);
  for (int round = 0; round < kind.rounds; ++round) {
    SCOPED_TRACE(round);
    TDeviceRig rig = kind.make();
    constexpr int kBuffers = 2;
    std::vector<int16_t> data(kBuffers * 2 * 512, 100);
    WAVEHDR header[kBuffers];
    std::atomic<bool> returned{false};
    std::atomic<int> late{0};
    std::atomic<int> reports{0};
    auto done = [&](WAVEHDR* /*header*/) {
      // A slow report, so that one under way overlaps Reset more often.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      ++reports;
      if (returned.load()) ++late;
    };
    ASSERT_EQ(rig.device->Open(lfgen::test::StreamFormat(), done), MMSYSERR_NOERROR);
    int written = 0;
    {
      TPlayer player(rig, static_cast<unsigned>(round));
      for (int i = 0; i < kBuffers; ++i) {
        std::memset(&header[i], 0, sizeof header[i]);
        header[i].lpData = reinterpret_cast<char*>(data.data() + i * 2 * 512);
        header[i].dwBufferLength = 2 * 512 * sizeof(int16_t);
        rig.device->Prepare(header[i]);
        rig.device->Write(header[i]);
        ++written;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
      const bool resetFirst = round % 2 == 0;
      if (resetFirst) {
        rig.device->Reset();
        returned = true;
        EXPECT_EQ(reports.load(), written) << "Reset returned before every buffer was done";
        for (WAVEHDR& h : header) rig.device->Unprepare(h);
        returned = false;
      }
      rig.device->Close();
      returned = true;
      EXPECT_EQ(reports.load(), written) << "Close returned before every buffer was done";
      // The player may still try to finish buffers now: there are none.
    }
    EXPECT_EQ(late.load(), 0);
    EXPECT_EQ(reports.load(), written);
  }
}

// The output thread started and stopped at uneven moments while buffers
// finish: its tear-down must never race with a report (ThreadSanitizer and
// AddressSanitizer see that; a plain build sees a hang or a crash at most).
TEST_P(DeviceContract, OutputThreadStartsAndStopsCleanly) {
  const TDeviceKind& kind = GetParam();
  std::minstd_rand random(4321);
  for (int round = 0; round < kind.rounds; ++round) {
    SCOPED_TRACE(round);
    TDeviceRig rig = kind.make();
    lfgen::SetWaveDevice(rig.device);
    {
      TPlayer player(rig, static_cast<unsigned>(round));
      TServiceThread* thread = StartOutputStream(nullptr);
      ASSERT_NE(thread, nullptr);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      StopOutputStream(thread);
      ASSERT_TRUE(thread->WaitFor(20s)) << "the output thread does not end";
    }
    lfgen::SetWaveDevice(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceContract, ::testing::ValuesIn(kDevices),
                         [](const ::testing::TestParamInfo<TDeviceKind>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
