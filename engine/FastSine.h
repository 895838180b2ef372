// SPDX-License-Identifier: GPL-3.0-or-later
// A fast sine of an extended-precision (x87 80-bit) argument, with a proven
// bound on its error, for the synthesizer's fast path.
//
// The argument is reduced exactly: its 64-bit significand is multiplied by
// 128 bits of 1/(2*pi) in integer arithmetic (Payne-Hanek), which gives the
// argument's position in the period to better than 2^-63 of a turn for every
// |x| < 2^62. The quarter period nearest to it and the remainder (|theta| <=
// pi/4, carried as a double) then go through the minimax sine and cosine
// polynomials of fdlibm's __kernel_sin / __kernel_cos (Sun Microsystems,
// freely distributable), whose approximation error is below 2^-58.
//
// Error budget against the true sine of x (not of x rounded to double):
//   reduction: position within 1.25 * 2^-64 turn -> < 2^-61 rad;
//   theta as double: the 62-bit remainder rounded to a double, 2*pi rounded to
//     a double, their product rounded: 3 * 2^-53 relative of |theta| <= pi/4
//     -> <= 2.36 * 2^-53;
//   polynomial and its evaluation: < 1.5 * 2^-53 (results <= 1, ulp 2^-53).
// Together < 3.9 * 2^-53 < 2^-51; kFastSineError claims twice that.
#pragma once

#include <cstdint>

// Bound on |FastSinExt(x) - sin(x)| for every argument it accepts.
inline constexpr double kFastSineError = 0x1p-50;

// Largest magnitude (exclusive) that FastSinExt accepts: 2^62.
inline constexpr long double kFastSineLimit = 0x1p62L;

// sin(x) within kFastSineError into `result` and true, for finite |x| < 2^62;
// false (result untouched) otherwise, where the caller takes sinl.
bool FastSinExt(long double x, double& result) noexcept;
