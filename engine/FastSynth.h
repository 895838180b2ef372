// SPDX-License-Identifier: GPL-3.0-or-later
// The fast block loops of the sine, square and sweep kinds: the same 16-bit
// samples as the plain loops of GenerateBlock, computed with FastSinExt in
// place of sinl.
//
// Every other operation stays as the plain loop does it: the sample times, the
// extended products that form each sine's argument (so the argument is the
// very same long double), the sweep's phase. Only the sine and what follows
// it (the square's sums, the product with the amplitude) are done in double,
// within a proven distance of the plain value x:
//   sine:   |x_fast - x| <= A * (kFastSineError + 2^-60) + 2^-38 + 2^-49
//   square: the partial sums and the blend differ by at most 26 * 2^-53
//           (sine errors weighted by at most 1.26, the double roundings of the
//           sums, one ulp each, may land on neighbouring doubles), times A
//           plus 2^-38
//   sweep:  as the sine, plus 2^-38 for the plain path's rounding to double
// where A <= 32767 and 2^-60 covers sinl's own error (about 2^-64). All of
// them are below 2^-33. A sample whose fast value lies within kDoubtMargin
// (2^-26, 128 times that) of a half-integer -- where the two roundings could
// part -- is recomputed the plain way, as is every sample whose sine argument
// FastSinExt refuses (|argument| >= 2^62) or whose amplitude is beyond 32767.
#pragma once

#include <cstdint>

// Fast loops on (the default) or the plain extended-precision ones, for
// GenerateBlock. The plain loops stay the reference that tests compare with.
void SetFastSynthesis(bool on) noexcept;
bool FastSynthesis() noexcept;

// Distance from a half-integer below which a fast sample is recomputed.
inline constexpr double kDoubtMargin = 0x1p-26;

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

// Samples made by the fast loops since the last reset, and how many of them
// were recomputed the plain way. Updated once per block.
struct TFastCounts {
  uint64_t samples = 0;
  uint64_t recomputed = 0;
};
TFastCounts FastCounts() noexcept;
void ResetFastCounts() noexcept;
