// SPDX-License-Identifier: GPL-3.0-or-later
// The operations before each sine are the plain loops' own (SynthCommon_p.h),
// so that FastSinExt gets the very argument that sinl gets; the plain
// per-sample formulas serve the samples in doubt. The tests in
// tests/engine/FastSynthTest.cpp compare both paths block by block.
#include "engine/FastSynth.h"

#include <atomic>
#include <cmath>

#include "engine/FastSine.h"
#include "engine/SampleFormat.h"
#include "engine/SynthCommon_p.h"

namespace lfgen {

namespace {

using namespace lfgen::synth;

// The bounds above hold for amplitudes up to this.
constexpr long double kMaxFastAmplitude = 32767;

// Samples per run: the loops first store a run's sine arguments (x87), then
// take their sines (integer and double arithmetic), then round: no step waits
// for the one before it on the same sample.
constexpr int32_t kRun = 256;

std::atomic<uint64_t> fastSamples{0};
std::atomic<uint64_t> fastRecomputed{0};

inline bool AmplitudeFits(long double amplitude) noexcept {
  return amplitude >= -kMaxFastAmplitude && amplitude <= kMaxFastAmplitude;
}

// How far a fast sample value of this amplitude may lie from the plain one:
// the margin beyond which the plain value rounds the same way.
inline double DoubtMargin(long double amplitude) noexcept {
  return kDoubtMargin * std::fabs(static_cast<double>(amplitude));
}

// The square's fast loop for one band row: kSums is the partial sum that the
// row takes (4 = S4 ... 1 = S1), blended with the next lower one when
// kBlend. Harmonics beyond the row's sums are not computed: nothing reads them;
// those at or above half the sample rate count as 0.
template <int kSums, bool kBlend, class Q>
uint64_t MeanderRows(const Q& q, int32_t count, const THarmonics& h, long double amplitude,
                     long double t0, long double rate, const TBandMix& mix) noexcept {
  const long double w1 = h.w1, w3 = h.w3, w5 = h.w5, w7 = h.w7;
  const double ad = static_cast<double>(amplitude);
  const double margin = DoubtMargin(amplitude);
  const double wFirst = static_cast<double>(mix.w_first);
  const double wSecond = static_cast<double>(mix.w_second);
  const bool all = h.kept >= kSums;
  uint64_t recomputed = 0;
  long double args[kSums * kRun];  // harmonic h of sample i at h * n + i
  double sines[kSums * kRun];
  bool taken[kSums * kRun];
  for (int32_t base = 0; base < count; base += kRun) {
    const int32_t n = count - base < kRun ? count - base : kRun;
    for (int32_t i = 0; i < n; ++i) {
      const long double t = SampleTime(t0, base + i, rate);
      args[i] = w1 * t;
      if constexpr (kSums >= 2) args[n + i] = w3 * t;
      if constexpr (kSums >= 3) args[2 * n + i] = w5 * t;
      if constexpr (kSums >= 4) args[3 * n + i] = w7 * t;
    }
    for (int32_t j = 0; j < kSums * n; ++j) taken[j] = FastSinExt(args[j], sines[j]);
    if (!all) {
      for (int32_t j = h.kept * n; j < kSums * n; ++j) sines[j] = 0.0;
    }
    for (int32_t i = 0; i < n; ++i) {
      const double s1 = sines[i];
      const double s3 = kSums >= 2 ? sines[n + i] : 0.0;
      const double s5 = kSums >= 3 ? sines[2 * n + i] : 0.0;
      const double s7 = kSums >= 4 ? sines[3 * n + i] : 0.0;
      bool ok = taken[i];
      if constexpr (kSums >= 2) ok = ok && taken[n + i];
      if constexpr (kSums >= 3) ok = ok && taken[2 * n + i];
      if constexpr (kSums >= 4) ok = ok && taken[3 * n + i];
      const double b2 = s1 + s3 * kThirdD;
      const double b3 = b2 + s5 * kFifthD;
      const double b4 = b3 + s7 * kSeventhD;
      const double sums[5] = {0.0, s1, kWeight2D * b2, kWeight3D * b3, kWeight4D * b4};
      double s = sums[kSums];
      if constexpr (kBlend) s = wFirst * sums[kSums] + wSecond * sums[kSums - 1];
      const int32_t k = base + i;
      if (!ok || !q.Fast(k, ad * s, margin)) {
        q.Exact(k, PlainMeanderValue(SampleTime(t0, k, rate), h, amplitude, mix));
        ++recomputed;
      }
    }
  }
  return recomputed;
}

}  // namespace

void CountFast(int32_t count, uint64_t recomputed) noexcept {
  fastSamples.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
  if (recomputed != 0) fastRecomputed.fetch_add(recomputed, std::memory_order_relaxed);
}

TFastCounts FastCounts() noexcept {
  return {fastSamples.load(), fastRecomputed.load()};
}

void ResetFastCounts() noexcept {
  fastSamples.store(0);
  fastRecomputed.store(0);
}

template <class Q>
void FastSineLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude,
                  long double t0, long double rate) noexcept {
  const double omega = Omega(frequency);
  const long double a = amplitude;
  const double ad = static_cast<double>(amplitude);
  const double margin = DoubtMargin(amplitude);
  const bool fits = AmplitudeFits(amplitude);
  uint64_t recomputed = 0;
  long double args[kRun];
  double sines[kRun];
  bool taken[kRun];
  for (int32_t base = 0; base < count; base += kRun) {
    const int32_t n = count - base < kRun ? count - base : kRun;
    for (int32_t i = 0; i < n; ++i) {
      args[i] = SineArgument(omega, SampleTime(t0, base + i, rate));
    }
    for (int32_t j = 0; j < n; ++j) taken[j] = FastSinExt(args[j], sines[j]);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t k = base + i;
      if (!fits || !taken[i] || !q.Fast(k, ad * sines[i], margin)) {
        q.Exact(k, a * SineExt(args[i]));
        ++recomputed;
      }
    }
  }
  CountFast(count, recomputed);
}

template <class Q>
void FastMeanderLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude,
                     long double t0, long double rate, double fOut) noexcept {
  const THarmonics h = HarmonicsOf(frequency, rate);
  const TBandMix mix = MixFor(fOut);
  uint64_t recomputed = 0;
  if (!AmplitudeFits(amplitude)) {
    for (int32_t k = 0; k < count; ++k) {
      q.Exact(k, PlainMeanderValue(SampleTime(t0, k, rate), h, amplitude, mix));
    }
    recomputed = count > 0 ? static_cast<uint64_t>(count) : 0;
  } else {
    switch (mix.first * 2 + (mix.blend ? 1 : 0)) {
      case 9:
        recomputed = MeanderRows<4, true>(q, count, h, amplitude, t0, rate, mix);
        break;
      case 8:
        recomputed = MeanderRows<4, false>(q, count, h, amplitude, t0, rate, mix);
        break;
      case 7:
        recomputed = MeanderRows<3, true>(q, count, h, amplitude, t0, rate, mix);
        break;
      case 6:
        recomputed = MeanderRows<3, false>(q, count, h, amplitude, t0, rate, mix);
        break;
      case 5:
        recomputed = MeanderRows<2, true>(q, count, h, amplitude, t0, rate, mix);
        break;
      case 4:
        recomputed = MeanderRows<2, false>(q, count, h, amplitude, t0, rate, mix);
        break;
      default:
        recomputed = MeanderRows<1, false>(q, count, h, amplitude, t0, rate, mix);
        break;
    }
  }
  CountFast(count, recomputed);
}

template <class Q>
void FastSweepLoop(const Q& q, int32_t count, long double amplitude, long double t0,
                   long double rate, int32_t fn, int32_t fw, long double period) noexcept {
  const long double span = SweepSpan(fn, fw);
  const long double start = fn;
  const long double a = amplitude;
  const double ad = static_cast<double>(amplitude);
  const double margin = DoubtMargin(amplitude);
  const bool fits = AmplitudeFits(amplitude);
  uint64_t recomputed = 0;
  long double phases[kRun];
  double sines[kRun];
  bool taken[kRun];
  for (int32_t base = 0; base < count; base += kRun) {
    const int32_t n = count - base < kRun ? count - base : kRun;
    for (int32_t i = 0; i < n; ++i) {
      phases[i] = SweepPhase(SampleTime(t0, base + i, rate), start, span, period);
    }
    for (int32_t j = 0; j < n; ++j) taken[j] = FastSinExt(phases[j], sines[j]);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t k = base + i;
      if (!fits || !taken[i] || !q.Fast(k, ad * sines[i], margin)) {
        const double x = static_cast<double>(a * SineExt(phases[i]));
        q.Exact(k, x);
        ++recomputed;
      }
    }
  }
  CountFast(count, recomputed);
}

#define LFGEN_FAST_LOOPS(Q)                                                                \
  template void FastSineLoop<Q>(const Q&, int32_t, int32_t, long double, long double,      \
                                long double) noexcept;                                     \
  template void FastMeanderLoop<Q>(const Q&, int32_t, int32_t, long double, long double,   \
                                   long double, double) noexcept;                          \
  template void FastSweepLoop<Q>(const Q&, int32_t, long double, long double, long double, \
                                 int32_t, int32_t, long double) noexcept;
LFGEN_FOR_EACH_QUANTIZER(LFGEN_FAST_LOOPS)

void FastSineBlock(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude,
                   long double t0, long double rate) noexcept {
  FastSineLoop(TQuantize16{output}, count, frequency, amplitude, t0, rate);
}

void FastMeanderBlock(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude,
                      long double t0, long double rate, double fOut) noexcept {
  FastMeanderLoop(TQuantize16{output}, count, frequency, amplitude, t0, rate, fOut);
}

void FastSweepBlock(int16_t* output, int32_t count, int32_t amplitude, long double t0,
                    long double rate, int32_t fn, int32_t fw, long double period) noexcept {
  FastSweepLoop(TQuantize16{output}, count, amplitude, t0, rate, fn, fw, period);
}

}  // namespace lfgen
