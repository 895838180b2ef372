// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ExactKinds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/FastSine.h"
#include "engine/FastSynth.h"
#include "engine/SampleFormat.h"
#include "engine/SynthCommon_p.h"

namespace lfgen {

namespace {

using namespace lfgen::synth;

__extension__ typedef __int128 TInt128;
using fast_sine_detail::TUInt128;

constexpr double kUnit = 0x1p-53;  // a double's unit roundoff
// One 2^-64 turn in radians, extended.
constexpr long double kTurnExt = kTwoPi * 0x1p-64L;

// Samples per run of the fast loops.
constexpr int32_t kRun = 256;

// ---- Phases -----------------------------------------------------------------

// sin of a phase given in 2^-64 turns, extended: the turn taken as a signed
// fraction in [-1/2, 1/2), so the argument stays within [-pi, pi).
long double SinTurns(uint64_t turns) noexcept {
  return sinl(static_cast<long double>(static_cast<int64_t>(turns)) * kTurnExt);
}

double FastCosTurns(uint64_t turns) noexcept {
  return FastSinTurns(turns + (1ULL << 62));
}

// ---- Twin tones -------------------------------------------------------------

struct TTwin {
  int32_t f1, f2;
  long double a1, a2;
};

constexpr TTwin kSmpte = {60, 7000, 0.8L, 0.2L};
constexpr TTwin kCcif = {19000, 20000, 0.5L, 0.5L};

template <class Q>
uint64_t TwinBlock(const Q& q, int32_t count, const TExactBlock& b, const TTwin& twin, bool fast) {
  const long double a = b.amplitude;
  uint64_t recomputed = 0;
  // Each sine within kFastSineError, the weights (summing to 1) and the sums
  // within a few roundings: |A| (e + 6 u) in all (a peak that is not a whole
  // number one u more, within the factor 2 of the margin).
  const double bound = std::fabs(static_cast<double>(b.amplitude)) * (kFastSineError + 6 * kUnit);
  const double margin = 2 * bound;
  const auto ad = static_cast<double>(b.amplitude);
  const double w1 = static_cast<double>(twin.a1), w2 = static_cast<double>(twin.a2);
  TTurnStepper first(twin.f1, b.frames, b.rate), second(twin.f2, b.frames, b.rate);
  for (int32_t k = 0; k < count; ++k, first.Next(), second.Next()) {
    if (fast) {
      const double x = ad * (w1 * FastSinTurns(first.turns) + w2 * FastSinTurns(second.turns));
      if (q.Fast(k, x, margin)) continue;
      ++recomputed;
    }
    q.Exact(k, a * (twin.a1 * SinTurnsExt(first.turns, first.rest, b.rate) +
                    twin.a2 * SinTurnsExt(second.turns, second.rest, b.rate)));
  }
  return recomputed;
}

// ---- Harmonic sums: triangle and sawtooth ----------------------------------
//
// Triangle: sum over odd k of (-1)^((k-1)/2) sin(k w t) / k^2; sawtooth: sum
// over n of (-1)^(n+1) sin(n w t) / n; each over every harmonic below half the
// sample rate. Term j (j = 0, 1, ...) is c_j sin((j m + 1) w t) with m = 2,
// c_j = (-1)^j / (2j+1)^2 for the triangle and m = 1, c_j = (-1)^j / (j+1)
// for the sawtooth: that is Im(z (-z^m)^j), z = e^(i w t).

bool IsTriangle(TSignalKind kind) noexcept {
  return kind == skTriangle;
}

// 1/k for the coefficients, made once before any thread runs.
constexpr int32_t kReciprocals = 1 << 15;
struct TReciprocals {
  double value[kReciprocals];
  TReciprocals() {
    value[0] = 0.0;
    for (int32_t k = 1; k < kReciprocals; ++k) value[k] = 1.0 / k;
  }
};
const TReciprocals reciprocals;

inline double Reciprocal(int64_t k) noexcept {
  return k < kReciprocals ? reciprocals.value[k] : 1.0 / static_cast<double>(k);
}

// Harmonic number of term j and its coefficient's magnitude, extended.
inline int64_t HarmonicOf(bool triangle, int64_t j) noexcept {
  return triangle ? 2 * j + 1 : j + 1;
}
inline long double MagnitudeExt(bool triangle, int64_t k) noexcept {
  const long double kk = static_cast<long double>(k);
  return triangle ? 1.0L / (kk * kk) : 1.0L / kk;
}

// The number of terms: harmonics k with k |f| below half the rate.
int32_t TermCount(bool triangle, int32_t frequency, double rate) noexcept {
  if (frequency == 0 || !(rate > 0.0)) return 0;
  const long double half = 0.5L * rate;
  const long double f = std::fabs(static_cast<long double>(frequency));
  auto top = static_cast<int64_t>(std::floor(half / f));
  while (top > 0 && static_cast<long double>(top) * f >= half) --top;
  if (top <= 0) return 0;
  return static_cast<int32_t>(triangle ? (top + 1) / 2 : top);
}

// The exact sum at a phase, smallest terms first.
long double ExactSum(bool triangle, int32_t terms, uint64_t turns) noexcept {
  long double s = 0.0L;
  for (int64_t j = terms - 1; j >= 0; --j) {
    const int64_t k = HarmonicOf(triangle, j);
    const long double c = (j % 2 == 0 ? 1.0L : -1.0L) * MagnitudeExt(triangle, k);
    s += c * SinTurns(static_cast<uint64_t>(k) * turns);
  }
  return s;
}

// The figures of a sum for one frequency and rate: its number of terms, the
// factor that makes its peak 1, and the error bounds of the fast sum.
void WorkOutSum(bool triangle, int32_t frequency, double rate, TChannelMemory::TSum& sum) {
  sum.valid = true;
  sum.frequency = frequency;
  sum.rate = rate;
  sum.harmonics = TermCount(triangle, frequency, rate);
  const int32_t n = sum.harmonics;
  sum.unit_scale = 0.0L;
  sum.direct_error = 0.0;
  sum.exact_error = 0.0;
  if (n == 0) return;
  // The peak. Triangle: at a quarter turn every term is +1/k^2, the most the
  // sum can reach. Sawtooth: sum sin(n y) / n, y = pi - w t, is greatest at
  // y = pi / (N + 1), its first turning point.
  long double peak = 0.0L;
  for (int64_t j = n - 1; j >= 0; --j) {
    const int64_t k = HarmonicOf(triangle, j);
    if (triangle) {
      peak += MagnitudeExt(true, k);
    } else {
      const long double y = kTwoPi * 0.5L * (static_cast<long double>(k) / (n + 1));
      peak += sinl(y) / static_cast<long double>(k);
    }
  }
  sum.unit_scale = 1.0L / peak;
  // Bounds on the sum itself (before the scale):
  //   the exact sum's own error: n terms of extended precision, n 2^-60 of
  //   the sum of magnitudes;
  //   the direct fast sum: z and w each within sqrt(2) e of e^(i w t) and
  //   -e^(i m w t) (e = kFastSineError per part); each complex product adds
  //   at most 3 u, so term j's rotation is within (j + 1)(sqrt(2) e + 3 u),
  //   times a growth factor below 1.001; each coefficient within 3 u (a
  //   reciprocal, squared for the triangle), its product u, the running sum
  //   n u of the sum of magnitudes.
  long double magnitudes = 0.0L, weighted = 0.0L;
  for (int64_t j = 0; j < n; ++j) {
    const long double c = MagnitudeExt(triangle, HarmonicOf(triangle, j));
    magnitudes += c;
    weighted += c * static_cast<long double>(j + 1);
  }
  const long double rotation = std::sqrt(2.0L) * kFastSineError + 3 * kUnit;
  sum.exact_error = static_cast<double>(magnitudes * n * 0x1p-60L);
  sum.direct_error =
      static_cast<double>(weighted * rotation * 1.001L + magnitudes * (4 + n) * kUnit) +
      sum.exact_error;
}

// The fast sum for a group of lanes at once: lane i of every vector is one
// sample. Per term: acc += c Im(q), q *= w.
typedef double TLanes __attribute__((vector_size(4 * sizeof(double))));
constexpr int kLanes = 4;

void DirectSums(bool triangle, int32_t terms, const uint64_t* turns, double* sums) {
  TLanes qr, qi, wr, wi;
  for (int i = 0; i < kLanes; ++i) {
    qr[i] = FastCosTurns(turns[i]);
    qi[i] = FastSinTurns(turns[i]);
    // -z^m: m turns plus half a turn.
    const uint64_t w = turns[i] * (triangle ? 2u : 1u) + (1ULL << 63);
    wr[i] = FastCosTurns(w);
    wi[i] = FastSinTurns(w);
  }
  TLanes acc = {0.0, 0.0, 0.0, 0.0};
  for (int64_t j = 0; j < terms; ++j) {
    const double r = Reciprocal(HarmonicOf(triangle, j));
    const double c = triangle ? r * r : r;
    acc += c * qi;
    const TLanes tr = qr * wr - qi * wi;
    qi = qr * wi + qi * wr;
    qr = tr;
  }
  for (int i = 0; i < kLanes; ++i) sums[i] = acc[i];
}

// Far from the waveform's corners, a sum of many harmonics is the ideal wave
// less its missing harmonics, and those are summed by parts (Abel): with
// x = w t,
//   sawtooth: S = x/2 + Im[(-1)^(N+1) e^(i(N+1/2)x) / (2 cos(x/2))
//                  sum_m v_m (e^(ix/2) / (2 cos(x/2)))^m],
//             v_m = m! / ((N+1)(N+2)...(N+1+m)),
//             remainder after M terms at most (M-1)! / rho^M,
//             rho = (N+1) 2 |cos(x/2)| (the jump at x = pi is where rho is 0);
//   triangle: S = (pi/4) tri(x) - Im[(-1)^J e^(2iJx) / (2 cos x)
//                  sum_m w_m (e^(ix) / cos x)^m],
//             w_m = m! sum_r 1/(2J+2r+1) / prod_i (2J+2i+1), r, i = 0..m,
//             (the m-th difference of 1/(2j+1)^2 at j = J, free of
//             cancellation), remainder at most
//             (M-1)! (M+1) / (2 (2J+1)) / rho^M, rho = (2J+1) |cos x|
//             (the corners at x = +-pi/2 are where rho is 0).
// A sample with rho below kFarRho is summed directly.
constexpr int kTailTerms = 12;
constexpr double kFarRho = 64.0;

// The sum and a bound on its error, or false where the sample is too near a
// corner.
bool TailSum(bool triangle, int32_t terms, uint64_t turns, double& sum, double& error) {
  const auto s = static_cast<int64_t>(turns);  // x = 2 pi s / 2^64, in [-pi, pi)
  const double e = kFastSineError;
  // The angle of the series' ratio: x/2 (sawtooth) or x (triangle).
  const uint64_t angle = triangle ? turns : static_cast<uint64_t>(s >> 1);
  const double c = FastCosTurns(angle);
  const double count = triangle ? 2.0 * terms + 1 : terms + 1.0;  // 2J+1 or N+1
  const double rho = count * (triangle ? std::fabs(c) : 2 * c);
  if (!(rho >= kFarRho)) return false;
  // The leading phase: (2J)x or (N + 1/2)x, exactly in turns.
  // (N + 1/2) x from the signed turn, so that half of an odd multiple of a
  // negative turn stays right.
  const uint64_t leadTurns =
      triangle ? 2 * static_cast<uint64_t>(terms) * turns
               : static_cast<uint64_t>((static_cast<TInt128>(2 * int64_t{terms} + 1) * s) >> 1);
  const double divisor = triangle ? c : 2 * c;
  const double rr = FastCosTurns(angle) / divisor, ri = FastSinTurns(angle) / divisor;
  // The series by Horner, its coefficients from the largest index down.
  double coefficient[kTailTerms];
  if (triangle) {
    double product = 1.0, harmonic = 0.0, factorial = 1.0;
    for (int m = 0; m < kTailTerms; ++m) {
      const double odd = 2.0 * terms + 2 * m + 1;
      product *= odd;
      harmonic += 1.0 / odd;
      if (m > 0) factorial *= m;
      coefficient[m] = factorial * harmonic / product;
    }
  } else {
    double v = 1.0 / (terms + 1.0);
    for (int m = 0; m < kTailTerms; ++m) {
      coefficient[m] = v;
      v *= (m + 1.0) / (terms + 2.0 + m);
    }
  }
  double pr = 0.0, pi = 0.0, magnitude = 0.0;
  const double ratio = std::sqrt(rr * rr + ri * ri);
  double power = 1.0;
  for (int m = kTailTerms - 1; m >= 0; --m) {
    const double tr = pr * rr - pi * ri + coefficient[m];
    pi = pr * ri + pi * rr;
    pr = tr;
  }
  for (int m = 0; m < kTailTerms; ++m) {
    magnitude += coefficient[m] * power;
    power *= ratio;
  }
  // Times e^(i lead) / (2 cos) and the sign (-1)^(N+1) or (-1)^J.
  const double lr = FastCosTurns(leadTurns), li = FastSinTurns(leadTurns);
  const bool negative = triangle ? (terms % 2 != 0) : (terms % 2 == 0);
  const double front = (negative ? -0.5 : 0.5) / c;
  const double tail = front * (lr * pi + li * pr);
  // The ideal wave at x.
  const double x = static_cast<double>(s) * fast_sine_detail::kTurnUnit;
  double ideal;
  if (triangle) {
    const double quarter = 0.25 * M_PI;
    ideal = s >= (int64_t{1} << 62)   ? quarter * (M_PI - x)
            : s < -(int64_t{1} << 62) ? quarter * (-M_PI - x)
                                      : quarter * x;
    sum = ideal - tail;
  } else {
    ideal = 0.5 * x;
    sum = ideal + tail;
  }
  // Error: the cosine within e, so 1/cos within e / |c| relative; the ratio
  // within that plus 2 e and 2 u; Horner's M steps each m times the ratio's
  // error and 4 u; the front and the product 3 e and 4 u more; the
  // remainder; the ideal wave within 4 u (x from its turn, pi, the product)
  // and the last sum u; all twice over, for what the count leaves out.
  const double relative = e / std::fabs(c) + 2 * e + 2 * kUnit;
  const double series = std::fabs(front) * magnitude *
                        ((kTailTerms + 2) * relative + (4 * kTailTerms + 8) * kUnit + 3 * e);
  double remainder = 1.0;  // (M-1)! / rho^M, times (M+1) / (2 (2J+1)) for the triangle
  for (int m = 1; m < kTailTerms; ++m) remainder *= m / rho;
  remainder /= rho;
  if (triangle) remainder *= (kTailTerms + 1) / (2 * count);
  error = 2 * (series + remainder + 4 * kUnit * std::fabs(ideal) + kUnit * std::fabs(sum));
  return true;
}

template <class Q>
uint64_t SumBlock(const Q& q, int32_t count, const TExactBlock& b, TChannelMemory& memory,
                  bool fast) {
  const bool triangle = IsTriangle(b.kind);
  TChannelMemory::TSum& sum = memory.sum;
  const auto rate = static_cast<double>(b.rate);
  TTurnStepper phase(b.frequency, b.frames, b.rate);
  if (!sum.valid || sum.frequency != b.frequency || sum.rate != rate) {
    WorkOutSum(triangle, b.frequency, rate, sum);
  }
  const int32_t terms = sum.harmonics;
  const long double scale = b.amplitude * sum.unit_scale;
  const double scaleD = static_cast<double>(scale);
  const double scaleMagnitude = std::fabs(scaleD) * (1 + 4 * kUnit);
  uint64_t recomputed = 0;
  uint64_t turns[kRun];
  double sums[kRun], errors[kRun];
  for (int32_t base = 0; base < count; base += kRun) {
    const int32_t n = count - base < kRun ? count - base : kRun;
    for (int32_t i = 0; i < n; ++i) {
      turns[i] = phase.turns;
      phase.Next();
    }
    if (fast) {
      for (int32_t i = n; i % kLanes != 0; ++i) turns[i] = 0;  // whole groups of lanes
      for (int32_t i = 0; i < n; i += kLanes) {
        bool far = true;
        for (int l = 0; l < kLanes && far; ++l) {
          far = TailSum(triangle, terms, turns[i + l], sums[i + l], errors[i + l]);
          errors[i + l] += sum.exact_error;
        }
        if (far) continue;
        DirectSums(triangle, terms, turns + i, sums + i);
        for (int l = 0; l < kLanes; ++l) errors[i + l] = sum.direct_error;
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      const int32_t k = base + i;
      if (fast) {
        // The scale within u, the product u.
        const double x = scaleD * sums[i];
        const double bound = scaleMagnitude * errors[i] + 2 * kUnit * std::fabs(x);
        if (q.Fast(k, x, 2 * bound)) continue;
        ++recomputed;
      }
      q.Exact(k, scale * ExactSum(triangle, terms, turns[i]));
    }
  }
  return recomputed;
}

// ---- Logarithmic sweep ------------------------------------------------------
//
// A period of N whole frames, m = n mod N the frame in it, p = m / N, L =
// ln(f2 / f1), P = N / R, phase = 2 pi f1 P / L (e^(p L) - 1), x = A
// sin(phase); for f1 = f2 the limit 2 pi f1 m / R.

struct TLogSweep {
  long double f1, f2, frames, rate, l, c;
  bool flat;  // f1 = f2
  TLogSweep(int32_t fn, int32_t fw, uint64_t periodFrames, uint64_t r)
      : f1(LogSweepFrequency(fn)),
        f2(LogSweepFrequency(fw)),
        frames(static_cast<long double>(periodFrames)),
        rate(static_cast<long double>(r)),
        l(0),
        c(0),
        flat(f1 == f2) {
    if (!flat) {
      l = std::log(f2 / f1);
      c = kTwoPi * f1 * (frames / rate) / l;
    }
  }
  // The instantaneous frequency over f1 at frame m of the period: e^(p L).
  long double Growth(uint64_t m) const noexcept {
    return flat ? 1.0L : std::exp(static_cast<long double>(m) / frames * l);
  }
  // The phase at frame m of the period, in extended precision throughout.
  long double Phase(uint64_t m) const noexcept {
    if (flat) return kTwoPi * f1 * (static_cast<long double>(m) / rate);
    return c * std::expm1(static_cast<long double>(m) / frames * l);
  }
};

template <class Q>
uint64_t LogSweepBlock(const Q& q, int32_t count, const TExactBlock& b, bool fast) {
  const uint64_t length = PeriodFrames(b.period, static_cast<int64_t>(b.rate));
  const TLogSweep sweep(b.fn, b.fw, length, b.rate);
  const long double a = b.amplitude;
  const auto ad = static_cast<double>(b.amplitude);
  // e^(L / N): the growth from one frame to the next.
  const long double factor = sweep.flat ? 1.0L : std::exp(sweep.l / sweep.frames);
  uint64_t recomputed = 0;
  uint64_t frames[kRun];
  long double phases[kRun];
  double sines[kRun];
  bool taken[kRun];
  uint64_t m = b.frames % length;
  for (int32_t base = 0; base < count; base += kRun) {
    const int32_t n = count - base < kRun ? count - base : kRun;
    for (int32_t i = 0; i < n; ++i) {
      frames[i] = m;
      if (++m == length) m = 0;
    }
    double margin = 1.0;  // more than any rounding can take: the fast values unused
    if (fast) {
      // The fast phases: e^(p L) carried on by its one-frame factor, anchored
      // afresh at the run's start and at every new period. Each step adds at
      // most 3 units of the extended precision (2^-63) to the exponential's
      // relative error (the factor's own error, within 2 units, and the
      // product's rounding), the anchor 2 + |L| (expl and its argument's
      // rounding times L); the phase's own roundings and the exact path's
      // (expm1l and its argument's rounding times L) 12 + |L|.
      long double g = sweep.Growth(frames[0]);
      int32_t steps = 0, mostSteps = 0;
      long double largest = 0.0L;
      for (int32_t i = 0; i < n; ++i) {
        if (i > 0) {
          if (frames[i] == 0) {
            g = 1.0L;
            steps = 0;
          } else {
            g *= factor;
            ++steps;
          }
        }
        if (steps > mostSteps) mostSteps = steps;
        phases[i] = sweep.flat ? sweep.Phase(frames[i]) : sweep.c * (g - 1.0L);
        const long double size =
            sweep.flat ? std::fabs(phases[i]) : std::fabs(sweep.c) * (g + 1.0L);
        if (size > largest) largest = size;
        taken[i] = FastSinExt(phases[i], sines[i]);
      }
      const long double phaseError =
          largest * (static_cast<long double>(mostSteps) * 3 + 14 + 2 * std::fabs(sweep.l)) *
          0x1p-63L;
      const double bound =
          std::fabs(ad) * (kFastSineError + 2 * kUnit + static_cast<double>(phaseError));
      margin = 2 * bound;
    }
    for (int32_t i = 0; i < n; ++i) {
      const int32_t k = base + i;
      if (0.5 - margin > 0.0) {
        if (taken[i] && q.Fast(k, ad * sines[i], margin)) continue;
        ++recomputed;
      }
      q.Exact(k, a * sinl(sweep.Phase(frames[i])));
    }
  }
  return recomputed;
}

}  // namespace

bool IsExactKind(TSignalKind kind) noexcept {
  return kind == skLogSweep || kind == skTriangle || kind == skSawtooth || kind == skTwinSmpte ||
         kind == skTwinCcif;
}

int32_t LogSweepFrequency(int32_t hz) noexcept {
  return hz > 0 ? hz : 1;
}

uint64_t TurnsOf(int32_t frequency, double t) noexcept {
  if (frequency == 0 || !(t > 0.0) || !std::isfinite(t)) return 0;
  int e = 0;
  const double m = std::frexp(t, &e);  // t = m 2^e, 1/2 <= m < 1
  const auto mantissa = static_cast<int64_t>(std::ldexp(m, 53));
  // f t 2^64 = f mantissa 2^shift, at most 68 bits before the shift.
  const TInt128 product = static_cast<TInt128>(frequency) * mantissa;
  const int shift = e - 53 + 64;
  if (shift >= 128) return 0;
  if (shift >= 0) return static_cast<uint64_t>(static_cast<TUInt128>(product) << shift);
  if (shift <= -127) return product < 0 ? std::numeric_limits<uint64_t>::max() : 0;
  return static_cast<uint64_t>(product >> -shift);  // floor, also below 0
}

template <class Q>
void ExactKindLoop(const Q& q, int32_t count, const TExactBlock& block, TChannelMemory& memory,
                   bool fast) {
  uint64_t recomputed = 0;
  // Without a sample rate (before the output thread has set one) there is
  // no time: silence.
  switch (block.rate > 0 ? block.kind : skSilence) {
    case skLogSweep:
      recomputed = LogSweepBlock(q, count, block, fast);
      break;
    case skTriangle:
    case skSawtooth:
      recomputed = SumBlock(q, count, block, memory, fast);
      break;
    case skTwinSmpte:
      recomputed = TwinBlock(q, count, block, kSmpte, fast);
      break;
    case skTwinCcif:
      recomputed = TwinBlock(q, count, block, kCcif, fast);
      break;
    default:
      for (int32_t k = 0; k < count; ++k) q.Exact(k, 0.0L);
      return;
  }
  if (fast) CountFast(count, recomputed);
}

#define LFGEN_EXACT_LOOPS(Q) \
  template void ExactKindLoop<Q>(const Q&, int32_t, const TExactBlock&, TChannelMemory&, bool);
LFGEN_FOR_EACH_QUANTIZER(LFGEN_EXACT_LOOPS)

void ExactKindBlock(int16_t* output, int32_t count, const TExactBlock& block,
                    TChannelMemory& memory, bool fast) {
  ExactKindLoop(TQuantize16{output}, count, block, memory, fast);
}

int32_t HighestFixedTone(TSignalKind kind) noexcept {
  const TTwin* twin = kind == skTwinSmpte ? &kSmpte : kind == skTwinCcif ? &kCcif : nullptr;
  return twin == nullptr ? 0 : std::max(twin->f1, twin->f2);
}

std::vector<float> LogSweepInverseFilter(int32_t fn, int32_t fw, double period, double rate) {
  const auto r = static_cast<uint64_t>(std::nearbyint(rate));
  const uint64_t length = PeriodFrames(period, static_cast<int64_t>(r));
  const TLogSweep sweep(fn, fw, length, r);
  std::vector<long double> weighted(length);
  long double energy = 0.0L;
  for (uint64_t m = 0; m < length; ++m) {
    const long double x = sinl(sweep.Phase(m));
    // The instantaneous frequency over f1: e^(p L).
    const long double weight = sweep.Growth(m);
    weighted[m] = x * weight;
    energy += x * x * weight;
  }
  std::vector<float> inverse(length);
  for (uint64_t m = 0; m < length; ++m) {
    inverse[length - 1 - m] = static_cast<float>(weighted[m] / energy);
  }
  return inverse;
}

}  // namespace lfgen
