// SPDX-License-Identifier: GPL-3.0-or-later
// The whole window playing through the server device into a private
// PulseAudio server: a click on a control changes what the server records, from the
// block after the one being made when the setting was written on, that is
// behind at most the two buffers the device already holds.
//
// Blocks are counted on the output thread itself, so the checks do not rest
// on how fast anything runs; the recording is cut into the stream's blocks
// from its first sound (the sine's first sample is 0: the first sound is the
// stream's frame 1).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "controls/RadioGroup.h"
#include "controls/SpeedButton.h"
#include "controls/SpeedButton2.h"
#include "engine/Unit2.h"
#include "engine/_2Gl.h"
#include "output/PulseDevice.h"
#include "output/WaveOut.h"
#include "tests/common/PrivatePulse.h"
#include "tests/common/WindowFixture.h"
#include "tests/ui/OperatorInput.h"
#include "ui/Unit1.h"

using lfgen::kFramesPerBlock;
using lfgen::SetBlockHook;
using lfgen::test::ClickRadio;
using lfgen::test::PrivatePulse;
using lfgen::test::WaitUntil;

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr size_t kFrames = kFramesPerBlock;  // frames per device buffer, one block

// Channel blocks begun by the output thread: two per stereo block, channel 0
// first. The hook runs after the block has read the settings.
std::atomic<int> g_channelBlocks{0};
void CountBlock(int32_t /*kind*/) {
  g_channelBlocks.fetch_add(1);
}

// Zero crossings upwards, at sub-sample precision, in frames [from, to) of
// one channel of an interleaved recording.
std::vector<double> UpwardCrossings(const std::vector<int16_t>& stereo, int channel, size_t from,
                                    size_t to) {
  std::vector<double> crossings;
  for (size_t n = from + 1; n < to; ++n) {
    const double a = stereo[2 * (n - 1) + channel];
    const double b = stereo[2 * n + channel];
    if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(n - 1) + a / (a - b));
  }
  return crossings;
}

// Mean frequency over the crossings in frames [from, to); nothing when there
// are too few to tell.
std::optional<double> Frequency(const std::vector<int16_t>& stereo, int channel, size_t from,
                                size_t to) {
  const std::vector<double> c = UpwardCrossings(stereo, channel, from, to);
  if (c.size() < 3) return std::nullopt;
  return (c.size() - 1) * kRate / (c.back() - c.front());
}

int Peak(const std::vector<int16_t>& stereo, int channel, size_t from, size_t to) {
  int peak = 0;
  for (size_t n = from; n < to; ++n) peak = std::max(peak, std::abs(int{stereo[2 * n + channel]}));
  return peak;
}

// Amplitude of the component at `frequency` in frames [from, to) of one
// channel (Hann window, Goertzel's recurrence).
double Component(const std::vector<int16_t>& stereo, int channel, size_t from, size_t to,
                 double frequency) {
  const double pi = std::acos(-1.0);
  const double w = 2 * pi * frequency / kRate;
  const size_t n = to - from;
  double s1 = 0;
  double s2 = 0;
  for (size_t k = 0; k < n; ++k) {
    const double hann = 0.5 - 0.5 * std::cos(2 * pi * k / (n - 1));
    const double s0 = hann * stereo[2 * (from + k) + channel] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(w);
  const double im = s2 * std::sin(w);
  return std::sqrt(re * re + im * im);
}

// The third harmonic against the fundamental: 1/3 for the square wave of
// odd harmonics, nothing for a sine.
double ThirdHarmonic(const std::vector<int16_t>& stereo, int channel, size_t from, size_t to) {
  return Component(stereo, channel, from, to, 2400.0) / Component(stereo, channel, from, to, 800.0);
}

class OperatorSound : public lfgen::test::WindowFixture {
 protected:
  // The server device, into the private server.
  OperatorSound() : WindowFixture(TOutput::Server) {}

  static void SetUpTestSuite() { pulse_ = std::make_unique<PrivatePulse>(); }
  static void TearDownTestSuite() { pulse_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(pulse_->ok()) << pulse_->error();
    UseDevice();
    WAVEOUTCAPSA caps{};
    // Without a usable device the window would stop at its modal message.
    ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    g_channelBlocks = 0;
    SetBlockHook(&CountBlock);
    pulse_->StartRecording();
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    // A few blocks of the start sound before the click.
    ASSERT_TRUE(WaitUntil([] { return g_channelBlocks >= 2 * 4; }, 30000));
  }

  void TearDown() override {
    WindowFixture::TearDown();
    SetBlockHook(nullptr);
    pulse_->StopRecording();
  }

  // The stereo block being made, or about to be, at this moment: every block
  // before it has read its settings, every block after it will read them.
  static int BlockInProgress() { return g_channelBlocks.load() / 2; }

  // Waits until the recording holds stream block `last` whole; returns the
  // recording and where the stream's frame 0 lies in it.
  std::vector<int16_t> RecordThrough(int last, size_t* origin) {
    for (;;) {
      std::vector<int16_t> so_far = pulse_->Snapshot();
      const auto first =
          std::find_if(so_far.begin(), so_far.end(), [](int16_t s) { return s != 0; });
      const size_t frames = so_far.size() / 2;
      if (first != so_far.end()) {
        *origin = static_cast<size_t>(first - so_far.begin()) / 2 - 1;
        if (frames >= *origin + (last + 1) * kFrames) return so_far;
      }
      if (!pulse_->WaitForFrames(frames + kFrames, 30s)) {
        ADD_FAILURE() << "the recording stopped at " << frames << " frames";
        return so_far;
      }
    }
  }

  // The middle of stream block `block` in the recording: a device that
  // starts a little late or early still keeps each block's middle in place.
  static std::pair<size_t, size_t> Middle(size_t origin, int block) {
    const size_t begin = origin + block * kFrames;
    return {begin + kFrames / 5, begin + kFrames * 4 / 5};
  }

  // Settings written now reach the sound from the block after the one in
  // progress; the block before it was made wholly before.
  struct Change {
    int last_old;
    int first_new;
  };
  Change Mark() {
    const int now = BlockInProgress();
    return {now - 1, now + 1};
  }

  void Report(const Change& change) {
    RecordProperty("last_old_block", change.last_old);
    RecordProperty("first_new_block", change.first_new);
    EXPECT_EQ(lfgen::PulseWaveDevice()->Underflows(), 0u)
        << "the server's queue ran dry: the blocks may have moved";
  }

  static std::unique_ptr<PrivatePulse> pulse_;
};

std::unique_ptr<PrivatePulse> OperatorSound::pulse_;

TEST_F(OperatorSound, DigitButtonChangesTheFrequencyAtTheNextTick) {
  const int clicked = BlockInProgress();  // made before the click: 800 Hz
  QTest::mouseClick(ui_->SB_P100, Qt::LeftButton);
  ASSERT_TRUE(ticks_->Wait());
  ASSERT_EQ(Ch_Freq[0], 900);
  const Change change = Mark();
  size_t origin = 0;
  const std::vector<int16_t> sound = RecordThrough(change.first_new + 1, &origin);
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    const auto [b0, e0] = Middle(origin, clicked - 1);
    EXPECT_NEAR(Frequency(sound, channel, b0, e0).value_or(0), 800.0, 0.5);
    for (int block : {change.first_new, change.first_new + 1}) {
      const auto [b, e] = Middle(origin, block);
      EXPECT_NEAR(Frequency(sound, channel, b, e).value_or(0), 900.0, 0.5) << "block " << block;
    }
  }
  Report(change);
}

TEST_F(OperatorSound, OffSilencesBothChannels) {
  const Change change = Mark();
  QTest::mouseClick(ui_->SB_On, Qt::LeftButton);
  ASSERT_FALSE(Sig_On);
  size_t origin = 0;
  const std::vector<int16_t> sound = RecordThrough(change.first_new + 1, &origin);
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    const auto [b0, e0] = Middle(origin, change.last_old);
    EXPECT_GT(Peak(sound, channel, b0, e0), 5000);
    for (int block : {change.first_new, change.first_new + 1}) {
      const auto [b, e] = Middle(origin, block);
      EXPECT_EQ(Peak(sound, channel, b, e), 0) << "block " << block;
    }
  }
  Report(change);
}

TEST_F(OperatorSound, MeanderMakesChannelZeroSquare) {
  const Change change = Mark();
  ClickRadio(ui_->RadioGroup_TipSignala->Button(1));
  ASSERT_EQ(Ch_Kind[0], skMeander);
  size_t origin = 0;
  const std::vector<int16_t> sound = RecordThrough(change.first_new + 1, &origin);
  const auto [b0, e0] = Middle(origin, change.last_old);
  EXPECT_LT(ThirdHarmonic(sound, 0, b0, e0), 0.01);
  for (int block : {change.first_new, change.first_new + 1}) {
    SCOPED_TRACE(block);
    const auto [b, e] = Middle(origin, block);
    EXPECT_NEAR(ThirdHarmonic(sound, 0, b, e), 1.0 / 3.0, 0.01);
    EXPECT_NEAR(Frequency(sound, 0, b, e).value_or(0), 800.0, 0.5);
    // Channel 1 stays a sine.
    EXPECT_LT(ThirdHarmonic(sound, 1, b, e), 0.01);
    EXPECT_NEAR(Frequency(sound, 1, b, e).value_or(0), 800.0, 0.5);
  }
  Report(change);
}

TEST_F(OperatorSound, SweepMovesTheFrequencyOfChannelZero) {
  // Within a block's middle the sweep from 800 to 1000 Hz in one second moves
  // by about 20 Hz; a steady sine does not move at all. The spread over six
  // windows sees the ramp wherever the sweep's return to 800 Hz falls, which
  // depends on the running time at the click.
  auto drift = [](const std::vector<int16_t>& sound, int channel, size_t b, size_t e) {
    constexpr size_t kWindows = 6;
    const size_t width = (e - b) / kWindows;
    double low = 1e9;
    double high = 0;
    for (size_t w = 0; w < kWindows; ++w) {
      const double f = Frequency(sound, channel, b + w * width, b + (w + 1) * width).value_or(0);
      low = std::min(low, f);
      high = std::max(high, f);
    }
    return high - low;
  };
  const Change change = Mark();
  ClickRadio(ui_->RadioGroup_TipSignala->Button(4));
  ASSERT_EQ(Ch_Kind[0], skSweep);
  size_t origin = 0;
  const std::vector<int16_t> sound = RecordThrough(change.first_new + 1, &origin);
  const auto [b0, e0] = Middle(origin, change.last_old);
  EXPECT_LT(drift(sound, 0, b0, e0), 0.5);
  for (int block : {change.first_new, change.first_new + 1}) {
    SCOPED_TRACE(block);
    const auto [b, e] = Middle(origin, block);
    EXPECT_GT(drift(sound, 0, b, e), 10.0);
    const double f = Frequency(sound, 0, b, e).value_or(0);
    EXPECT_GE(f, 799.0);
    EXPECT_LE(f, 1001.0);
    EXPECT_LT(drift(sound, 1, b, e), 0.5);
    EXPECT_NEAR(Frequency(sound, 1, b, e).value_or(0), 800.0, 0.5);
  }
  Report(change);
}

}  // namespace
