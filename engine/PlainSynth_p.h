// SPDX-License-Identifier: GPL-3.0-or-later
// The plain block loops of the sine, square and sweep kinds: every sample
// through sinl in extended precision. The reference that the fast loops
// (FastSynth.h) must match sample for sample; GenerateBlock takes these when
// the fast loops are switched off.
#pragma once

#include <cstdint>

namespace lfgen {

// The same parameters as the fast loops: `t0` the running time, `rate` the
// sample rate, `fOut` F_Out, `fn`/`fw`/`period` Swip_Fn, Swip_Fw, Swip_T.
// Sample k has the time t0 + k / rate.
void PlainSineBlock(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude,
                    long double t0, long double rate) noexcept;
void PlainMeanderBlock(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude,
                       long double t0, long double rate, double fOut) noexcept;
void PlainSweepBlock(int16_t* output, int32_t count, int32_t amplitude, long double t0,
                     long double rate, int32_t fn, int32_t fw, long double period) noexcept;

// The same loops for any quantiser (SampleFormat.h) and peak.
template <class Q>
void PlainSineLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude,
                   long double t0, long double rate) noexcept;
template <class Q>
void PlainMeanderLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude,
                      long double t0, long double rate, double fOut) noexcept;
template <class Q>
void PlainSweepLoop(const Q& q, int32_t count, long double amplitude, long double t0,
                    long double rate, int32_t fn, int32_t fw, long double period) noexcept;

}  // namespace lfgen
