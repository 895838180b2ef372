// SPDX-License-Identifier: GPL-3.0-or-later
// What the plain and the fast synthesis loops share: the sine, constants, the
// time base, the sine arguments, the sweep's phase and the square wave's band
// table (the rounding is Rounding.h's). Both loops must form these values with the very same
// operations, so they live in one place; the plain loops (PlainSynth_p.h) and
// the fast ones (FastSynth.h) both stand on this header and on nothing else of
// each other's.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/Rounding.h"

namespace lfgen::synth {

// The sine of every kind, in extended precision. Kept behind this one function
// so that a faster routine of the same accuracy can take its place.
long double SineExt(long double x) noexcept;

constexpr long double kTwoPi = 6.283185307179586477L;
// The square wave's partial sums: S1 = s1, S2 = 0.75 (s1 + s3/3),
// S3 = 0.6522 (s1 + s3/3 + s5/5), S4 = 0.5966 (... + s7/7).
constexpr long double kThird = 1.0L / 3.0L;
constexpr long double kFifth = 0.2L;
constexpr long double kSeventh = 1.0L / 7.0L;
constexpr long double kWeight2 = 0.75L;
constexpr long double kWeight3 = 0.6522L;
constexpr long double kWeight4 = 0.5966L;

// The same constants as doubles, for the fast sums: each the nearest double
// to the value itself (checked, so that rounding twice changes nothing).
constexpr double kThirdD = static_cast<double>(kThird);
constexpr double kFifthD = static_cast<double>(kFifth);
constexpr double kSeventhD = static_cast<double>(kSeventh);
constexpr double kWeight2D = static_cast<double>(kWeight2);
constexpr double kWeight3D = static_cast<double>(kWeight3);
constexpr double kWeight4D = static_cast<double>(kWeight4);
static_assert(kThirdD == 1.0 / 3.0 && kFifthD == 0.2 && kSeventhD == 1.0 / 7.0);
static_assert(kWeight2D == 0.75 && kWeight3D == 0.6522 && kWeight4D == 0.5966);

// Time of sample k of a block that starts at t0: formed in extended precision,
// kept as a double.
inline double SampleTime(long double t0, int32_t k, long double rate) noexcept {
  return static_cast<double>(t0 + static_cast<long double>(k) / rate);
}

inline long double Frac(long double q) noexcept {
  return q - std::trunc(q);
}

// Angular frequency of a sine or square of `frequency` Hz, kept as a double.
inline double Omega(int32_t frequency) noexcept {
  return static_cast<double>(kTwoPi * static_cast<long double>(frequency));
}

// The angular frequencies of a square wave's harmonics 1, 3, 5 and 7, and how
// many of them play: those below half the sample rate (at 48000 Hz the band
// table keeps every harmonic it takes below 24000 Hz, so all four).
struct THarmonics {
  long double w1, w3, w5, w7;
  int kept = 4;
};

inline THarmonics HarmonicsOf(int32_t frequency, long double rate) noexcept {
  const long double w1 = Omega(frequency);
  const long double f = std::fabs(static_cast<long double>(frequency));
  int kept = 0;
  for (int h = 1; h <= 7 && h * f < 0.5L * rate; h += 2) ++kept;
  return {w1, 3.0L * w1, 5.0L * w1, 7.0L * w1, kept};
}

// A sine's argument at time t, in extended precision.
inline long double SineArgument(double omega, double t) noexcept {
  return static_cast<long double>(omega) * t;
}

// The sweep's sine argument at time t: 2 pi (Fn + p (Fw - Fn) / 2) p T, p the
// part of the period T gone, so that the frequency runs from Fn to Fw over
// each period.
inline long double SweepPhase(double t, long double start, long double span,
                              long double period) noexcept {
  const long double p = Frac(static_cast<long double>(t) / period);
  const double fm = static_cast<double>(start + (p * 0.5L) * span);
  const double omegaM = static_cast<double>(kTwoPi * static_cast<long double>(fm));
  return p * (static_cast<long double>(omegaM) * period);
}

// The sweep's span Fw - Fn, taken in 64 bits: the difference of two extreme
// 32-bit values does not fit in 32.
inline long double SweepSpan(int32_t fn, int32_t fw) noexcept {
  return static_cast<long double>(static_cast<int64_t>(fw) - fn);
}

// ---- Time counted in frames --------------------------------------------------
//
// Beyond the 16-bit stream at 48000 Hz of the window's kinds, a kind takes the
// time of frame n as exactly n / R (R a whole rate), and every phase as an
// exact fraction of a turn: for a whole frequency f, (n f mod R) / R.

__extension__ typedef unsigned __int128 TUInt128;
__extension__ typedef __int128 TInt128;

// The frame nearest to time t at rate R (t >= 0; beyond 2^62 frames, which
// no render reaches, it stops there).
inline uint64_t FramesOfTime(double t, int64_t rate) noexcept {
  const long double n = std::nearbyint(static_cast<long double>(t) * rate);
  if (!(n > 0.0L)) return 0;
  return n < 0x1p62L ? static_cast<uint64_t>(n) : (1ULL << 62);
}

// x mod m in [0, m), for m > 0.
inline uint64_t Modulo(TInt128 x, uint64_t m) noexcept {
  const TInt128 r = x % static_cast<TInt128>(m);
  return static_cast<uint64_t>(r < 0 ? r + static_cast<TInt128>(m) : r);
}

// The phase of a whole frequency frame by frame, exactly: `turns` + `rest` / R
// in units of 2^-64 of a turn, `turns` taken modulo 2^64 (whole turns drop
// out), `rest` below R. Next() moves on by one frame with integer additions.
struct TTurnStepper {
  uint64_t turns = 0, rest = 0;
  uint64_t step = 0, step_rest = 0;
  uint64_t rate = 1;

  // The phase of `frequency` Hz at frame n of rate R.
  TTurnStepper(int64_t frequency, uint64_t n, uint64_t r) noexcept : rate(r) {
    const uint64_t f = Modulo(frequency, r);
    const uint64_t residue = Modulo(static_cast<TInt128>(n % r) * f, r);  // n f mod R
    Split(residue, turns, rest);
    Split(f, step, step_rest);
  }
  // residue / R turns as units of 2^-64 and the rest.
  void Split(uint64_t residue, uint64_t& whole, uint64_t& part) const noexcept {
    const TUInt128 scaled = static_cast<TUInt128>(residue) << 64;
    whole = static_cast<uint64_t>(scaled / rate);
    part = static_cast<uint64_t>(scaled % rate);
  }
  void Next() noexcept {
    turns += step;
    rest += step_rest;
    if (rest >= rate) {
      rest -= rate;
      ++turns;
    }
  }
};

// sin(2 pi (turns + rest / R) / 2^64) in extended precision: the phase as a
// signed fraction of a turn, within 2^-64 of a turn.
inline long double SinTurnsExt(uint64_t turns, uint64_t rest, uint64_t rate) noexcept {
  constexpr long double kTurnExt = kTwoPi * 0x1p-64L;
  const long double t = static_cast<long double>(static_cast<int64_t>(turns)) +
                        static_cast<long double>(rest) / static_cast<long double>(rate);
  return SineExt(t * kTurnExt);
}

// Harmonic h of a phase: h times it, exactly, as turns and rest.
inline void HarmonicTurns(uint64_t turns, uint64_t rest, uint64_t rate, uint64_t h,
                          uint64_t& hTurns, uint64_t& hRest) noexcept {
  const TUInt128 r = static_cast<TUInt128>(rest) * h;
  hTurns = turns * h + static_cast<uint64_t>(r / rate);
  hRest = static_cast<uint64_t>(r % rate);
}

// A sweep period as a whole number of frames (at least 1): its restarts fall
// on frames.
inline uint64_t PeriodFrames(long double period, int64_t rate) noexcept {
  const long double n = std::nearbyint(period * rate);
  if (!(n >= 1.0L)) return 1;
  return n < 0x1p62L ? static_cast<uint64_t>(n) : (1ULL << 62);
}

// The sweep's progress at frame n, in percent of its period.
inline int32_t PeriodPercent(uint64_t n, uint64_t periodFrames) noexcept {
  const long double part =
      static_cast<long double>(n % periodFrames) / static_cast<long double>(periodFrames);
  return static_cast<int32_t>(RoundToEven(part * 100.0L));
}

// Which of the square wave's partial sums S1..S4 an output frequency takes:
// inside a pure band the one sum as it is; in a cross-fade
// wFirst * S[first] + wSecond * S[first - 1], the weights being the extended
// quotients of the band table.
struct TBandMix {
  int first = 4;
  bool blend = false;
  long double w_first = 1.0L;
  long double w_second = 0.0L;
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

// A square-wave value from the sines of its harmonics 1, 3, 5 and 7, in
// 16-bit units before the rounding. A harmonic that does not play adds
// nothing to its sums.
inline long double MeanderOfSines(long double s1, long double s3, long double s5, long double s7,
                                  int kept, long double a, const TBandMix& mix) noexcept {
  if (kept < 1) s1 = 0.0L;
  if (kept < 2) s3 = 0.0L;
  if (kept < 3) s5 = 0.0L;
  if (kept < 4) s7 = 0.0L;
  const long double b2 = s1 + s3 * kThird;
  const long double b3 = b2 + s5 * kFifth;
  const long double b4 = b3 + s7 * kSeventh;
  const double sums[5] = {0.0, static_cast<double>(s1), static_cast<double>(kWeight2 * b2),
                          static_cast<double>(kWeight3 * b3), static_cast<double>(kWeight4 * b4)};
  double s = sums[mix.first];
  if (mix.blend) {
    s = static_cast<double>(mix.w_first * static_cast<long double>(sums[mix.first]) +
                            mix.w_second * static_cast<long double>(sums[mix.first - 1]));
  }
  return a * static_cast<long double>(s);
}

// One square-wave value the plain way, in 16-bit units before the rounding:
// the reference that the fast loop falls back to is the plain loop itself.
inline long double PlainMeanderValue(long double t, const THarmonics& h, long double a,
                                     const TBandMix& mix) noexcept {
  const long double s1 = h.kept >= 1 ? SineExt(h.w1 * t) : 0.0L;
  const long double s3 = h.kept >= 2 ? SineExt(h.w3 * t) : 0.0L;
  const long double s5 = h.kept >= 3 ? SineExt(h.w5 * t) : 0.0L;
  const long double s7 = h.kept >= 4 ? SineExt(h.w7 * t) : 0.0L;
  return MeanderOfSines(s1, s3, s5, s7, h.kept, a, mix);
}

}  // namespace lfgen::synth
