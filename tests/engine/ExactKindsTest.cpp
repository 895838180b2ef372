// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds made as exact values, sample by sample against an evaluation of
// their definitions in quadruple precision (libquadmath, 113-bit
// significand): the logarithmic sweep. A sample whose reference value lies within 1e-9
// of a half is left out: there the extended precision may round either way.
// The fast loops and the plain ones give the same samples.
#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "EngineFixture.h"
#include "ExactKinds.h"
#include "FastSynth.h"

namespace {

using TQuad = __float128;

const TQuad kPiQ = acosq(-1);

// The time of sample k from running time t0, as every kind forms it block by
// block: a block starts at the previous start plus 8192 / R, sample i of it at
// its start plus i / R, each kept as a double.
double TimeOf(double t0, int k) {
  auto step = [](double t, int i) {
    return static_cast<double>(static_cast<long double>(t) +
                               static_cast<long double>(i) / 48000.0L);
  };
  for (; k >= kBlock; k -= kBlock) t0 = step(t0, kBlock);
  return step(t0, k);
}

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
  int stride = 1;  // every stride-th sample is compared with the reference
};

std::ostream& operator<<(std::ostream& os, const TCase& c) {
  return os << c.name;
}

// The reference value of sample k of the case (before rounding).
class TReference {
 public:
  explicit TReference(const TCase& c) : c_(c) {}

  TQuad Value(double t) const {
    const TQuad a = c_.amplitude;
    switch (c_.kind) {
      case skLogSweep: {
        const TQuad f1 = c_.fn > 0 ? c_.fn : 1, f2 = c_.fw > 0 ? c_.fw : 1, p0 = c_.period;
        const TQuad p = fmodq(static_cast<TQuad>(t), p0) / p0;
        if (f1 == f2) return a * sinq(2 * kPiQ * f1 * p * p0);
        const TQuad l = logq(f2 / f1);
        return a * sinq(2 * kPiQ * f1 * p0 / l * expm1q(p * l));
      }
      default:
        return 0;
    }
  }

 private:
  TCase c_;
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
  const std::vector<int16_t> plain = Blocks(c, false);
  ASSERT_EQ(fast, plain);
  EXPECT_EQ(counts.samples, static_cast<uint64_t>(2 * kBlock));

  const TReference reference(c);
  int compared = 0, doubtful = 0;
  for (int k = 0; k < 2 * kBlock; k += c.stride) {
    const TQuad x = reference.Value(TimeOf(c.start, k));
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
