// SPDX-License-Identifier: GPL-3.0-or-later
// Every sample is computed from its own time t_k = T0 + k / R: no phase
// accumulator, no waveform table. Intermediates are long double (x87 80-bit);
// the values that are kept as doubles (t_k, omega, the square wave's partial
// sums and blend, the sweep's Fm, omega_m and x) are rounded to double where
// they are formed. Samples are rounded once by the quantiser: to the nearest
// integer, ties to even (lrint under the default rounding mode), or float.
#include "engine/PlainSynth_p.h"

#include "engine/SampleFormat.h"
#include "engine/SynthCommon_p.h"

namespace lfgen {

using namespace lfgen::synth;

template <class Q>
void PlainSineLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude,
                   long double t0, long double rate) noexcept {
  const double omega = Omega(frequency);
  const long double a = amplitude;
  for (int32_t k = 0; k < count; ++k) {
    q.Exact(k, a * SineExt(SineArgument(omega, SampleTime(t0, k, rate))));
  }
}

template <class Q>
void PlainMeanderLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude,
                      long double t0, long double rate, double fOut) noexcept {
  const THarmonics h = HarmonicsOf(frequency, rate);
  const TBandMix mix = MixFor(fOut);
  for (int32_t k = 0; k < count; ++k) {
    q.Exact(k, PlainMeanderValue(SampleTime(t0, k, rate), h, amplitude, mix));
  }
}

template <class Q>
void PlainSweepLoop(const Q& q, int32_t count, long double amplitude, long double t0,
                    long double rate, int32_t fn, int32_t fw, long double period) noexcept {
  const long double span = SweepSpan(fn, fw);
  const long double start = fn;
  const long double a = amplitude;
  for (int32_t k = 0; k < count; ++k) {
    const double t = SampleTime(t0, k, rate);
    const double x = static_cast<double>(a * SineExt(SweepPhase(t, start, span, period)));
    q.Exact(k, x);
  }
}

#define LFGEN_PLAIN_LOOPS(Q)                                                                \
  template void PlainSineLoop<Q>(const Q&, int32_t, int32_t, long double, long double,      \
                                 long double) noexcept;                                     \
  template void PlainMeanderLoop<Q>(const Q&, int32_t, int32_t, long double, long double,   \
                                    long double, double) noexcept;                          \
  template void PlainSweepLoop<Q>(const Q&, int32_t, long double, long double, long double, \
                                  int32_t, int32_t, long double) noexcept;
LFGEN_FOR_EACH_QUANTIZER(LFGEN_PLAIN_LOOPS)

void PlainSineBlock(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude,
                    long double t0, long double rate) noexcept {
  PlainSineLoop(TQuantize16{output}, count, frequency, amplitude, t0, rate);
}

void PlainMeanderBlock(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude,
                       long double t0, long double rate, double fOut) noexcept {
  PlainMeanderLoop(TQuantize16{output}, count, frequency, amplitude, t0, rate, fOut);
}

void PlainSweepBlock(int16_t* output, int32_t count, int32_t amplitude, long double t0,
                     long double rate, int32_t fn, int32_t fw, long double period) noexcept {
  PlainSweepLoop(TQuantize16{output}, count, amplitude, t0, rate, fn, fw, period);
}

}  // namespace lfgen
