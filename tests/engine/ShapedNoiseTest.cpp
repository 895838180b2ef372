// SPDX-License-Identifier: GPL-3.0-or-later
// The shaped noises in the engine: the normal draws they take, their filters
// against the designs' own difference equations, their memory across blocks,
// their fresh start, their clipping and extremes. Their slopes, distributions
// and levels are measured on renders (measure_kinds.py).
#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <numeric>

#include "engine/ShapedNoise_p.h"
#include "tests/engine/EngineFixture.h"

using lfgen::GaussSigma;
using lfgen::NoiseDesignOf;
using lfgen::NoiseFilterOf;
using lfgen::RandomizeNoise;
using lfgen::SetNoiseDraws;
using lfgen::TChannelMemory;
using lfgen::TNoiseDesign;
using lfgen::TNoiseDraws;
using lfgen::TNoiseFilter;
using lfgen::TNormalStream;

namespace {

// Standard normal draws from a script; 0 once it has run dry.
class ScriptedNormals : public TNoiseDraws {
 public:
  std::deque<double> g;
  int64_t U(int64_t m) override { return m / 2; }
  double G(double mean, double sigma) override {
    if (g.empty()) return mean;
    const double v = g.front();
    g.pop_front();
    return mean + sigma * v;
  }
};

// The impulse response of a design, straight from its difference equation:
// y[k] = sum b[j] x[k - j] - sum a[i] y[k - i] with b and a the products of
// (1 - zero z^-1) and (1 - pole z^-1), in extended precision.
std::vector<long double> ImpulseResponse(const TNoiseDesign& design, size_t length) {
  auto expand = [](std::span<const double> roots) {
    std::vector<long double> c = {1.0L};
    for (double r : roots) {
      c.push_back(0.0L);
      for (size_t i = c.size() - 1; i > 0; --i) c[i] -= r * c[i - 1];
    }
    return c;
  };
  const std::vector<long double> b = expand(design.zeros), a = expand(design.poles);
  std::vector<long double> y(length, 0.0L);
  for (size_t k = 0; k < length; ++k) {
    long double v = k < b.size() ? b[k] : 0.0L;
    for (size_t i = 1; i < a.size() && i <= k; ++i) v -= a[i] * y[k - i];
    y[k] = v;
  }
  return y;
}

const std::vector<int32_t> kShapedKinds = [] {
  std::vector<int32_t> kinds;
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    if (k.needs & lfgen::knMemory) kinds.push_back(k.code);
  }
  return kinds;
}();

}  // namespace

class ShapedNoiseTest : public EngineTest {
 protected:
  std::vector<int16_t> Play(int32_t kind, int32_t amplitude, TChannelMemory& memory) {
    std::vector<int16_t> out(kBlock);
    GenerateBlock(out.data(), kind, 1000, amplitude, kBufferValues, time_, memory);
    return out;
  }
};

// The ziggurat's draws against the normal distribution function: the
// Kolmogorov-Smirnov distance of a million draws, the mean, the variance and
// how often the tail beyond the base layer is taken.
TEST_F(ShapedNoiseTest, NormalDrawsAreStandardNormal) {
  constexpr int kCount = 1000000;
  std::vector<double> x(kCount);
  TNormalStream stream;
  stream.Seed();
  stream.Fill(x.data(), kCount);
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / kCount;
  double squares = 0.0;
  for (double v : x) squares += (v - mean) * (v - mean);
  EXPECT_NEAR(mean, 0.0, 0.004);
  EXPECT_NEAR(squares / kCount, 1.0, 0.006);
  const auto tail = std::count_if(x.begin(), x.end(), [](double v) { return std::fabs(v) > 3.5; });
  // 2 Q(3.5) = 4.653e-4 of the draws.
  EXPECT_NEAR(static_cast<double>(tail) / kCount, 4.653e-4, 0.6e-4);
  std::sort(x.begin(), x.end());
  double distance = 0.0;
  for (int i = 0; i < kCount; ++i) {
    const double cdf = 0.5 * std::erfc(-x[i] / std::sqrt(2.0));
    distance = std::max({distance, std::fabs(cdf - static_cast<double>(i) / kCount),
                         std::fabs(cdf - static_cast<double>(i + 1) / kCount)});
  }
  EXPECT_LT(distance, 1.63 / std::sqrt(static_cast<double>(kCount)));  // 1 % level
}

// An impulse drawn after a quiet start: the samples are the design's impulse
// response at unit variance, across a block boundary and a restart of the
// running time alike.
TEST_F(ShapedNoiseTest, FilterIsTheDesignAndRunsOnAcrossBlocks) {
  for (int32_t kind : kShapedKinds) {
    SCOPED_TRACE(kind);
    const TNoiseDesign* design = NoiseDesignOf(kind, 48000.0);
    ASSERT_NE(design, nullptr);
    const std::vector<long double> h = ImpulseResponse(*design, 400000);
    long double energy = 0.0L;
    for (long double v : h) energy += v * v;
    // A small impulse, none of its samples clipped, and a large one, whose
    // tail still shows in the second block.
    for (const long double impulse : {2.0L, 300.0L}) {
      SCOPED_TRACE(static_cast<double>(impulse));
      ScriptedNormals draws;
      draws.g.assign(static_cast<size_t>(design->poles.size()), 0.0);  // the fresh state: 0
      draws.g.push_back(static_cast<double>(impulse));
      SetNoiseDraws(&draws);
      TChannelMemory memory;
      time_.Store(3.0);
      std::vector<int16_t> out = Play(kind, 32767, memory);
      EXPECT_EQ(time_.Load(), 0.0);
      time_.Restart();
      const std::vector<int16_t> second = Play(kind, 32767, memory);
      SetNoiseDraws(nullptr);
      out.insert(out.end(), second.begin(), second.end());
      const long double scale = impulse * GaussSigma(32767) / sqrtl(energy);
      int checked = 0;
      for (size_t k = 0; k < out.size(); ++k) {
        const long double expected = std::clamp(scale * h[k], -32767.0L, 32767.0L);
        if (std::fabs(std::fabs(expected - std::floor(expected)) - 0.5) < 1e-6) continue;
        EXPECT_EQ(out[k], std::lrint(expected)) << "sample " << k;
        ++checked;
        if (HasFailure()) break;
      }
      EXPECT_GT(checked, 16000);
      if (impulse > 100) {
        EXPECT_TRUE(std::any_of(second.begin(), second.end(), [](int16_t v) { return v != 0; }));
      }
    }
  }
}

// A fresh start draws the sections from their stationary distribution: the
// very first sample already has the noise's full deviation.
TEST_F(ShapedNoiseTest, FreshStartIsAtFullLevel) {
  for (int32_t kind : kShapedKinds) {
    SCOPED_TRACE(kind);
    double squares = 0.0;
    constexpr int kStarts = 3000;
    TChannelMemory memory;
    for (int i = 0; i < kStarts; ++i) {
      memory.Follow(static_cast<uint32_t>(i + 1));
      const std::vector<int16_t> out = Play(kind, 20000, memory);
      squares += static_cast<double>(out[0]) * out[0];
    }
    const double sigma = static_cast<double>(GaussSigma(20000));
    EXPECT_NEAR(std::sqrt(squares / kStarts), sigma, 0.05 * sigma);
  }
}

TEST_F(ShapedNoiseTest, ClipsAndCountsExtremesAsTheGaussianNoise) {
  for (int32_t kind : kShapedKinds) {
    SCOPED_TRACE(kind);
    Noise_Max = 0.0;
    Noise_Min = 0.0;
    ScriptedNormals draws;
    draws.g.assign(static_cast<size_t>(NoiseDesignOf(kind, 48000.0)->poles.size()), 0.0);
    draws.g.push_back(1000.0);
    SetNoiseDraws(&draws);
    TChannelMemory memory;
    const std::vector<int16_t> out = Play(kind, 20000, memory);
    SetNoiseDraws(nullptr);
    EXPECT_EQ(out[0], 32767);
    EXPECT_GT(Noise_Max.load(), 32767.0);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
    EXPECT_GE(*std::min_element(out.begin(), out.end()), -32767);

    // Amplitude 0: silence, and the extremes stay.
    const double max = Noise_Max, min = Noise_Min;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Play(kind, 0, memory), std::vector<int16_t>(kBlock, 0));
    }
    EXPECT_EQ(Noise_Max.load(), max);
    EXPECT_EQ(Noise_Min.load(), min);
  }
}

// The same seed gives the same noise, fresh start included; a memory that
// starts afresh gives other samples than one that runs on.
TEST_F(ShapedNoiseTest, SeedDecidesAndMemoryRunsOn) {
  for (int32_t kind : kShapedKinds) {
    SCOPED_TRACE(kind);
    auto twoBlocks = [&](bool renew) {
      RandomizeNoise(11);
      TChannelMemory memory;
      std::vector<int16_t> out = Play(kind, 20000, memory);
      if (renew) memory.Follow(1);
      const std::vector<int16_t> second = Play(kind, 20000, memory);
      out.insert(out.end(), second.begin(), second.end());
      return out;
    };
    const auto first = twoBlocks(false);
    EXPECT_EQ(twoBlocks(false), first);
    EXPECT_NE(twoBlocks(true), first);
    RandomizeNoise(12);
    TChannelMemory memory;
    EXPECT_NE(Play(kind, 20000, memory),
              std::vector<int16_t>(first.begin(), first.begin() + kBlock));
  }
}

// Without a sample rate there is no design: silence rather than a wrong
// slope.
TEST_F(ShapedNoiseTest, NoDesignNoSound) {
  Sample_Rate = 0.0;
  for (int32_t kind : kShapedKinds) {
    TChannelMemory memory;
    EXPECT_EQ(Play(kind, 20000, memory), std::vector<int16_t>(kBlock, 0));
  }
}

// Every sample rate has its design: the filter as the synthesis runs it
// (direct term and sections), its power response against the slope from
// 8 Hz (pink) or 40 Hz (brown) up to 22.4 kHz or 0.467 of the rate, the
// level fitted; within +-0.1 dB, the 48000 Hz designs included.
TEST(ShapedNoiseDesign, EveryRateFollowsItsSlope) {
  for (const double rate : {8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                            176400.0, 192000.0, 352800.0, 384000.0, 100003.0}) {
    for (int32_t kind : kShapedKinds) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " at " << rate << " Hz");
      const TNoiseFilter* f = NoiseFilterOf(kind, rate);
      ASSERT_NE(f, nullptr);
      const bool pink = kind == skNoisePink;
      const long double slope = pink ? -10.0L : -20.0L;  // dB per decade
      const long double lo = pink ? 8.0L : 40.0L;
      const long double hi = std::min(22400.0L, 0.4667L * rate);
      long double low = 1e9L, high = -1e9L;
      for (int i = 0; i <= 400; ++i) {
        const long double hz = lo * std::pow(hi / lo, i / 400.0L);
        const std::complex<long double> zinv =
            std::polar(1.0L, -2.0L * static_cast<long double>(M_PI) * hz / rate);
        std::complex<long double> h = f->direct;
        for (int j = 0; j < f->sections; ++j)
          h += static_cast<long double>(f->residue[j]) /
               (1.0L - static_cast<long double>(f->pole[j]) * zinv);
        const long double deviation = 10.0L * std::log10(std::norm(h)) - slope * std::log10(hz);
        low = std::min(low, deviation);
        high = std::max(high, deviation);
      }
      EXPECT_LE(high - low, 0.2L);
    }
  }
}
