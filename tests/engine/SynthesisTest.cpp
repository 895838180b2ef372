// SPDX-License-Identifier: GPL-3.0-or-later
// Sample values of silence, sine, square wave and sweep, to the digit.
#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "tests/engine/EngineFixture.h"

using lfgen::TChannelMemory;
using lfgen::TRunningTime;

namespace {

// The running time after one block started at 0, for the kinds that keep their time. Kinds that
// restart it leave 0 instead.
constexpr double kOneBlock = 0.17066666666666666;  // 8192 / 48000 as a double
// A code that no kind has: one past the catalogue's last.
const int32_t kUnknownKind = lfgen::Kinds().back().code + 1;

// The first 13 samples of a 1000 Hz sine at amplitude 20000. At 48000 Hz a period is 48 samples,
// so these run a quarter period up to the peak at sample 12. Sample 4 is 20000 sin(pi/6) = 10000.
const std::vector<int16_t> kSine1000 = {0,     2611,  5176,  7654,  10000, 12175, 14142,
                                        15867, 17321, 18478, 19319, 19829, 20000};

// Copies the first count values. The count must not exceed v.size().
std::vector<int16_t> Head(const std::vector<int16_t>& v, size_t count) {
  return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(count)};
}

}  // namespace

class SynthesisTest : public EngineTest {};

// The 0x5A5A fill marks values that GenerateBlock did not write. Codes -1 and kUnknownKind have no
// catalogue entry, and both give silence with the time at 0.
TEST_F(SynthesisTest, EveryKindWritesHalfTheBufferAndMovesTheTime) {
  struct Case {
    int32_t kind;
    // Running time after one block from a fresh TRunningTime.
    double timeAfter;
  };
  const Case cases[] = {{skSilence, 0.0},
                        {skSine, kOneBlock},
                        {skMeander, kOneBlock},
                        {skNoiseUniform, 0.0},
                        {skNoiseGauss, 0.0},
                        {skSweep, kOneBlock},
                        {-1, 0.0},
                        {kUnknownKind, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<int16_t> buffer(kBufferValues, 0x5A5A);
    TRunningTime time;
    GenerateBlock(buffer.data(), c.kind, 1000, 20000, kBufferValues, time);
    EXPECT_EQ(time.Load(), c.timeAfter);
    EXPECT_TRUE(
        std::all_of(buffer.begin() + kBlock, buffer.end(), [](int16_t v) { return v == 0x5A5A; }));
    // Only silence and codes the catalogue does not know are checked for zeros here. The other
    // kinds' samples are checked by their own tests.
    if (c.kind == skSilence || lfgen::KindOfCode(c.kind) == nullptr) {
      EXPECT_TRUE(
          std::all_of(buffer.begin(), buffer.begin() + kBlock, [](int16_t v) { return v == 0; }));
    }
  }
}

// Every kind of the catalogue fills the first half of the buffer, and moves
// the running time on or restarts it as its row says.
TEST_F(SynthesisTest, EveryKindOfTheCatalogueKeepsItsTimeAsItsRowSays) {
  // Each kind starts from 2.0. Its keeps_time flag decides between 2.0 plus one block and a
  // restart to 0.
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    SCOPED_TRACE(k.name);
    std::vector<int16_t> buffer(kBufferValues, 0x5A5A);
    TRunningTime time;
    time.Store(2.0);
    // Memory is passed so that kinds which need per-channel memory can run.
    TChannelMemory memory;
    GenerateBlock(buffer.data(), k.code, 1000, 20000, kBufferValues, time, memory);
    // The sum is formed in long double and rounded to double once.
    EXPECT_EQ(time.Load(), k.keeps_time ? static_cast<double>(2.0L + 8192.0L / 48000.0L) : 0.0);
    EXPECT_TRUE(
        std::all_of(buffer.begin() + kBlock, buffer.end(), [](int16_t v) { return v == 0x5A5A; }));
    // Amplitude 20000 must give at least one non-zero sample for every catalogue kind.
    EXPECT_FALSE(
        std::all_of(buffer.begin(), buffer.begin() + kBlock, [](int16_t v) { return v == 0; }));
  }
}

// Under Sig_On false, every kind, silence included, gives zeros and restarts the time from 3.0.
TEST_F(SynthesisTest, SignalOffGivesSilenceAndRestartsTheTimeForEveryKind) {
  Sig_On = false;
  std::vector<int32_t> kinds = {skSilence};
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) kinds.push_back(k.code);
  for (int32_t kind : kinds) {
    SCOPED_TRACE(kind);
    const auto block = Block(kind, 1000, 20000, 3.0);
    EXPECT_EQ(block, std::vector<int16_t>(kBlock, 0));
    EXPECT_EQ(time_.Load(), 0.0);
  }
  EXPECT_EQ(Swip_Pos.load(), 10);
  EXPECT_EQ(Noise_Max.load(), 0.0);
  EXPECT_EQ(Noise_Min.load(), 0.0);
}

// The second block starts at 2/3 of a period, so its first sample is lrint(20000 sin(4 pi / 3)) =
// -17321.
TEST_F(SynthesisTest, SineAt1000Hz) {
  EXPECT_EQ(Head(Block(skSine, 1000, 20000), kSine1000.size()), kSine1000);
  EXPECT_EQ(time_.Load(), kOneBlock);
  const auto second = Next(skSine, 1000, 20000, time_);
  EXPECT_EQ(time_.Load(),
            static_cast<double>(static_cast<long double>(kOneBlock) + 8192.0L / 48000.0L));
  // 8192 samples are 170 2/3 periods: the next block starts 2/3 into a period.
  EXPECT_EQ(second[0],
            static_cast<int16_t>(std::lrint(20000 * std::sin(2 * std::numbers::pi * 2 / 3))));
}

// The 2000 Hz block equals a fresh 2000 Hz block started at t0. So the sample value comes from the
// running time alone, and a change of frequency may jump the phase.
TEST_F(SynthesisTest, FrequencyChangeStartsFromTheRunningTimeNotThePhase) {
  Block(skSine, 1000, 20000);
  const double t0 = time_.Load();
  const auto changed = Next(skSine, 2000, 20000, time_);
  TRunningTime fresh;
  EXPECT_EQ(changed, Block(skSine, 2000, 20000, t0, fresh));
}

// The square wave is a band-limited sum, peaking at 11098 rather than 20000. Its odd harmonics
// make the value at sample 23 repeat the value at sample 1. Sample 24, half a period, is 0.
TEST_F(SynthesisTest, SquareAt1000Hz) {
  const auto block = Block(skMeander, 1000, 20000);
  EXPECT_EQ(Head(block, 7), (std::vector<int16_t>{0, 5885, 9852, 11098, 10284, 8937, 8357}));
  EXPECT_EQ(block[23], 5885);
  EXPECT_EQ(block[24], 0);
  EXPECT_EQ(*std::max_element(block.begin(), block.begin() + 48), 11098);
  EXPECT_EQ(time_.Load(), kOneBlock);
}

// 22100 Hz lies in the same band as 8000 Hz.
TEST_F(SynthesisTest, SquareBandEdgesTakeOneSumAlone) {
  // F_Out alone chooses the band; the frequency argument stays 1000 Hz. At
  // each edge the block is that of one pure band (`same`: S4, S3, S2, S1 in
  // turn) and not that of its neighbour (`other`).
  struct Case {
    double edge, same, other;
  };
  // Each row gives an edge frequency, a frequency in the band the edge must match, and a frequency
  // in the neighbouring band it must not match.
  const Case cases[] = {{3228.0, 1000.0, 3400.0},
                        {3328.0, 4000.0, 3000.0},
                        {4600.0, 5000.0, 4000.0},
                        {7700.0, 8000.0, 5000.0},
                        {22100.0, 8000.0, 5000.0}};
  auto square = [this](double fOut) {
    F_Out = fOut;
    return Block(skMeander, 1000, 20000);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    const auto atEdge = square(c.edge);
    EXPECT_EQ(atEdge, square(c.same));
    EXPECT_NE(atEdge, square(c.other));
  }
  // From 7700 Hz on, the square wave is the full-amplitude sine.
  EXPECT_EQ(square(7700.0), Block(skSine, 1000, 20000));
}

// The two partial sums differ in one term: S3 stops at the fifth harmonic, and S4 adds the seventh
// with its own scale.
TEST_F(SynthesisTest, SquareBlendHalfwayIsTheMeanOfTheTwoSums) {
  // At 3278 Hz both weights are exactly 0.5. The partial sums are written out
  // here term by term: S3 and S4 as doubles, then 0.5*S4 + 0.5*S3.
  const long double third = 1.0L / 3.0L;
  const long double seventh = 1.0L / 7.0L;
  // w and each t pass through double before sinl, so only the sines are in extended precision.
  const long double w = static_cast<double>(6.283185307179586477L * 1000);
  F_Out = 3278.0;
  const auto block = Block(skMeander, 1000, 20000);
  for (int k = 0; k < 48; ++k) {
    const long double t = static_cast<double>(static_cast<long double>(k) / 48000.0L);
    const long double s1 = sinl(w * t), s3 = sinl((3 * w) * t), s5 = sinl((5 * w) * t),
                      s7 = sinl((7 * w) * t);
    const double S3 = static_cast<double>(0.6522L * (s1 + s3 * third + s5 * 0.2L));
    const double S4 = static_cast<double>(0.5966L * (s1 + s3 * third + s5 * 0.2L + s7 * seventh));
    const double S = static_cast<double>(0.5L * S4 + 0.5L * S3);
    EXPECT_EQ(block[k], std::lrint(20000.0L * S)) << "sample " << k;
  }
  // The halfway blend must differ from both pure sums, which shows that both weights are in use.
  F_Out = 3000.0;
  const auto s4 = Block(skMeander, 1000, 20000);
  F_Out = 3400.0;
  const auto s3 = Block(skMeander, 1000, 20000);
  EXPECT_NE(block, s4);
  EXPECT_NE(block, s3);
}

// The positions match the percentage of a one-second sweep, truncated. After 6 blocks t = 1.024 s,
// which gives 2; after 7, t = 1.195 s gives 19.
TEST_F(SynthesisTest, SweepFrom800To1000) {
  const auto block = Block(skSweep, 1000, 20000);
  EXPECT_EQ(Head(block, 13), (std::vector<int16_t>{0, 2091, 4158, 6180, 8135, 10000, 11756, 13383,
                                                   14863, 16181, 17321, 18271, 19021}));
  EXPECT_EQ(time_.Load(), kOneBlock);
  EXPECT_EQ(Swip_Pos.load(), 17);
  std::vector<int32_t> progress;
  for (int i = 0; i < 6; ++i) {
    Next(skSweep, 1000, 20000, time_);
    progress.push_back(Swip_Pos.load());
  }
  EXPECT_EQ(progress, (std::vector<int32_t>{34, 51, 68, 85, 2, 19}));
}

// With Fw = 800 the frequency falls from 1000 Hz, so only 6 samples still round like the 1000 Hz
// sine. With Fw = 1000 all 13 match.
TEST_F(SynthesisTest, SweepStartsLikeASineOfItsStartFrequency) {
  struct Case {
    int32_t fn, fw;
    size_t count;
  };
  const Case cases[] = {{1000, 800, 6}, {1000, 1000, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fw);
    Swip_Fn = c.fn;
    Swip_Fw = c.fw;
    EXPECT_EQ(Head(Block(skSweep, 1000, 20000), c.count), Head(kSine1000, c.count));
  }
}

// Both blocks start at 0.4 s. Only Swip_Fn and Swip_Fw set the sweep's frequencies.
TEST_F(SynthesisTest, SweepIgnoresTheFrequencyArgument) {
  EXPECT_EQ(Block(skSweep, 1000, 20000, 0.4), Block(skSweep, 7000, 20000, 0.4));
}

TEST_F(SynthesisTest, SweepSpanOfExtremeFrequenciesDoesNotWrap) {
  // 2e9 - (-2e9) does not fit in 32 bits; wrapped it would be -294967296.
  Swip_Fn = -2000000000;
  Swip_Fw = 2000000000;
  const auto block = Block(skSweep, 1000, 20000);
  // The reference sweep takes p as the fractional second and fm = Fn + p/2 times the span. The
  // sample is sin(p times 2 pi fm), with the span computed in long double.
  auto expected = [](int k, long double span) {
    const long double t = static_cast<double>(k / 48000.0L);
    const long double p = t - std::trunc(t);
    const double fm = static_cast<double>(-2000000000.0L + (p * 0.5L) * span);
    const long double wm = static_cast<double>(6.283185307179586477L * fm);
    return std::lrint(static_cast<double>(20000.0L * sinl(p * wm)));
  };
  int differing = 0;
  for (int k : {1000, 3001, 5001, 8191}) {
    EXPECT_EQ(block[k], expected(k, 4000000000.0L)) << "sample " << k;
    // At least one checked sample must tell the full span from the wrapped one, or the check could
    // not catch the wrap.
    differing += expected(k, 4000000000.0L) != expected(k, -294967296.0L);
  }
  EXPECT_GT(differing, 0);
  // Both ends of the 32-bit range: no crash, no value beyond the amplitude.
  Swip_Fn = INT32_MIN;
  Swip_Fw = INT32_MAX;
  const auto extreme = Block(skSweep, 1000, 20000);
  EXPECT_TRUE(std::all_of(extreme.begin(), extreme.end(),
                          [](int16_t v) { return v >= -20000 && v <= 20000; }));
}

// The count 8 is the number of destination values: 4 frames from 4 values per source. The first
// source lands on even indexes, and dest[8] and dest[9] keep their 99.
TEST(InterleaveStereo, FirstSourceFirst) {
  const int16_t first[] = {1, -2, 3, 32767};
  const int16_t second[] = {-10, 20, -30, -32768};
  int16_t dest[10];
  std::fill(std::begin(dest), std::end(dest), int16_t{99});
  InterleaveStereo(dest, first, second, 8);
  EXPECT_EQ(std::vector<int16_t>(dest, dest + 10),
            (std::vector<int16_t>{1, -10, -2, 20, 3, -30, 32767, -32768, 99, 99}));
}
