// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/FrameSynth_p.h"

#include <cmath>

#include "engine/FastSine.h"
#include "engine/FastSynth.h"
#include "engine/SampleFormat.h"
#include "engine/SynthCommon_p.h"

namespace lfgen {

namespace {

using namespace lfgen::synth;

// Samples per run: first a run's phases (integer steps), then their sines,
// then the rounding.
constexpr int32_t kRun = 256;

// The fast bounds hold for amplitudes up to this.
constexpr long double kMaxFastAmplitude = 32767;

inline bool AmplitudeFits(long double amplitude) noexcept {
  return amplitude >= -kMaxFastAmplitude && amplitude <= kMaxFastAmplitude;
}

}  // namespace

template <class Q>
void FrameSineLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude, uint64_t n0,
                   uint64_t rate, bool fast) noexcept {
  TTurnStepper phase(frequency, n0, rate);
  const long double a = amplitude;
  const double ad = static_cast<double>(amplitude);
  const double margin = kDoubtMargin * std::fabs(ad);
  const bool tryFast = fast && AmplitudeFits(amplitude);
  uint64_t recomputed = 0;
  uint64_t turns[kRun], rests[kRun];
  double sines[kRun];
  for (int32_t base = 0; base < count; base += kRun) {
    const int32_t n = count - base < kRun ? count - base : kRun;
    for (int32_t i = 0; i < n; ++i) {
      turns[i] = phase.turns;
      rests[i] = phase.rest;
      phase.Next();
    }
    if (tryFast) {
      for (int32_t i = 0; i < n; ++i) sines[i] = FastSinTurns(turns[i]);
    }
    for (int32_t i = 0; i < n; ++i) {
      const int32_t k = base + i;
      if (tryFast && q.Fast(k, ad * sines[i], margin)) continue;
      q.Exact(k, a * SinTurnsExt(turns[i], rests[i], rate));
      ++recomputed;
    }
  }
  if (fast) CountFast(count, recomputed);
}

template <class Q>
void FrameMeanderLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude,
                      uint64_t n0, uint64_t rate, double fOut, bool fast) noexcept {
  const THarmonics h = HarmonicsOf(frequency, static_cast<long double>(rate));
  const TBandMix mix = MixFor(fOut);
  TTurnStepper phase(frequency, n0, rate);
  const long double a = amplitude;
  const double ad = static_cast<double>(amplitude);
  const double margin = kDoubtMargin * std::fabs(ad);
  const bool tryFast = fast && AmplitudeFits(amplitude);
  const double wFirst = static_cast<double>(mix.w_first);
  const double wSecond = static_cast<double>(mix.w_second);
  uint64_t recomputed = 0;
  for (int32_t k = 0; k < count; ++k, phase.Next()) {
    if (tryFast) {
      // The harmonics' phases without their rests: within 7 * 2^-64 of a
      // turn, far inside the bound.
      const double s1 = h.kept >= 1 ? FastSinTurns(phase.turns) : 0.0;
      const double s3 = h.kept >= 2 ? FastSinTurns(3 * phase.turns) : 0.0;
      const double s5 = h.kept >= 3 ? FastSinTurns(5 * phase.turns) : 0.0;
      const double s7 = h.kept >= 4 ? FastSinTurns(7 * phase.turns) : 0.0;
      const double b2 = s1 + s3 * kThirdD;
      const double b3 = b2 + s5 * kFifthD;
      const double b4 = b3 + s7 * kSeventhD;
      const double sums[5] = {0.0, s1, kWeight2D * b2, kWeight3D * b3, kWeight4D * b4};
      double s = sums[mix.first];
      if (mix.blend) s = wFirst * sums[mix.first] + wSecond * sums[mix.first - 1];
      if (q.Fast(k, ad * s, margin)) continue;
    }
    long double sines[4];
    for (int j = 0; j < 4; ++j) {
      uint64_t ht = 0, hr = 0;
      HarmonicTurns(phase.turns, phase.rest, rate, 2 * j + 1, ht, hr);
      sines[j] = j < h.kept ? SinTurnsExt(ht, hr, rate) : 0.0L;
    }
    q.Exact(k, MeanderOfSines(sines[0], sines[1], sines[2], sines[3], h.kept, a, mix));
    ++recomputed;
  }
  if (fast) CountFast(count, recomputed);
}

// The linear sweep at frame m of a period of L frames: tau = m / R, P = L / R,
// phase = Fn tau + (Fw - Fn) tau^2 / (2 P) turns = N(m) / D with the whole
// numbers N(m) = 2 L Fn m + (Fw - Fn) m^2 and D = 2 L R. The fast loop steps
// N(m) / D by its first difference N(m+1) - N(m) = 2 L Fn + (Fw - Fn)(2m + 1),
// which itself steps by 2 (Fw - Fn): each an exact fraction of a turn as 2^-64
// units and a rest below D.
namespace {

struct TSweepFrames {
  int64_t fn, span;
  uint64_t length, rate, d;

  // N(m) mod D, exactly.
  uint64_t Numerator(uint64_t m) const noexcept {
    const TInt128 mm = static_cast<TInt128>(m);
    return Modulo(2 * static_cast<TInt128>(length) * fn * mm + static_cast<TInt128>(span) * mm * mm,
                  d);
  }
  uint64_t Difference(uint64_t m) const noexcept {
    return Modulo(2 * static_cast<TInt128>(length) * fn +
                      static_cast<TInt128>(span) * (2 * static_cast<TInt128>(m) + 1),
                  d);
  }
  // x / D turns as 2^-64 units and the rest.
  void Split(uint64_t x, uint64_t& whole, uint64_t& part) const noexcept {
    const TUInt128 scaled = static_cast<TUInt128>(x) << 64;
    whole = static_cast<uint64_t>(scaled / d);
    part = static_cast<uint64_t>(scaled % d);
  }
  // sin of the phase at frame m, in extended precision: N(m) / D as a signed
  // fraction of a turn.
  long double Sine(uint64_t m) const noexcept {
    const uint64_t x = Numerator(m);
    const long double signedX =
        2 * x < d ? static_cast<long double>(x) : -static_cast<long double>(d - x);
    return SineExt(kTwoPi * (signedX / static_cast<long double>(d)));
  }
};

// A period longer than this many frames (about 90 years at 384 kHz) is cut
// to it, so that the numbers above fit.
constexpr uint64_t kMostPeriodFrames = 1ULL << 40;

}  // namespace

template <class Q>
void FrameSweepLoop(const Q& q, int32_t count, long double amplitude, uint64_t n0, uint64_t rate,
                    int32_t fn, int32_t fw, uint64_t periodFrames, bool fast) noexcept {
  const uint64_t length = periodFrames < kMostPeriodFrames ? periodFrames : kMostPeriodFrames;
  const TSweepFrames sweep{fn, static_cast<int64_t>(fw) - fn, length, rate, 2 * length * rate};
  const long double a = amplitude;
  const double ad = static_cast<double>(amplitude);
  const double margin = kDoubtMargin * std::fabs(ad);
  const bool tryFast = fast && AmplitudeFits(amplitude);
  const uint64_t d = sweep.d;
  uint64_t m = n0 % length;
  // The phase and its first difference at m, the difference's constant step,
  // and the first difference at a period's start.
  uint64_t t = 0, tr = 0, u = 0, ur = 0, v = 0, vr = 0, u0 = 0, u0r = 0;
  sweep.Split(sweep.Numerator(m), t, tr);
  sweep.Split(sweep.Difference(m), u, ur);
  sweep.Split(Modulo(2 * static_cast<TInt128>(sweep.span), d), v, vr);
  sweep.Split(sweep.Difference(0), u0, u0r);
  uint64_t recomputed = 0;
  uint64_t turns[kRun], frames[kRun];
  double sines[kRun];
  for (int32_t base = 0; base < count; base += kRun) {
    const int32_t n = count - base < kRun ? count - base : kRun;
    for (int32_t i = 0; i < n; ++i) {
      turns[i] = t;
      frames[i] = m;
      if (++m == length) {
        m = 0;
        t = tr = 0;
        u = u0;
        ur = u0r;
      } else {
        t += u;
        tr += ur;
        if (tr >= d) {
          tr -= d;
          ++t;
        }
        u += v;
        ur += vr;
        if (ur >= d) {
          ur -= d;
          ++u;
        }
      }
    }
    if (tryFast) {
      for (int32_t i = 0; i < n; ++i) sines[i] = FastSinTurns(turns[i]);
    }
    for (int32_t i = 0; i < n; ++i) {
      const int32_t k = base + i;
      if (tryFast && q.Fast(k, ad * sines[i], margin)) continue;
      q.Exact(k, a * sweep.Sine(frames[i]));
      ++recomputed;
    }
  }
  if (fast) CountFast(count, recomputed);
}

#define LFGEN_FRAME_LOOPS(Q)                                                                     \
  template void FrameSineLoop<Q>(const Q&, int32_t, int32_t, long double, uint64_t, uint64_t,    \
                                 bool) noexcept;                                                 \
  template void FrameMeanderLoop<Q>(const Q&, int32_t, int32_t, long double, uint64_t, uint64_t, \
                                    double, bool) noexcept;                                      \
  template void FrameSweepLoop<Q>(const Q&, int32_t, long double, uint64_t, uint64_t, int32_t,   \
                                  int32_t, uint64_t, bool) noexcept;
LFGEN_FOR_EACH_QUANTIZER(LFGEN_FRAME_LOOPS)

}  // namespace lfgen
