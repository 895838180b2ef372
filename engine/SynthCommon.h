// SPDX-License-Identifier: GPL-3.0-or-later
// What the plain and the fast synthesis loops share: constants, the time base,
// the sample conversion and the square wave's band table. Both loops must form
// these values with the very same operations, so they live in one place.
#pragma once

#include <cmath>
#include <cstdint>

#include "Unit2.h"

namespace lfgen::synth {

constexpr long double kTwoPi = 6.283185307179586477L;
constexpr long double kThird = 1.0L / 3.0L;
constexpr long double kFifth = 0.2L;
constexpr long double kSeventh = 1.0L / 7.0L;
constexpr long double kWeight3 = 0.6522L;
constexpr long double kWeight4 = 0.5966L;

// Nearest integer, ties to even (the default rounding mode).
inline int16_t ToSample(long double x) noexcept {
  return static_cast<int16_t>(std::lrintl(x));
}

// Time of sample k of a block that starts at t0: formed in extended precision,
// kept as a double.
inline double SampleTime(long double t0, int32_t k, long double rate) noexcept {
  return static_cast<double>(t0 + static_cast<long double>(k) / rate);
}

inline long double Frac(long double q) noexcept {
  return q - std::trunc(q);
}

// Which of the square wave's partial sums S1..S4 an output frequency takes:
// inside a pure band the one sum as it is; in a cross-fade
// wFirst * S[first] + wSecond * S[first - 1], the weights being the extended
// quotients of the band table.
struct TBandMix {
  int first = 4;
  bool blend = false;
  long double wFirst = 1.0L;
  long double wSecond = 0.0L;
};

inline TBandMix MixFor(double f) noexcept {
  const long double F = f;
  TBandMix m;
  if (f < 3228) {
    m.first = 4;
  } else if (f < 3328) {
    m = {4, true, (3328.0L - F) / 100.0L, (F - 3228.0L) / 100.0L};
  } else if (f < 4500) {
    m.first = 3;
  } else if (f < 4600) {
    m = {3, true, (4600.0L - F) / 100.0L, (F - 4500.0L) / 100.0L};
  } else if (f < 7400) {
    m.first = 2;
  } else if (f < 7700) {
    m = {2, true, (7700.0L - F) / 300.0L, (F - 7400.0L) / 300.0L};
  } else {
    m.first = 1;
  }
  return m;
}

// One square-wave sample the plain way: the reference that the fast loop
// falls back to is the plain loop itself.
inline int16_t PlainMeanderSample(long double t, long double w1, long double w3, long double w5,
                                  long double w7, long double a, const TBandMix& mix) noexcept {
  const long double s1 = SineExt(w1 * t);
  const long double s3 = SineExt(w3 * t);
  const long double s5 = SineExt(w5 * t);
  const long double s7 = SineExt(w7 * t);
  const long double b2 = s1 + s3 * kThird;
  const long double b3 = b2 + s5 * kFifth;
  const long double b4 = b3 + s7 * kSeventh;
  const double sums[5] = {0.0, static_cast<double>(s1), static_cast<double>(0.75L * b2),
                          static_cast<double>(kWeight3 * b3), static_cast<double>(kWeight4 * b4)};
  double s = sums[mix.first];
  if (mix.blend) {
    s = static_cast<double>(mix.wFirst * static_cast<long double>(sums[mix.first]) +
                            mix.wSecond * static_cast<long double>(sums[mix.first - 1]));
  }
  return ToSample(a * static_cast<long double>(s));
}

}  // namespace lfgen::synth
