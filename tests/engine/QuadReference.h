// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds' definitions evaluated in quadruple precision (libquadmath,
// 113-bit significand), for the exact tests: time counted in whole frames,
// a sine of a whole frequency, the band-limited harmonic sums and their
// peaks.
#pragma once

#include <quadmath.h>

#include <algorithm>
#include <cmath>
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

// The frame of sample k of a render from running time t0 at `rate` frames a
// second: the frame nearest to t0, then one frame a sample. Its time is
// exactly frame / rate.
inline int64_t FrameOf(double t0, int k, int32_t rate = 48000) {
  return static_cast<int64_t>(std::nearbyint(static_cast<long double>(t0) * rate)) + k;
}

// The phase of f Hz at a frame, in turns: (frame f mod R) / R, from whole
// numbers.
inline TQuad TurnsQ(int64_t f, int64_t frame, int32_t rate) {
  __extension__ __int128 residue = static_cast<__int128>(frame) * f % rate;
  if (residue < 0) residue += rate;
  return static_cast<TQuad>(static_cast<int64_t>(residue)) / rate;
}

// sin(2 pi f t) at t = frame / R.
inline TQuad SinQ(int64_t f, int64_t frame, int32_t rate) {
  return sinq(2 * kPiQ * TurnsQ(f, frame, rate));
}

// A sweep period as whole frames, and the frame's place in it.
inline int64_t PeriodFramesQ(double period, int32_t rate) {
  return static_cast<int64_t>(std::nearbyint(static_cast<long double>(period) * rate));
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
// twin tones) at a peak of 1 at a frame; 0 for every other kind. A sweep end
// at or below 0 Hz is 1 Hz.
class TExactKindQ {
 public:
  TExactKindQ(int32_t kind, int32_t frequency, int32_t fn, int32_t fw, double period,
              int32_t rate = 48000)
      : kind_(kind), frequency_(frequency), fn_(fn), fw_(fw), period_(period), rate_(rate) {
    if (kind == skTriangle || kind == skSawtooth) {
      harmonics_ = Harmonics(kind == skTriangle, frequency, rate);
      peak_ = harmonics_.empty() ? 1 : PeakQ(kind == skTriangle, harmonics_);
    }
  }

  TQuad Value(int64_t frame) const {
    switch (kind_) {
      case skLogSweep: {
        // The period is whole frames; tau = m / R since its start.
        const int64_t length = PeriodFramesQ(period_, rate_);
        const int64_t m = frame % length;
        const TQuad f1 = fn_ > 0 ? fn_ : 1, f2 = fw_ > 0 ? fw_ : 1;
        const TQuad p0 = TQuad(length) / rate_, p = TQuad(m) / length;
        if (f1 == f2) return SinQ(static_cast<int64_t>(f1), m, rate_);
        const TQuad l = logq(f2 / f1);
        return sinq(2 * kPiQ * f1 * p0 / l * expm1q(p * l));
      }
      case skTriangle:
      case skSawtooth:
        return SumQ(kind_ == skTriangle, harmonics_, TurnsQ(frequency_, frame, rate_)) / peak_;
      case skTwinSmpte:
        return (TQuad(4) / 5) * SinQ(60, frame, rate_) + (TQuad(1) / 5) * SinQ(7000, frame, rate_);
      case skTwinCcif:
        return (TQuad(1) / 2) * SinQ(19000, frame, rate_) +
               (TQuad(1) / 2) * SinQ(20000, frame, rate_);
      default:
        return 0;
    }
  }

 private:
  int32_t kind_, frequency_, fn_, fw_;
  double period_;
  int32_t rate_;
  std::vector<int64_t> harmonics_;
  TQuad peak_ = 1;
};

}  // namespace quadref
