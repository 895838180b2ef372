// SPDX-License-Identifier: GPL-3.0-or-later
// Uniform and Gaussian noise: the per-sample steps exactly, scripted draws
// through whole blocks, and the statistics of the real generator.
#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

#include "tests/engine/EngineFixture.h"

using lfgen::GaussNoiseSample;
using lfgen::GaussSigma;
using lfgen::RandomG;
using lfgen::RandomizeNoise;
using lfgen::RandomU;
using lfgen::SetNoiseDraws;
using lfgen::TNoiseDraws;
using lfgen::UniformNoiseSample;

namespace {

// Draws fed from scripts; once a script runs dry, U gives m / 2 (r = 0) and G
// gives the mean.
class ScriptedDraws : public TNoiseDraws {
 public:
  // Scripts of values to return, plus a record of every argument each draw was given.
  std::deque<int64_t> u;
  std::deque<double> g;
  std::vector<int64_t> u_ranges;
  std::vector<double> g_means, g_sigmas;

  int64_t U(int64_t m) override {
    u_ranges.push_back(m);
    // With an empty script, m / 2 is the draw that maps to r = 0. For m = 40000 that is 20000,
    // since r = draw - 20000.
    if (u.empty()) return m / 2;
    const int64_t v = u.front();
    u.pop_front();
    return v;
  }
  double G(double mean, double sigma) override {
    g_means.push_back(mean);
    g_sigmas.push_back(sigma);
    if (g.empty()) return mean;
    const double v = g.front();
    g.pop_front();
    return v;
  }
};

// An empty vector counts as all equal.
bool AllEqual(const std::vector<double>& v, double x) {
  return std::all_of(v.begin(), v.end(), [x](double y) { return y == x; });
}

}  // namespace

class NoiseTest : public EngineTest {
 protected:
  // Concatenates the given number of consecutive blocks, so the generator's state carries on from
  // one block to the next.
  std::vector<int16_t> Many(int32_t kind, int32_t amplitude, int blocks) {
    std::vector<int16_t> all;
    for (int i = 0; i < blocks; ++i) {
      const auto b = Block(kind, 1000, amplitude);
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }
};

TEST(NoiseSteps, UniformSampleRoundsTiesToEven) {
  // The sample is 0.3 r rounded with ties to even. For example, 5 gives 1.5, which rounds to 2, 15
  // gives 4.5, which rounds to 4, 19999 gives 5999.7, which rounds to 6000, and -32762 gives
  // -9828.6, which rounds to -9829.
  const std::pair<int64_t, int16_t> cases[] = {
      {5, 2}, {15, 4}, {-5, -2}, {-20000, -6000}, {19999, 6000}, {0, 0}, {-32762, -9829}};
  for (const auto& [r, sample] : cases) EXPECT_EQ(UniformNoiseSample(r), sample) << "r = " << r;
}

TEST(NoiseSteps, GaussSampleRecordsExtremesThenClips) {
  struct Case {
    double g;
    int16_t sample;
    double maxAfter, minAfter;
  };
  // The extremes record the value before clipping to ±32767, so -32768 yields -32767 but still
  // sets the minimum. Rounding is ties to even: 2.5 gives 2 and -3.5 gives -4.
  const Case cases[] = {{40000.0, 32767, 40000.0, 0.0},
                        {-40000.0, -32767, 0.0, -40000.0},
                        {32767.4, 32767, 32767.4, 0.0},
                        {-32768.0, -32767, 0.0, -32768.0},
                        {2.5, 2, 2.5, 0.0},
                        {-3.5, -4, 0.0, -3.5},
                        {0.0, 0, 0.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g);
    double noiseMax = 0.0, noiseMin = 0.0;
    EXPECT_EQ(GaussNoiseSample(c.g, noiseMax, noiseMin), c.sample);
    EXPECT_EQ(noiseMax, c.maxAfter);
    EXPECT_EQ(noiseMin, c.minAfter);
  }
  // Any value beyond an extreme moves it, however little.
  double noiseMax = 100.0, noiseMin = -100.0;
  GaussNoiseSample(100.25, noiseMax, noiseMin);
  GaussNoiseSample(-100.25, noiseMax, noiseMin);
  GaussNoiseSample(99.0, noiseMax, noiseMin);
  EXPECT_EQ(noiseMax, 100.25);
  EXPECT_EQ(noiseMin, -100.25);
  // The sigma is the amplitude times 0.18310546875, which is exact: 20000 gives 3662.109375.
  EXPECT_EQ(GaussSigma(20000), 3662.109375L);
  EXPECT_EQ(GaussSigma(32767), 32767 * 0.18310546875L);
}

TEST_F(NoiseTest, UniformBlockUsesOneDrawPerSample) {
  ScriptedDraws draws;
  // The range is 40000, twice the amplitude. The sixth sample finds the script empty, draws 20000
  // and gives 0.
  draws.u = {0, 39999, 20005, 20015, 19995};  // r = -20000, 19999, 5, 15, -5
  SetNoiseDraws(&draws);
  const auto block = Block(skNoiseUniform, 1000, 20000, 2.0);
  EXPECT_EQ(std::vector<int16_t>(block.begin(), block.begin() + 6),
            (std::vector<int16_t>{-6000, 6000, 2, 4, -2, 0}));
  // One uniform draw per sample, each over the same range, and no Gaussian draw at all.
  EXPECT_EQ(draws.u_ranges, std::vector<int64_t>(kBlock, 40000));
  EXPECT_TRUE(draws.g_sigmas.empty());
  // After a noise block the running time reads 0.
  EXPECT_EQ(time_.Load(), 0.0);
}

TEST_F(NoiseTest, GaussBlockUsesOneDrawPerSampleAndKeepsItsExtremes) {
  ScriptedDraws draws;
  draws.g = {40000.0, -40000.0, 1.5, 2.5, 123.0};
  SetNoiseDraws(&draws);
  const auto block = Block(skNoiseGauss, 1000, 20000, 2.0);
  EXPECT_EQ(std::vector<int16_t>(block.begin(), block.begin() + 6),
            (std::vector<int16_t>{32767, -32767, 2, 2, 123, 0}));
  EXPECT_EQ(draws.g_sigmas.size(), static_cast<size_t>(kBlock));
  EXPECT_TRUE(AllEqual(draws.g_sigmas, 3662.109375));
  EXPECT_TRUE(AllEqual(draws.g_means, 0.0));
  EXPECT_TRUE(draws.u_ranges.empty());
  // The extremes keep the unclipped draws of ±40000.
  EXPECT_EQ(Noise_Max.load(), 40000.0);
  EXPECT_EQ(Noise_Min.load(), -40000.0);
  EXPECT_EQ(time_.Load(), 0.0);

  // Smaller values later, or another kind, never pull the extremes back.
  draws.g = {1000.0, -1000.0};
  Block(skNoiseGauss, 1000, 20000);
  Block(skSine, 1000, 20000);
  EXPECT_EQ(Noise_Max.load(), 40000.0);
  EXPECT_EQ(Noise_Min.load(), -40000.0);
}

// Amplitude 0 gives silence and leaves both extremes at their reset value of 0.
TEST_F(NoiseTest, AmplitudeZeroIsSilentAndLeavesTheStatistics) {
  for (int32_t kind : {skNoiseUniform, skNoiseGauss}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(Many(kind, 0, 4), std::vector<int16_t>(4 * kBlock, 0));
    EXPECT_EQ(Noise_Max.load(), 0.0);
    EXPECT_EQ(Noise_Min.load(), 0.0);
  }
}

TEST_F(NoiseTest, UniformStaysWithinItsBoundsAndReachesBoth) {
  const auto all = Many(skNoiseUniform, 20000, 60);
  const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
  EXPECT_EQ(*lo, -6000);
  EXPECT_EQ(*hi, 6000);
  const double mean = std::accumulate(all.begin(), all.end(), 0.0) / all.size();
  // The expected mean is 0.3 times the mean of -20000..19999, which is -0.5, giving -0.15.
  EXPECT_NEAR(mean, -0.15, 30.0);  // 0.3 * mean of -20000..19999
  // Uniform noise never touches the Gaussian extremes.
  EXPECT_EQ(Noise_Max.load(), 0.0);
}

TEST_F(NoiseTest, UniformDrawCoversItsRangeEvenly) {
  // Ranges of 1 or less, including 0 and negative ones, give 0.
  EXPECT_EQ(RandomU(0), 0);
  EXPECT_EQ(RandomU(-3), 0);
  EXPECT_EQ(RandomU(1), 0);
  std::vector<int> counts(10, 0);
  for (int i = 0; i < 100000; ++i) {
    const int64_t v = RandomU(10);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
    ++counts[static_cast<size_t>(v)];
  }
  // Each of the 10 values expects 10000 hits. The tolerance of 600 is about 6 standard deviations,
  // since sqrt(100000 * 0.1 * 0.9) ≈ 95.
  for (int c : counts) EXPECT_NEAR(c, 10000, 600);
}

TEST_F(NoiseTest, GaussHasItsMeanAndDeviation) {
  const auto all = Many(skNoiseGauss, 20000, 60);
  const double n = static_cast<double>(all.size());
  const double mean = std::accumulate(all.begin(), all.end(), 0.0) / n;
  double squares = 0.0;
  for (int16_t v : all) squares += (v - mean) * (v - mean);
  const double sigma = std::sqrt(squares / n);
  EXPECT_NEAR(mean, 0.0, 50.0);
  EXPECT_NEAR(sigma, 3662.109375, 0.02 * 3662.109375);
  // No value comes near the clip here, so the extremes are those of the
  // samples before rounding.
  const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
  // Rounding moves a sample at most 0.5 from its unrounded value, which is what the extremes
  // record.
  EXPECT_NEAR(Noise_Max.load(), *hi, 0.5);
  EXPECT_NEAR(Noise_Min.load(), *lo, 0.5);
  // Over 60 blocks, draws beyond 3 sigma are expected on both sides.
  EXPECT_GT(Noise_Max.load(), 3 * 3662.109375);
  EXPECT_LT(Noise_Min.load(), -3 * 3662.109375);
}

TEST_F(NoiseTest, SameSeedSameNoise) {
  for (int32_t kind : {skNoiseUniform, skNoiseGauss}) {
    SCOPED_TRACE(kind);
    RandomizeNoise(7);
    const auto first = Block(kind, 1000, 20000);
    // A draw left over from the previous sequence must not leak into the next.
    RandomG(0.0, 1.0);
    RandomizeNoise(7);
    EXPECT_EQ(Block(kind, 1000, 20000), first);
    RandomizeNoise(8);
    // A different seed must give a different block.
    EXPECT_NE(Block(kind, 1000, 20000), first);
  }
}
