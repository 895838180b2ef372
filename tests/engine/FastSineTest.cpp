// SPDX-License-Identifier: GPL-3.0-or-later
// FastSinExt against sinl: within its stated bound on hard and random
// arguments over the whole accepted range, refusing what it cannot reduce.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/FastSine.h"

using lfgen::FastSinExt;
using lfgen::kFastSineError;
using lfgen::kFastSineLimit;

namespace {

void ExpectClose(long double x) {
  double s = 0.0;
  ASSERT_TRUE(FastSinExt(x, s)) << static_cast<double>(x);
  const long double error = fabsl(static_cast<long double>(s) - sinl(x));
  EXPECT_LE(error, kFastSineError) << "x = " << static_cast<double>(x);
  // Odd symmetry holds exactly.
  double negated = 0.0;
  ASSERT_TRUE(FastSinExt(-x, negated));
  EXPECT_EQ(negated, -s);
}

TEST(FastSinExt, HardArguments) {
  const long double pi = 3.14159265358979323846264338327950288L;
  const long double args[] = {
      0.0L,
      std::numeric_limits<long double>::denorm_min(),
      1e-300L,
      0x1p-30L,
      std::nextafter(0.5L, 0.0L),  // last argument taken without reduction
      0.5L,
      pi / 6,
      pi / 4,
      std::nextafter(pi / 4, 1.0L),
      pi / 2,
      pi,
      2 * pi,
      1000.0L,
      6.283185307179586477L * 1000.0L * (4.0L / 48000.0L),
      // Long running times and the largest arguments accepted.
      6.283185307179586477L * 22100.0L * 7.0L * 31536000.0L,
      0x1p61L,
      std::nextafter(kFastSineLimit, 0.0L),
  };
  for (long double x : args) ExpectClose(x);
  // Near multiples of pi/2, where the reduction cancels most bits.
  for (long double k = 1; k < 0x1p44L; k = k * 3 + 1) {
    const long double x = k * (pi / 2);
    ExpectClose(x);
    ExpectClose(std::nextafter(x, 0.0L));
    ExpectClose(std::nextafter(x, kFastSineLimit));
  }
}

TEST(FastSinExt, RandomArgumentsOverTheWholeRange) {
  std::mt19937_64 rng(20261215);
  std::uniform_int_distribution<int> octave(-3, 61);
  long double worst = 0.0L;
  for (int i = 0; i < 200000; ++i) {
    // A random 64-bit significand in a random octave.
    const long double x = ldexpl(static_cast<long double>(rng() | (1ULL << 63)), octave(rng) - 63);
    double s = 0.0;
    ASSERT_TRUE(FastSinExt(x, s));
    worst = std::max(worst, fabsl(static_cast<long double>(s) - sinl(x)));
  }
  EXPECT_LE(worst, kFastSineError);
}

TEST(FastSinExt, RefusesWhatItCannotReduce) {
  const long double args[] = {kFastSineLimit,
                              -kFastSineLimit,
                              0x1p80L,
                              std::numeric_limits<long double>::max(),
                              std::numeric_limits<long double>::infinity(),
                              -std::numeric_limits<long double>::infinity(),
                              std::numeric_limits<long double>::quiet_NaN()};
  for (long double x : args) {
    double s = 123.0;
    EXPECT_FALSE(FastSinExt(x, s)) << static_cast<double>(x);
    EXPECT_EQ(s, 123.0);
  }
}

}  // namespace
