// SPDX-License-Identifier: GPL-3.0-or-later
// The fast block loops of the sine, square and sweep kinds: the same 16-bit
// samples as the plain loops (PlainSynth_p.h), computed with FastSinExt in
// place of sinl.
//
// Every other operation stays as the plain loop does it: the sample times, the
// extended products that form each sine's argument (so the argument is the
// very same long double), the sweep's phase. Only the sine and what follows
// it (the square's sums and blend, the product with the amplitude) are done
// in double. With |A| <= 32767 the amplitude, u = 2^-53, e = kFastSineError
// (8 u) + 2^-60 (sinl's own error, about 2^-64, with room to spare), the fast
// value x_fast and the value x that the plain loop rounds differ by at most
//   sine:   |A| e + |A| u (fast product) + |A| 2^-64 (plain product) < 9.2 u |A|
//   sweep:  the same plus |A| u (the plain value's rounding to double)  < 10.2 u |A|
//   square: each partial sum S1..S4 within 14.6 u of the plain one (its sines
//           weighted by at most 1.0005; the brackets' and weights' roundings;
//           both final roundings to double, which may land on neighbouring
//           doubles), the blend within 18.6 u, so with the products
//           < 19.7 u |A|.
// Only at a half-integer can the two values round apart, so a sample whose
// fast value lies within kDoubtMargin * |A| (2^12 u |A|, 200 times the
// largest bound) of a half-integer is recomputed the plain way, as is every
// sample whose sine argument FastSinExt refuses (|argument| >= 2^62) or whose
// amplitude is beyond 32767. The margin shrinks with the amplitude so that
// small amplitudes, whose sines often come near a half (1.5 = 3 * sin 30
// degrees), seldom need the plain path.
#pragma once

#include <cstdint>

namespace lfgen {

// Distance from a half-integer, per unit of amplitude, below which a fast
// sample is recomputed: 2^-41 (about 1.5e-8 at full scale).
inline constexpr double kDoubtMargin = 0x1p-41;

// The block loops, called by GenerateBlock with what it has read at the
// start of the block: `t0` the running time, `rate` the sample rate, `fOut`
// F_Out, `fn`/`fw`/`period` Swip_Fn, Swip_Fw, Swip_T. Sample k has the time
// t0 + k / rate, as in the plain loops.
void FastSineBlock(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude,
                   long double t0, long double rate) noexcept;
void FastMeanderBlock(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude,
                      long double t0, long double rate, double fOut) noexcept;
void FastSweepBlock(int16_t* output, int32_t count, int32_t amplitude, long double t0,
                    long double rate, int32_t fn, int32_t fw, long double period) noexcept;

// The same loops for any quantiser (SampleFormat.h) and peak: the bounds
// above are in 16-bit units of the value before its rounding, so they hold
// for every format; a peak that is not a whole number costs one more u |A|
// (its rounding to double), well within the margin.
template <class Q>
void FastSineLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude,
                  long double t0, long double rate) noexcept;
template <class Q>
void FastMeanderLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude,
                     long double t0, long double rate, double fOut) noexcept;
template <class Q>
void FastSweepLoop(const Q& q, int32_t count, long double amplitude, long double t0,
                   long double rate, int32_t fn, int32_t fw, long double period) noexcept;

// Samples made by the fast loops since the last reset, and how many of them
// were recomputed the plain way. Updated once per block.
struct TFastCounts {
  uint64_t samples = 0;
  uint64_t recomputed = 0;
};
TFastCounts FastCounts() noexcept;
void ResetFastCounts() noexcept;
// Adds a block's figures, for every fast loop (ExactKinds.h's as well).
void CountFast(int32_t count, uint64_t recomputed) noexcept;

}  // namespace lfgen
