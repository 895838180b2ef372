// SPDX-License-Identifier: GPL-3.0-or-later
// The one pseudo-random generator behind both noise kinds, and the two draws
// that the synthesizer takes from it.
#pragma once

#include <cstdint>

namespace lfgen {

// Seeds the generator from the high-resolution clock; the main window calls
// it once while it is being created, before the output thread starts.
void RandomizeNoise();
// Seeds the generator with a fixed value: the same seed gives the same noise.
void RandomizeNoise(uint64_t seed);

// U(m): a uniformly distributed integer in 0..m-1; 0 when m is 0 (or less).
int64_t RandomU(int64_t m);
// G(mean, sigma): a normally distributed real, mean + sigma * z with z a
// standard normal draw. sigma 0 gives the mean (std::normal_distribution
// itself requires sigma > 0).
double RandomG(double mean, double sigma);

// xoshiro256++ (D. Blackman and S. Vigna, 2019, public domain): a step costs a
// seventh of one of the Mersenne Twister's, which is what a stream that plays
// for hours on the output thread wants.
class TXoshiro256 {
 public:
  uint64_t Next() noexcept;
  // The state from four words; all zero, the one state it must not have,
  // becomes another.
  void Set(const uint64_t words[4]) noexcept;
  // The state from one number, spread by splitmix64.
  void Seed(uint64_t seed) noexcept;

 private:
  uint64_t state_[4] = {1, 0, 0, 0};
};

// TPDF dither: offsets in (-1, 1) units of the last place with the triangular
// density 1 - |d|, each the difference of two independent uniforms of 32 bits
// (the halves of one step), so every offset is a whole multiple of 2^-32. It
// has its own generator, seeded from a number, so that a render repeats.
class TTpdfDither {
 public:
  explicit TTpdfDither(uint64_t seed) noexcept { generator_.Seed(seed); }
  void Fill(double* out, int32_t count) noexcept;

 private:
  TXoshiro256 generator_;
};

// A stream of standard normal draws of its own, for a shaped noise, seeded
// from the one generator above (so the seed decides it too), on a
// TXoshiro256. The normal draws come by the ziggurat method, mostly one step
// each.
class TNormalStream {
 public:
  // Takes four words of the one generator as the new state.
  void Seed();
  // `count` standard normal draws (G(0, 1) each while TNoiseDraws replaces
  // the draws).
  void Fill(double* out, int32_t count);

 private:
  double OpenUniform() noexcept;
  double Tail(bool negative) noexcept;
  TXoshiro256 generator_;
};

// Replaces the draws of the noise kinds (a TNormalStream's become G(0, 1)),
// so that tests can feed chosen values through a whole block. Only the output thread draws; set it
// while no block is being made.
class TNoiseDraws {
 public:
  virtual ~TNoiseDraws() = default;
  virtual int64_t U(int64_t m) = 0;
  virtual double G(double mean, double sigma) = 0;
};

// nullptr (the default) returns to the built-in generator.
void SetNoiseDraws(TNoiseDraws* draws) noexcept;
TNoiseDraws* NoiseDraws() noexcept;

}  // namespace lfgen
