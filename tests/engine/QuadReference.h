// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds' definitions evaluated in quadruple precision (libquadmath,
// 113-bit significand), for the exact tests: the time base as the kinds form
// it, a sine of a whole frequency, the band-limited harmonic sums and their
// peaks.
#pragma once

#include <quadmath.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/engine/EngineFixture.h"

namespace quadref {

using TQuad = __float128;

inline const TQuad kPiQ = acosq(-1);

inline TQuad FracQ(TQuad x) {
  return x - floorq(x);
}

// The time of sample k from running time t0 at `rate` frames a second, as
// every kind forms it block by block: a block starts at the previous start
// plus 8192 / R, sample i of it at its start plus i / R, each kept as a
// double.
inline double TimeOf(double t0, int k, int32_t rate = 48000) {
  const long double r = rate;
  auto step = [r](double t, int i) {
    return static_cast<double>(static_cast<long double>(t) + static_cast<long double>(i) / r);
  };
  for (; k >= kBlock; k -= kBlock) t0 = step(t0, kBlock);
  return step(t0, k);
}

// sin(2 pi f t), the phase's fraction of a turn taken exactly (f t has at
// most 68 significant bits).
inline TQuad SinQ(int64_t f, double t) {
  return sinq(2 * kPiQ * FracQ(static_cast<TQuad>(f) * static_cast<TQuad>(t)));
}

// Harmonics below half the rate: the triangle's odd ones, the sawtooth's all.
inline std::vector<int64_t> Harmonics(bool triangle, int32_t frequency, int32_t rate = 48000) {
  std::vector<int64_t> k;
  if (frequency == 0) return k;
  for (int64_t h = 1; 2 * h * std::abs(frequency) < rate; h += triangle ? 2 : 1) k.push_back(h);
  return k;
}

inline TQuad SumQ(bool triangle, const std::vector<int64_t>& harmonics, TQuad turns) {
  TQuad s = 0;
  for (size_t j = 0; j < harmonics.size(); ++j) {
    const TQuad k = harmonics[j];
    const TQuad sign = j % 2 == 0 ? 1 : -1;
    s += sign * sinq(2 * kPiQ * FracQ(k * turns)) / (triangle ? k * k : k);
  }
  return s;
}

// The sum's peak. The triangle's: the sum of its coefficients' magnitudes,
// which it reaches at a quarter turn and cannot pass. The sawtooth's found by
// looking, not by formula: the largest value on a grid of 2 points per period
// of the highest harmonic (over the half period up to the jump; with many
// harmonics over its last 40 periods of the highest one, where the overshoot
// is), then narrowed down by golden sections around the best point.
inline TQuad PeakQ(bool triangle, const std::vector<int64_t>& harmonics) {
  if (triangle) {
    TQuad sum = 0;
    for (int64_t k : harmonics) sum += TQuad(1) / (TQuad(k) * k);
    return sum;
  }
  const int top = static_cast<int>(harmonics.back());
  const int points = 2 * std::min(top, 40) + 16;
  const TQuad from = top > 40 ? TQuad(1) / 2 - TQuad(40) / (2 * top) : 0;
  const TQuad step = (TQuad(1) / 2 - from) / points;
  int best = 0;
  TQuad bestValue = -1;
  for (int i = 0; i <= points; ++i) {
    const TQuad v = SumQ(triangle, harmonics, from + i * step);
    if (v > bestValue) {
      bestValue = v;
      best = i;
    }
  }
  TQuad lo = from + std::max(best - 1, 0) * step;
  TQuad hi = from + std::min(best + 1, points) * step;
  const TQuad ratio = (sqrtq(5) - 1) / 2;
  for (int i = 0; i < 60; ++i) {
    const TQuad a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
    if (SumQ(triangle, harmonics, a) < SumQ(triangle, harmonics, b)) {
      lo = a;
    } else {
      hi = b;
    }
  }
  return std::max(bestValue, SumQ(triangle, harmonics, (lo + hi) / 2));
}

// The kinds made as exact values (logarithmic sweep, triangle, sawtooth,
// twin tones) at a peak of 1; 0 for every other kind. A sweep end at or below
// 0 Hz is 1 Hz.
class TExactKindQ {
 public:
  TExactKindQ(int32_t kind, int32_t frequency, int32_t fn, int32_t fw, double period,
              int32_t rate = 48000)
      : kind_(kind), frequency_(frequency), fn_(fn), fw_(fw), period_(period) {
    if (kind == skTriangle || kind == skSawtooth) {
      harmonics_ = Harmonics(kind == skTriangle, frequency, rate);
      peak_ = harmonics_.empty() ? 1 : PeakQ(kind == skTriangle, harmonics_);
    }
  }

  TQuad Value(double t) const {
    switch (kind_) {
      case skLogSweep: {
        const TQuad f1 = fn_ > 0 ? fn_ : 1, f2 = fw_ > 0 ? fw_ : 1, p0 = period_;
        const TQuad p = fmodq(static_cast<TQuad>(t), p0) / p0;
        if (f1 == f2) return sinq(2 * kPiQ * f1 * p * p0);
        const TQuad l = logq(f2 / f1);
        return sinq(2 * kPiQ * f1 * p0 / l * expm1q(p * l));
      }
      case skTriangle:
      case skSawtooth: {
        const TQuad turns = FracQ(static_cast<TQuad>(frequency_) * static_cast<TQuad>(t));
        return SumQ(kind_ == skTriangle, harmonics_, turns) / peak_;
      }
      case skTwinSmpte:
        return (TQuad(4) / 5) * SinQ(60, t) + (TQuad(1) / 5) * SinQ(7000, t);
      case skTwinCcif:
        return (TQuad(1) / 2) * SinQ(19000, t) + (TQuad(1) / 2) * SinQ(20000, t);
      default:
        return 0;
    }
  }

 private:
  int32_t kind_, frequency_, fn_, fw_;
  double period_;
  std::vector<int64_t> harmonics_;
  TQuad peak_ = 1;
};

}  // namespace quadref
