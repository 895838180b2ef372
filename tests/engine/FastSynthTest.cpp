// SPDX-License-Identifier: GPL-3.0-or-later
// The fast synthesis gives the plain one's samples, running times, sweep
// progress and noise statistics, block for block, over a table of hard cases:
// halves that the rounding must settle (ties), band edges of the square wave,
// late running times, extreme amplitudes and frequencies, extreme sweeps.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "engine/FastSynth.h"
#include "engine/Unit2.h"

using lfgen::FastCounts;
using lfgen::FastMeanderBlock;
using lfgen::FastSineBlock;
using lfgen::FastSweepBlock;
using lfgen::kValuesPerBlock;
using lfgen::RandomizeNoise;
using lfgen::ResetFastCounts;
using lfgen::ResetGeneratorState;
using lfgen::SetFastSynthesis;
using lfgen::SetNoiseDraws;
using lfgen::TFastCounts;
using lfgen::TRunningTime;

namespace {

constexpr int32_t kBufferValues = kValuesPerBlock;  // 16-bit values in one stereo buffer
// Each output vector holds kBlock samples, half the buffer's value count, while GenerateBlock is
// always passed the full kBufferValues.
constexpr int32_t kBlock = kBufferValues / 2;
constexpr double kRate = 48000.0;
constexpr double kHour = 3600.0;
constexpr double kDay = 86400.0;
// A month of 30 days and a year of 365 days serve only as late start times, which push the running
// time far from zero before the first sample.
constexpr double kMonth = 30 * kDay;
constexpr double kYear = 365 * kDay;

// One hard case: kind, channel frequency and amplitude go to GenerateBlock, f_out to F_Out, fn, fw
// and period to the sweep globals, and start is the running time of the first block. The defaults
// are a 1000 Hz output and an 800 to 1000 Hz sweep over one second.
struct TCase {
  std::string name;
  int32_t kind;
  int32_t frequency;
  int32_t amplitude;
  double f_out = 1000.0;
  double start = 0.0;
  int32_t fn = 800;
  int32_t fw = 1000;
  double period = 1.0;
  // The case makes samples whose value lies on (or next to) a half: some of
  // them must be settled by the plain path.
  bool ties = false;
};

// Lets gtest print a failing parameter by its name.
std::ostream& operator<<(std::ostream& os, const TCase& c) {
  return os << c.name;
}

// What a run of blocks leaves behind, for comparison.
struct TRun {
  std::vector<std::vector<int16_t>> blocks;
  std::vector<double> starts;  // running time before each block
  std::vector<double> times;   // and after it
  std::vector<int32_t> sweep_positions;
  double noise_max = 0.0;
  double noise_min = 0.0;
};

// Two blocks, so the second starts from whatever running time and sweep position the first left
// behind on each path.
constexpr int kBlocks = 2;

// Sets every global GenerateBlock reads from the case, then renders kBlocks blocks on one path. No
// scripted draws and a fixed seed let the plain and the fast run draw the same noise.
TRun RunBlocks(const TCase& c, bool fast) {
  ResetGeneratorState();
  Sample_Rate = kRate;
  F_Out = c.f_out;
  Swip_Fn = c.fn;
  Swip_Fw = c.fw;
  Swip_T = c.period;
  SetNoiseDraws(nullptr);
  RandomizeNoise(20261215);
  SetFastSynthesis(fast);
  TRunningTime time;
  time.Store(c.start);
  TRun run;
  for (int b = 0; b < kBlocks; ++b) {
    run.starts.push_back(time.Load());
    // A fill pattern, so a sample the fast loop leaves unwritten shows up as a difference from the
    // plain block.
    std::vector<int16_t> out(kBlock, 0x5A5A);
    GenerateBlock(out.data(), c.kind, c.frequency, c.amplitude, kBufferValues, time);
    run.blocks.push_back(std::move(out));
    run.times.push_back(time.Load());
    run.sweep_positions.push_back(Swip_Pos.load());
  }
  run.noise_max = Noise_Max.load();
  run.noise_min = Noise_Min.load();
  // Switches fast synthesis back on, as TearDown also does, so the next test starts on the fast
  // path.
  SetFastSynthesis(true);
  return run;
}

// Index of the first differing sample, or -1.
int FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
    if (a[k] != b[k]) return static_cast<int>(k);
  }
  return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

class FastSynthesisTest : public ::testing::TestWithParam<TCase> {
 protected:
  void TearDown() override {
    SetFastSynthesis(true);
    ResetGeneratorState();
  }
};

TEST_P(FastSynthesisTest, SameBlocksTimesProgressAndStatistics) {
  const TCase& c = GetParam();
  const TRun plain = RunBlocks(c, false);
  const TRun fast = RunBlocks(c, true);
  for (int b = 0; b < kBlocks; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    const int k = FirstDifference(plain.blocks[b], fast.blocks[b]);
    EXPECT_EQ(k, -1) << "sample " << k << ": plain " << plain.blocks[b][k] << ", fast "
                     << fast.blocks[b][k];
    EXPECT_EQ(plain.starts[b], fast.starts[b]);
    EXPECT_EQ(plain.times[b], fast.times[b]);
    EXPECT_EQ(plain.sweep_positions[b], fast.sweep_positions[b]);
  }
  EXPECT_EQ(plain.noise_max, fast.noise_max);
  EXPECT_EQ(plain.noise_min, fast.noise_min);

  // The fast loops themselves, fed what GenerateBlock reads at each block.
  if (c.kind != skSine && c.kind != skMeander && c.kind != skSweep) return;
  // Zeroes the counters, so the checks below count only these direct calls.
  ResetFastCounts();
  for (int b = 0; b < kBlocks; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    std::vector<int16_t> out(kBlock, 0x5A5A);
    // The plain run's start time of block b is exactly what GenerateBlock read, so each call
    // reproduces one block without carrying state between calls.
    const long double t0 = plain.starts[b];
    if (c.kind == skSine) {
      FastSineBlock(out.data(), kBlock, c.frequency, c.amplitude, t0, kRate);
    } else if (c.kind == skMeander) {
      // The square loop also receives c.f_out. The SquareBandFromOtherFrequency case sets it apart
      // from the channel frequency (3000 Hz channel, 8000 Hz output).
      FastMeanderBlock(out.data(), kBlock, c.frequency, c.amplitude, t0, kRate, c.f_out);
    } else {
      FastSweepBlock(out.data(), kBlock, c.amplitude, t0, kRate, c.fn, c.fw, c.period);
    }
    const int k = FirstDifference(plain.blocks[b], out);
    EXPECT_EQ(k, -1) << "sample " << k << ": plain " << plain.blocks[b][k] << ", fast " << out[k];
  }
  const TFastCounts counts = FastCounts();
  // Each direct call counts its kBlock samples once: 2 blocks give 2 * kBlock.
  EXPECT_EQ(counts.samples, static_cast<uint64_t>(kBlocks * kBlock));
  if (c.ties) {
    // A ties case must send at least one sample back to be recomputed, which shows that the fast
    // loop hands over values lying on a half.
    EXPECT_GT(counts.recomputed, 0u);
  }
}

// Square-wave cases at an output frequency and the channel frequency nearest
// to it, as the window sets them.
TCase Square(const std::string& name, double fOut, int32_t amplitude = 20000, double start = 0.0) {
  // The channel frequency is F_Out rounded to the nearest whole number. For example,
  // std::nextafter(3228.0, 0.0) gives channel 3228 with an output just below 3228, so the two
  // sides of a band edge share one channel frequency.
  return {name, skMeander, static_cast<int32_t>(std::nearbyint(fOut)), amplitude, fOut, start};
}

// Sweep cases keep a 1000 Hz channel and output and vary only the sweep limits, period, amplitude
// and start.
TCase Sweep(const std::string& name, int32_t fn, int32_t fw, double period, int32_t amplitude,
            double start = 0.0, bool ties = false) {
  return {name, skSweep, 1000, amplitude, 1000.0, start, fn, fw, period, ties};
}

// The nextafter entries put F_Out one double below or above 3228, 4600 and 7700. The start times
// run from 0 up to 5e13 s, and the sweep limits go as far as INT32_MIN and INT32_MAX.
const TCase kCases[] = {
    // Sine.
    {"Sine1000", skSine, 1000, 20000},
    {"SineTiesOddAmplitude", skSine, 1000, 20001, 1000.0, 0.0, 800, 1000, 1.0, true},
    {"SineTiesAmplitude1", skSine, 4000, 1, 1000.0, 0.0, 800, 1000, 1.0, true},
    {"SineZeroFrequency", skSine, 0, 32762},
    {"SineAmplitude0", skSine, 1000, 0},
    {"SineAmplitude2", skSine, 997, 2, 1000.0, kDay},
    {"SineAmplitude32762", skSine, 1000, 32762, 1000.0, kHour},
    {"SineAmplitude32767", skSine, 21999, 32767, 1000.0, kMonth},
    {"Sine22000Year", skSine, 22000, 32762, 1000.0, kYear},
    {"Sine22100Year", skSine, 22100, 32761, 1000.0, kYear},
    {"Sine22099Month", skSine, 22099, 12345, 1000.0, kMonth},
    {"Sine1HzYear", skSine, 1, 32762, 1000.0, kYear},
    {"SineTenYears", skSine, 22000, 32762, 1000.0, 10 * kYear},
    {"SineLongestRender", skSine, 22000, 32762, 1000.0, 1e9},
    {"SineArgumentBeyondFastRange", skSine, 22000, 32762, 1000.0, 5e13},
    {"SineNegativeFrequency", skSine, -440, 20000, 1000.0, kHour},
    {"SineNegativeAmplitudeTies", skSine, 1000, -20001, 1000.0, 0.0, 800, 1000, 1.0, true},
    {"SineAmplitudeBeyondRange", skSine, 1000, 100000},
    // Square: every band and both sides of every edge.
    Square("Square1000", 1000.0),
    Square("Square100Year", 100.0, 32762, kYear),
    Square("Square20Amplitude2", 20.0, 2, kMonth),
    Square("SquareBelow3228", std::nextafter(3228.0, 0.0)),
    Square("Square3228", 3228.0),
    Square("SquareAbove3228", std::nextafter(3228.0, 4000.0), 32762, kYear),
    Square("Square3278", 3278.0, 32761),
    Square("Square3300Year", 3300.0, 32762, kYear),
    Square("SquareBelow3328", 3327.99, 32762, kDay),
    Square("Square3328", 3328.0),
    Square("Square4499", 4499.0, 2),
    Square("Square4500", 4500.0),
    Square("Square4550Month", 4550.0, 32762, kMonth),
    Square("SquareBelow4600", std::nextafter(4600.0, 0.0)),
    Square("Square4600", 4600.0),
    Square("Square7399", 7399.0, 32762, kYear),
    Square("Square7400", 7400.0),
    Square("Square7550", 7550.0, 32761),
    Square("SquareBelow7700", std::nextafter(7700.0, 0.0)),
    Square("Square7700", 7700.0),
    Square("Square22000Year", 22000.0, 32762, kYear),
    Square("Square22100Detuned", 22100.0, 32762, kDay),
    {"SquareExactTies", skMeander, 20000, 32761, 20000.0, 0.0, 800, 1000, 1.0, true},
    {"SquareBandFromOtherFrequency", skMeander, 3000, 32762, 8000.0, kHour},
    {"SquareAmplitudeBeyondRange", skMeander, 1000, 40000, 1000.0},
    // Sweep.
    Sweep("Sweep800To1000", 800, 1000, 1.0, 20000),
    Sweep("SweepDown", 1000, 800, 1.0, 20000),
    Sweep("SweepFlatTies", 4000, 4000, 1.0, 1, 0.0, true),
    Sweep("SweepAudioRange", 20, 20000, 10.0, 32762, kYear),
    Sweep("SweepFullRangeDown", 22000, 0, 50.0, 32767, kMonth),
    Sweep("SweepOddPeriod", 5, 7, 7.3, 2, kDay),
    Sweep("SweepExtremeLimits", INT32_MIN, INT32_MAX, 1.0, 32762, kHour),
    Sweep("SweepNegative", -22000, 22000, 1.5, 32762),
    // Kinds without sines, and the switch.
    {"UniformNoise", skNoiseUniform, 1000, 32762},
    {"GaussNoise", skNoiseGauss, 1000, 32762, 1000.0, kDay},
    {"Silence", skSilence, 1000, 32762, 1000.0, kYear},
};

// Each case's name becomes the test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(HardCases, FastSynthesisTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& param) {
                           return param.param.name;
                         });

TEST(FastSynthesisSwitch, SignalOffIsSilenceOnBothPaths) {
  for (bool fast : {false, true}) {
    ResetGeneratorState();
    Sample_Rate = kRate;
    // With the signal off, both paths must write zeros over the fill of 7 and reset the running
    // time from a day to 0.
    Sig_On = false;
    SetFastSynthesis(fast);
    TRunningTime time;
    time.Store(kDay);
    std::vector<int16_t> out(kBlock, 7);
    GenerateBlock(out.data(), skMeander, 1000, 20000, kBufferValues, time);
    EXPECT_EQ(out, std::vector<int16_t>(kBlock, 0));
    EXPECT_EQ(time.Load(), 0.0);
  }
  SetFastSynthesis(true);
  ResetGeneratorState();
}

}  // namespace
