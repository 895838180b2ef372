// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds made as exact values, sample by sample against an evaluation of
// their definitions in quadruple precision (libquadmath, 113-bit
// significand): the logarithmic sweep, the band-limited triangle and
// sawtooth, the twin tones. A sample whose reference value lies within 1e-9
// of a half is left out: there the extended precision may round either way.
// The fast loops and the plain ones give the same samples.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/ExactKinds.h"
#include "engine/FastSynth.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/QuadReference.h"

// The engine's own names, which these exercise throughout.
using namespace lfgen;

namespace {

using namespace quadref;

// ---- The definitions --------------------------------------------------------

struct TCase {
  std::string name;
  int32_t kind;
  int32_t frequency = 1000;
  int32_t amplitude = 20000;
  double start = 0.0;
  int32_t fn = 20;
  int32_t fw = 20000;
  double period = 10.0;
  int stride = 1;     // every stride-th sample is compared with the reference
  bool plain = true;  // the plain loop is run too (slow for many harmonics)
};

std::ostream& operator<<(std::ostream& os, const TCase& c) {
  return os << c.name;
}

// The reference value of sample k of the case (before rounding).
class TReference {
 public:
  explicit TReference(const TCase& c)
      : amplitude_(c.amplitude), kind_(c.kind, c.frequency, c.fn, c.fw, c.period) {}
  TQuad Value(int64_t frame) const { return amplitude_ * kind_.Value(frame); }

 private:
  TQuad amplitude_;
  TExactKindQ kind_;
};

// ---- Cases --------------------------------------------------------------------

constexpr double kYear = 365 * 86400.0;

TCase Log(std::string name, int32_t fn, int32_t fw, double period, double start, int stride = 1,
          int32_t amplitude = 20000) {
  TCase c{std::move(name), skLogSweep};
  c.fn = fn;
  c.fw = fw;
  c.period = period;
  c.start = start;
  c.stride = stride;
  c.amplitude = amplitude;
  return c;
}

TCase Sum(std::string name, int32_t kind, int32_t frequency, double start, int stride,
          int32_t amplitude = 20000, bool plain = true) {
  TCase c{std::move(name), kind, frequency, amplitude, start};
  c.stride = stride;
  c.plain = plain;
  return c;
}

TCase Twin(std::string name, int32_t kind, double start, int32_t amplitude = 20000) {
  TCase c{std::move(name), kind};
  c.start = start;
  c.amplitude = amplitude;
  return c;
}

const TCase kCases[] = {
    Log("Log20To20000", 20, 20000, 10.0, 0.0),
    Log("Log20To20000Late", 20, 20000, 10.0, 9.9),
    Log("LogFalling", 20000, 20, 50.0, 1234.5678, 3),
    Log("Log1To22000FullScale", 1, 22000, 7.0, 3.2, 3, 32767),
    Log("LogZeroStartIs1Hz", 0, 1000, 1.0, 0.0, 3),
    Log("LogNegativeEndIs1Hz", 440, -5, 1.0, 0.5, 3),
    Log("LogNearlyEqual", 1000, 1001, 50.0, 30.0, 3),
    Log("LogEqual", 1000, 1000, 1.0, 0.0),
    Log("LogAfterAYear", 20, 20000, 10.0, kYear + 0.25, 5),
    Log("LogSmallAmplitude", 50, 5000, 2.0, 0.0, 3, 3),
    Sum("Triangle1000", skTriangle, 1000, 0.0, 2),
    Sum("Triangle7000", skTriangle, 7000, 0.0, 1),
    Sum("Triangle1000AfterAYear", skTriangle, 1000, kYear + 0.3, 3),
    Sum("TriangleDetunedDown", skTriangle, -301, 2.5, 13, 32767),
    Sum("Triangle22000", skTriangle, 22000, 1e6, 1),
    Sum("TriangleAt1e9", skTriangle, 997, 1e9, 7, 3),
    Sum("TriangleZero", skTriangle, 0, 5.0, 1),
    Sum("Sawtooth1000", skSawtooth, 1000, 0.0, 2),
    Sum("Sawtooth7000", skSawtooth, 7000, 0.0, 1),
    Sum("Sawtooth1000AfterAYear", skSawtooth, 1000, kYear + 0.7, 3, 32767),
    Sum("Sawtooth301", skSawtooth, 301, 0.0, 17),
    Sum("Sawtooth12001", skSawtooth, 12001, 3600.0, 1),
    Sum("SawtoothAt1e9", skSawtooth, 2500, 1e9, 5, 2),
    // Many harmonics: far from the corners the missing ones summed by parts.
    Sum("Sawtooth23", skSawtooth, 23, 0.3, 127, 32767, false),
    Sum("Sawtooth7AfterADay", skSawtooth, 7, 86400.25, 1021, 20000, false),
    Sum("Triangle5", skTriangle, 5, 0.05, 131, 32767, false),
    Sum("Triangle1DetunedDown", skTriangle, -1, 7.0, 1021, 20000, false),
    Twin("Smpte", skTwinSmpte, 0.0),
    Twin("SmpteLate", skTwinSmpte, 86400.0 * 30, 32767),
    Twin("Ccif", skTwinCcif, 0.0),
    // (a peak of 4: the tones at 48000 Hz repeat every 48 frames, and at an
    // odd peak many of their sums are exact halves)
    Twin("CcifAt1e9", skTwinCcif, 1e9, 4),
};

// Two blocks of the case through GenerateBlock, fast or plain.
std::vector<int16_t> Blocks(const TCase& c, bool fast) {
  ResetGeneratorState();
  Sample_Rate = 48000.0;
  Swip_Fn = c.fn;
  Swip_Fw = c.fw;
  Swip_T = c.period;
  SetFastSynthesis(fast);
  TRunningTime time;
  time.Store(c.start);
  TChannelMemory memory;
  std::vector<int16_t> out(2 * kBlock);
  GenerateBlock(out.data(), c.kind, c.frequency, c.amplitude, kBufferValues, time, memory);
  GenerateBlock(out.data() + kBlock, c.kind, c.frequency, c.amplitude, kBufferValues, time, memory);
  SetFastSynthesis(true);
  return out;
}

class ExactKindsTest : public ::testing::TestWithParam<TCase> {
 protected:
  void TearDown() override {
    SetFastSynthesis(true);
    ResetGeneratorState();
  }
};

}  // namespace

TEST_P(ExactKindsTest, EverySampleIsItsDefinitionRounded) {
  const TCase& c = GetParam();
  ResetFastCounts();
  const std::vector<int16_t> fast = Blocks(c, true);
  const TFastCounts counts = FastCounts();
  if (c.plain) {
    ASSERT_EQ(fast, Blocks(c, false));
  }
  EXPECT_EQ(counts.samples, static_cast<uint64_t>(2 * kBlock));

  const TReference reference(c);
  int compared = 0, doubtful = 0;
  for (int k = 0; k < 2 * kBlock; k += c.stride) {
    const TQuad x = reference.Value(FrameOf(c.start, k));
    const TQuad below = floorq(x);
    if (fabsq(x - below - TQuad(1) / 2) < TQuad(1) / 1000000000) {
      ++doubtful;
      continue;
    }
    const auto expected = static_cast<int>(x - below < TQuad(1) / 2 ? below : below + 1);
    ASSERT_EQ(fast[k], expected) << "sample " << k << ": reference " << static_cast<double>(x);
    ++compared;
  }
  EXPECT_GT(compared, 2 * kBlock / c.stride - 10);
  EXPECT_LE(doubtful, 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactKindsTest, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) { return p.param.name; });

class ExactKindsShapeTest : public EngineTest {};

// The triangle and sawtooth reach the amplitude at their peaks, and the
// sawtooth rises through 0 at t = 0.
TEST_F(ExactKindsShapeTest, PeaksAreTheAmplitude) {
  for (int32_t kind : {skTriangle, skSawtooth}) {
    for (int32_t frequency : {1000, 2000, 3000, 12000}) {
      SCOPED_TRACE(testing::Message() << kind << " " << frequency);
      const auto block = Block(kind, frequency, 20000);
      EXPECT_EQ(*std::max_element(block.begin(), block.end()), 20000);
      EXPECT_EQ(*std::min_element(block.begin(), block.end()), -20000);
      EXPECT_EQ(block[0], 0);
      EXPECT_GT(block[1], 0);
    }
  }
}

// The logarithmic sweep: its progress on the gauge as the linear one's; equal
// ends give the sine of that frequency; 0 Hz or less plays as 1 Hz.
TEST_F(ExactKindsShapeTest, LogSweepProgressLimitAndFloor) {
  Swip_Fn = 1000;
  Swip_Fw = 1000;
  const std::vector<int16_t> sine1000 = {0,     2611,  5176,  7654,  10000, 12175, 14142,
                                         15867, 17321, 18478, 19319, 19829, 20000};
  const auto block = Block(skLogSweep, 7000, 20000);
  EXPECT_EQ(std::vector<int16_t>(block.begin(), block.begin() + 13), sine1000);
  EXPECT_EQ(Swip_Pos.load(), 17);
  std::vector<int32_t> progress;
  for (int i = 0; i < 6; ++i) {
    Next(skLogSweep, 1000, 20000, time_);
    progress.push_back(Swip_Pos.load());
  }
  EXPECT_EQ(progress, (std::vector<int32_t>{34, 51, 68, 85, 2, 19}));

  Swip_Fn = 1;
  Swip_Fw = 20000;
  const auto one = Block(skLogSweep, 1000, 20000, 0.3);
  for (int32_t floor : {0, -1, INT32_MIN}) {
    Swip_Fn = floor;
    EXPECT_EQ(Block(skLogSweep, 1000, 20000, 0.3), one) << floor;
  }
}

// The phase of a periodic kind is exact to 2^-64 of a turn at any time: the
// same fraction of a turn whole periods later.
TEST(TurnsOf, ExactAtAnyTime) {
  EXPECT_EQ(TurnsOf(1000, 0.0), 0u);
  EXPECT_EQ(TurnsOf(0, 123.4), 0u);
  EXPECT_EQ(TurnsOf(1024, 0x1p-12), 1ULL << 62);   // a quarter turn
  EXPECT_EQ(TurnsOf(-1024, 0x1p-12), 3ULL << 62);  // minus a quarter
  EXPECT_EQ(TurnsOf(1, 1e9 + 0.5), 1ULL << 63);    // half a turn after 1e9 s
  EXPECT_EQ(TurnsOf(3, 0.75), 1ULL << 62);         // 2.25 turns
  EXPECT_EQ(TurnsOf(7, 0x1p-70), 0u);              // 7 * 2^-70 < 2^-64
  EXPECT_EQ(TurnsOf(-7, 0x1p-70), UINT64_MAX);     // just below a whole turn
  // 68 bits of f t: 22000 times the largest double below 2^30, whose last
  // place is 2^-23; 22000 = 11 * 2000, so f t = 22000 * (2^30 - 2^-23) and
  // its fraction is -22000 * 2^-23 turns, i.e. 1 - 22000 * 2^-23.
  EXPECT_EQ(TurnsOf(22000, 0x1p30 - 0x1p-23), 0ULL - (22000ULL << 41));
}
