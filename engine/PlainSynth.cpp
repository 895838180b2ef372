// SPDX-License-Identifier: GPL-3.0-or-later
// Every sample is computed from its own time t_k = T0 + k / R: no phase
// accumulator, no waveform table. Intermediates are long double (x87 80-bit);
// the values that are kept as doubles (t_k, omega, the square wave's partial
// sums and blend, the sweep's Fm, omega_m and x) are rounded to double where
// they are formed. Samples are rounded to nearest, ties to even (lrint under
// the default rounding mode).
#include "PlainSynth.h"

#include "SynthCommon.h"

using namespace lfgen::synth;

void PlainSineBlock(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude,
                    long double t0, long double rate) noexcept {
  const double omega = Omega(frequency);
  const long double a = amplitude;
  for (int32_t k = 0; k < count; ++k) {
    output[k] = ToSample(a * SineExt(SineArgument(omega, SampleTime(t0, k, rate))));
  }
}

void PlainMeanderBlock(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude,
                       long double t0, long double rate, double fOut) noexcept {
  const auto [w1, w3, w5, w7] = HarmonicsOf(frequency);
  const long double a = amplitude;
  const TBandMix mix = MixFor(fOut);
  for (int32_t k = 0; k < count; ++k) {
    output[k] = PlainMeanderSample(SampleTime(t0, k, rate), w1, w3, w5, w7, a, mix);
  }
}

void PlainSweepBlock(int16_t* output, int32_t count, int32_t amplitude, long double t0,
                     long double rate, int32_t fn, int32_t fw, long double period) noexcept {
  const long double span = SweepSpan(fn, fw);
  const long double start = fn;
  const long double a = amplitude;
  for (int32_t k = 0; k < count; ++k) {
    const double t = SampleTime(t0, k, rate);
    const double x = static_cast<double>(a * SineExt(SweepPhase(t, start, span, period)));
    output[k] = ToSample(x);
  }
}
