// SPDX-License-Identifier: GPL-3.0-or-later
#include "Noise.h"

#include <atomic>
#include <chrono>
#include <random>

namespace {

// 64-bit Mersenne Twister: long period, 64 random bits per step, so the
// standard normal draw gets a full double's worth of randomness.
std::mt19937_64 generator;
std::normal_distribution<double> standardNormal(0.0, 1.0);
std::atomic<TNoiseDraws*> drawsOverride{nullptr};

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

void SetNoiseDraws(TNoiseDraws* draws) noexcept {
  drawsOverride.store(draws);
}

TNoiseDraws* NoiseDraws() noexcept {
  return drawsOverride.load(std::memory_order_relaxed);
}
