// SPDX-License-Identifier: GPL-3.0-or-later
// The real chain: the output thread plays through PortAudio into a private
// PulseAudio server, whose null sink's monitor is recorded and compared,
// sample by sample, with what the synthesizer makes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PortAudioDevice.h"
#include "PrivatePulse.h"
#include "ServiceThread.h"
#include "SoundTestSupport.h"
#include "WaveOut.h"
#include "_2Gl.h"

namespace {

using namespace std::chrono_literals;
using lfgen::test::kFramesPerBuffer;
using lfgen::test::PrivatePulse;

constexpr int kRate = 48000;
constexpr double kBlockSeconds = 8192.0 / 48000.0;

// The recorded value may differ from sample x gain by the rounding to 16 bits
// in the server (0.5) and its float scale of 32767 instead of 32768 (below
// 0.5 at full scale): under one unit. A gap, a repeated or a skipped sample
// moves an 800 Hz sine by hundreds of units.
constexpr double kTolerance = 1.0;

double Gain(uint32_t volume, int channel) {
  return (channel == 0 ? (volume & 0xFFFFu) : (volume >> 16)) / 65535.0;
}

size_t FirstSoundFrame(const std::vector<int16_t>& stereo) {
  for (size_t i = 0; i < stereo.size(); ++i) {
    if (stereo[i] != 0) return i / 2;
  }
  return stereo.size() / 2;
}

// Blocks synthesized so far, from channel 1's running time (always a sine).
int BlocksMade() {
  return static_cast<int>(std::lround(Ch_Time[1].Load() / kBlockSeconds));
}

bool WaitForBlocks(int n) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (BlocksMade() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct Comparison {
  bool ok = true;
  size_t first_bad = 0;
  double max_error = 0.0;
  std::string detail;
};

// Compares `frames` recorded frames from `offset` with the expected stereo
// frames times the channel gains.
Comparison Compare(const std::vector<int16_t>& recorded, size_t offset,
                   const std::vector<int16_t>& expected, size_t frames, uint32_t volume) {
  Comparison c;
  for (size_t n = 0; n < frames; ++n) {
    for (int ch = 0; ch < 2; ++ch) {
      const double want = expected[2 * n + ch] * Gain(volume, ch);
      const int got = recorded[2 * (offset + n) + ch];
      const double error = std::abs(got - want);
      c.max_error = std::max(c.max_error, error);
      if (error > kTolerance && c.ok) {
        c.ok = false;
        c.first_bad = n;
        c.detail = "frame " + std::to_string(n) + " channel " + std::to_string(ch) + ": got " +
                   std::to_string(got) + ", want " + std::to_string(want);
      }
    }
  }
  return c;
}

std::vector<int16_t> Concatenate(const std::vector<std::vector<int16_t>>& buffers) {
  std::vector<int16_t> all;
  for (const auto& b : buffers) all.insert(all.end(), b.begin(), b.end());
  return all;
}

class RealChain : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGeneratorState();
    lfgen::SetWaveDevice(nullptr);
    ASSERT_TRUE(pulse_.ok()) << pulse_.error();
  }
  void TearDown() override {
    if (thread_ != nullptr) {
      StopOutputStream(thread_);
      EXPECT_TRUE(thread_->WaitFor(10s));
    }
    ResetGeneratorState();
  }

  // Starts the stream as the window does: device volume first, then the
  // start operation.
  void Start(uint32_t volume) {
    pulse_.StartRecording();
    waveOutSetVolume(nullptr, volume);
    thread_ = StartOutputStream([](const std::string& m) { ADD_FAILURE() << "message: " << m; });
    ASSERT_NE(thread_, nullptr);
  }

  // Waits until the recording holds `seconds` of sound from the stream's
  // first sound on; returns the recording so far and where the sound starts.
  std::vector<int16_t> RecordFromStart(double seconds, size_t* start) {
    const size_t wanted = static_cast<size_t>(seconds * kRate);
    for (;;) {
      std::vector<int16_t> so_far = pulse_.Snapshot();
      *start = FirstSoundFrame(so_far);
      if (*start < so_far.size() / 2 && so_far.size() / 2 - *start >= wanted) return so_far;
      if (!pulse_.WaitForFrames(so_far.size() / 2 + kRate / 4, 30s)) return so_far;
    }
  }

  PrivatePulse pulse_;
  TServiceThread* thread_ = nullptr;
};

// From the start both channels carry the 800 Hz sine at amplitude 20000 times
// the device gain of their channel, sample for sample, for 3.5 seconds: no
// gap, no repeated or skipped sample, and the device never ran dry.
//
// On a crowded machine the sound server or ALSA's plugin can still miss a
// deadline now and then although the stream kept its queue full: such an
// attempt is repeated, up to three in all. The stream's own failures (its
// queue ran dry, or wrong samples) show on every attempt.
TEST_F(RealChain, SineFromStartWithoutGapAtTheDeviceGain) {
  const uint32_t volume = 0x4000C000u;  // channel 0 at 3/4, channel 1 at 1/4
  const auto device = lfgen::PortAudioWaveDevice();
  std::string failure;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1) {
      StopOutputStream(thread_);
      ASSERT_TRUE(thread_->WaitFor(10s));
      ResetGeneratorState();
    }
    Start(volume);
    size_t start = 0;
    const std::vector<int16_t> recorded = RecordFromStart(3.5, &start);
    const uint64_t underruns = device->Underruns();
    const uint64_t host_underflows = device->HostUnderflows();
    const size_t frames = recorded.size() / 2 - start;
    ASSERT_GE(frames, 3.5 * kRate);
    // The stream's own deadline: its queue never ran dry.
    ASSERT_EQ(underruns, 0u);

    const int buffers = static_cast<int>(frames / kFramesPerBuffer) + 2;
    const std::vector<int16_t> expected =
        Concatenate(lfgen::test::ExpectedBuffers(buffers, skSine, 800, 20000));
    // The sine's first sample is 0: the first sound is the stream's frame 1.
    ASSERT_EQ(FirstSoundFrame(expected), 1u);
    const Comparison c = Compare(recorded, start - 1, expected, frames, volume);
    for (int ch = 0; ch < 2; ++ch) {
      int peak = 0;
      for (size_t n = start; n < recorded.size() / 2; ++n) {
        peak = std::max(peak, std::abs(static_cast<int>(recorded[2 * n + ch])));
      }
      EXPECT_NEAR(peak, 20000 * Gain(volume, ch), kTolerance) << "channel " << ch;
    }
    if (c.ok && host_underflows == 0) {
      RecordProperty("max_error", std::to_string(c.max_error));
      RecordProperty("attempts", attempt);
      return;
    }
    failure += "attempt " + std::to_string(attempt) + ": " +
               (c.ok ? std::string("no gap") : c.detail) + ", " + std::to_string(host_underflows) +
               " underflows reported by PortAudio; ";
  }
  ADD_FAILURE() << failure;
}

// A change of frequency, then of channel 0's kind, reaches the sound at a
// block boundary: in the block being made when it happened or the next one,
// that is behind at most the two buffers the device already holds.
TEST_F(RealChain, ChangesReachTheSoundWithinTwoBuffers) {
  const uint32_t volume = 0xFFFFFFFFu;
  Start(volume);
  ASSERT_TRUE(WaitForBlocks(3));
  const int freq_before = BlocksMade();
  Ch_Freq[0] = 1000;
  Ch_Freq[1] = 1000;
  const int freq_after = BlocksMade();
  ASSERT_TRUE(WaitForBlocks(freq_after + 3));
  const int kind_before = BlocksMade();
  Ch_Kind[0] = skMeander;
  const int kind_after = BlocksMade();
  ASSERT_TRUE(WaitForBlocks(kind_after + 4));

  const int blocks = kind_after + 3;
  size_t start = 0;
  const std::vector<int16_t> recorded = RecordFromStart(blocks * kBlockSeconds, &start);
  ASSERT_GE(recorded.size() / 2 - start, static_cast<size_t>(blocks) * kFramesPerBuffer);

  // The stream as it must sound when the frequency changed at block k1 and
  // the kind at block k2.
  auto stream = [&](int k1, int k2) {
    std::vector<int16_t> all;
    double time = 0.0;
    for (int b = 0; b < blocks; ++b) {
      auto one = lfgen::test::ExpectedBuffers(1, b < k2 ? skSine : skMeander, b < k1 ? 800 : 1000,
                                              20000, &time, time);
      all.insert(all.end(), one[0].begin(), one[0].end());
    }
    return all;
  };
  int found_k1 = -1, found_k2 = -1;
  Comparison best;
  best.ok = false;
  for (int k1 = freq_before; k1 <= freq_after + 1 && found_k1 < 0; ++k1) {
    for (int k2 = kind_before; k2 <= kind_after + 1 && found_k1 < 0; ++k2) {
      Comparison c =
          Compare(recorded, start - 1, stream(k1, k2), size_t(blocks) * kFramesPerBuffer, volume);
      if (c.ok) {
        found_k1 = k1;
        found_k2 = k2;
      } else if (!best.ok && c.first_bad >= best.first_bad) {
        best = c;
      }
    }
  }
  EXPECT_GE(found_k1, 0) << "no change point within bounds fits; best try failed at "
                         << best.detail;
  RecordProperty("frequency_change_block_offset", std::to_string(found_k1 - freq_before));
  RecordProperty("kind_change_block_offset", std::to_string(found_k2 - kind_before));
  EXPECT_EQ(lfgen::PortAudioWaveDevice()->Underruns(), 0u);
}

// With no sound server to reach (and no sound card), device 0 cannot be
// used: the start operation shows the message and starts nothing.
TEST(NoSoundServer, StartShowsTheMessage) {
  if (std::filesystem::exists("/dev/snd")) {
    GTEST_SKIP() << "this machine has a sound card, which ALSA reaches without a server";
  }
  char dir_template[] = "/tmp/lfgen-noserver.XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  std::ofstream(dir + "/client.conf") << "autospawn = no\n";
  // A server address where nothing listens; never a user's own server.
  setenv("PULSE_SERVER", ("unix:" + dir + "/nothing-here").c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str(), 1);
  lfgen::SetWaveDevice(nullptr);
  ResetGeneratorState();

  WAVEOUTCAPSA caps{};
  EXPECT_NE(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  std::vector<std::string> messages;
  TServiceThread* thread = StartOutputStream([&](const std::string& m) { messages.push_back(m); });
  EXPECT_EQ(thread, nullptr);
  EXPECT_EQ(messages, std::vector<std::string>{"Ошибка аудиоустройства"});
  std::filesystem::remove_all(dir);
}

}  // namespace
