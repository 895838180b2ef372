// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Noise.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <random>

namespace lfgen {

namespace {

// 64-bit Mersenne Twister: long period, 64 random bits per step, so the
// standard normal draw gets a full double's worth of randomness.
std::mt19937_64 generator;
std::normal_distribution<double> standardNormal(0.0, 1.0);
std::atomic<TNoiseDraws*> drawsOverride{nullptr};

// The ziggurat of the standard normal density in 128 layers of equal area,
// as J. A. Doornik builds it ("An Improved Ziggurat Method to Generate Normal
// Random Samples", 2005): x[0] is the base layer's width V / f(R), x[1] = R
// the start of the tail, x[128] = 0; ratio[i] = x[i + 1] / x[i].
constexpr int kLayers = 128;
constexpr double kTailStart = 3.442619855899;       // R
constexpr double kLayerArea = 9.91256303526217e-3;  // V

struct TZiggurat {
  double x[kLayers + 1];
  double ratio[kLayers];
};

const TZiggurat& Ziggurat() {
  static const TZiggurat z = [] {
    TZiggurat t{};
    double f = std::exp(-0.5 * kTailStart * kTailStart);
    t.x[0] = kLayerArea / f;
    t.x[1] = kTailStart;
    t.x[kLayers] = 0.0;
    for (int i = 2; i < kLayers; ++i) {
      t.x[i] = std::sqrt(-2.0 * std::log(kLayerArea / t.x[i - 1] + f));
      f = std::exp(-0.5 * t.x[i] * t.x[i]);
    }
    for (int i = 0; i < kLayers; ++i) t.ratio[i] = t.x[i + 1] / t.x[i];
    return t;
  }();
  return z;
}

}  // namespace

void RandomizeNoise() {
  const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  RandomizeNoise(static_cast<uint64_t>(ticks));
}

void RandomizeNoise(uint64_t seed) {
  generator.seed(seed);
  // The polar method keeps a second value from its last pair: drop it, so
  // that the seed alone decides the sequence.
  standardNormal.reset();
}

int64_t RandomU(int64_t m) {
  if (m <= 0) return 0;
  return std::uniform_int_distribution<int64_t>(0, m - 1)(generator);
}

double RandomG(double mean, double sigma) {
  return mean + sigma * standardNormal(generator);
}

uint64_t TXoshiro256::Next() noexcept {
  const uint64_t result = std::rotl(state_[0] + state_[3], 23) + state_[0];
  const uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = std::rotl(state_[3], 45);
  return result;
}

void TXoshiro256::Set(const uint64_t words[4]) noexcept {
  bool zero = true;
  for (int i = 0; i < 4; ++i) {
    state_[i] = words[i];
    zero = zero && words[i] == 0;
  }
  if (zero) state_[0] = 1;
}

void TXoshiro256::Seed(uint64_t seed) noexcept {
  // splitmix64 (S. Vigna, public domain), as the authors advise.
  uint64_t words[4];
  for (uint64_t& word : words) {
    uint64_t z = (seed += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    word = z ^ (z >> 31);
  }
  Set(words);
}

void TTpdfDither::Fill(double* out, int32_t count) noexcept {
  for (int32_t k = 0; k < count; ++k) {
    const uint64_t bits = generator_.Next();
    out[k] = (static_cast<double>(bits >> 32) - static_cast<double>(bits & 0xFFFFFFFFu)) * 0x1p-32;
  }
}

void TNormalStream::Seed() {
  if (NoiseDraws() != nullptr) return;
  uint64_t words[4];
  for (uint64_t& word : words) word = generator();
  generator_.Set(words);
}

// A uniform real in (0, 1) from the top 53 bits of a step.
double TNormalStream::OpenUniform() noexcept {
  return (static_cast<double>(generator_.Next() >> 11) + 0.5) * 0x1p-53;
}

// Beyond R: Marsaglia's method for the tail, on the side that `negative` says.
double TNormalStream::Tail(bool negative) noexcept {
  double x, y;
  do {
    x = std::log(OpenUniform()) / kTailStart;
    y = std::log(OpenUniform());
  } while (-2.0 * y < x * x);
  return negative ? x - kTailStart : kTailStart - x;
}

void TNormalStream::Fill(double* out, int32_t count) {
  if (TNoiseDraws* const draws = NoiseDraws()) {
    for (int32_t k = 0; k < count; ++k) out[k] = draws->G(0.0, 1.0);
    return;
  }
  const TZiggurat& z = Ziggurat();
  for (int32_t k = 0; k < count;) {
    // One step: the layer from its low 7 bits, a uniform in (-1, 1) from its
    // top 53, so the two are independent.
    const uint64_t bits = generator_.Next();
    const int i = static_cast<int>(bits & (kLayers - 1));
    const double u = (static_cast<double>(bits >> 11) + 0.5) * 0x1p-52 - 1.0;
    if (std::fabs(u) < z.ratio[i]) {  // inside the layer's rectangle
      out[k++] = u * z.x[i];
    } else if (i == 0) {
      out[k++] = Tail(u < 0.0);
    } else {
      // In the wedge beside the rectangle: under the density, or drawn again.
      const double x = u * z.x[i];
      const double f0 = std::exp(-0.5 * (z.x[i] * z.x[i] - x * x));
      const double f1 = std::exp(-0.5 * (z.x[i + 1] * z.x[i + 1] - x * x));
      if (f1 + OpenUniform() * (f0 - f1) < 1.0) out[k++] = x;
    }
  }
}

void SetNoiseDraws(TNoiseDraws* draws) noexcept {
  drawsOverride.store(draws);
}

TNoiseDraws* NoiseDraws() noexcept {
  return drawsOverride.load(std::memory_order_relaxed);
}

}  // namespace lfgen
