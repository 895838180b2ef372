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
#include <cstring>
#include <limits>

namespace lfgen {

// Bound on |FastSinExt(x) - sin(x)| for every argument it accepts.
inline constexpr double kFastSineError = 0x1p-50;

// Largest magnitude (exclusive) that FastSinExt accepts: 2^62.
inline constexpr long double kFastSineLimit = 0x1p62L;

// sin(x) within kFastSineError into `result` and true, for finite |x| < 2^62;
// false (result untouched) otherwise, where the caller takes sinl.
//
// Inline and by reference, so that the argument's bits are read with integer
// loads from where it lies: the fast loops first store a run of arguments,
// then take their sines. (Reading a just-computed x87 value back through
// memory stalls the processor for longer than the whole sine takes.)
inline bool FastSinExt(const long double& x, double& result) noexcept;

namespace fast_sine_detail {

__extension__ typedef unsigned __int128 TUInt128;

// floor(2^128 / (2 * pi)), most significant word first.
inline constexpr uint64_t kInvTwoPiHi = 0x28BE60DB9391054AULL;
inline constexpr uint64_t kInvTwoPiLo = 0x7F09D5F47D4D3770ULL;

// One 2^-64 turn in radians: 2*pi rounded to a double, scaled exactly.
inline constexpr double kTurnUnit = 0x1.921fb54442d18p+2 * 0x1p-64;

// fdlibm's minimax coefficients on [-pi/4, pi/4]:
// sin x = x + x^3 (S1 + z S2 + ... + z^5 S6), z = x^2;
// cos x = 1 - z/2 + z^2 (C1 + z C2 + ... + z^5 C6).
inline constexpr double kS1 = -0x1.5555555555549p-3;
inline constexpr double kS2 = 0x1.111111110f8a6p-7;
inline constexpr double kS3 = -0x1.a01a019c161d5p-13;
inline constexpr double kS4 = 0x1.71de357b1fe7dp-19;
inline constexpr double kS5 = -0x1.ae5e68a2b9cebp-26;
inline constexpr double kS6 = 0x1.5d93a5acfd57cp-33;
inline constexpr double kC1 = 0x1.555555555554cp-5;
inline constexpr double kC2 = -0x1.6c16c16c15177p-10;
inline constexpr double kC3 = 0x1.a01a019cb1590p-16;
inline constexpr double kC4 = -0x1.27e4f809c52adp-22;
inline constexpr double kC5 = 0x1.1ee9ebdb4b1c4p-29;
inline constexpr double kC6 = -0x1.8fae9be8838d4p-37;

inline double KernelSin(double x, double z) noexcept {
  const double r = kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)));
  return x + (x * z) * (kS1 + z * r);
}

inline double KernelCos(double z) noexcept {
  const double r = kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * kC6))));
  return (1.0 - 0.5 * z) + (z * z) * r;
}

// The reduction alone: |x| < 2^62 becomes theta in [-pi/4, pi/4] and what to
// take of it: bit 0 set -> cos theta, else sin theta; bit 1 set -> negated.
// False for arguments it does not take.
inline bool Reduce(const long double& x, double& theta, unsigned& take) noexcept {
  // Only the x87 extended format is taken apart here; elsewhere every sine
  // goes the plain way.
  if constexpr (std::numeric_limits<long double>::digits != 64) return false;
  // The x87 format: 64-bit significand with explicit leading bit, then sign
  // and 15-bit biased exponent.
  uint64_t mantissa;
  uint16_t signExp;
  std::memcpy(&mantissa, &x, sizeof mantissa);
  std::memcpy(&signExp, reinterpret_cast<const char*>(&x) + sizeof mantissa, sizeof signExp);
  const int exponent = (signExp & 0x7FFF) - 16383;  // |x| in [2^exponent, 2^(exponent+1))

  if (exponent < -1) {
    // |x| < 0.5 (zero and subnormals included): no reduction; rounding x to
    // a double costs at most 2^-55.
    theta = static_cast<double>(x);
    take = 0;
    return true;
  }
  if (exponent >= 62) return false;  // also infinities and NaNs

  // |x| = mantissa * 2^-shift with shift in 2..64. Its position in the
  // period, frac(|x| / (2 pi)), to 64 bits: bits 64+shift .. 127+shift of
  // mantissa * floor(2^128 / (2 pi)). The low 64 bits of mantissa * lo only
  // hold bits below those; their carry is dropped (floor), as is the rest of
  // 1/(2 pi), together less than 1.25 units of the last place.
  const int shift = 63 - exponent;
  const TUInt128 hi = static_cast<TUInt128>(mantissa) * kInvTwoPiHi;
  const TUInt128 lo = static_cast<TUInt128>(mantissa) * kInvTwoPiLo;
  const TUInt128 sum = hi + (lo >> 64);  // < 2^128: no overflow
  const auto turn = static_cast<uint64_t>(sum >> shift);

  // Nearest quarter turn and the signed remainder, |remainder| <= 1/8 turn.
  const uint64_t quarter = (turn + (1ULL << 61)) >> 62;
  const auto remainder = static_cast<int64_t>(turn - (quarter << 62));
  theta = static_cast<double>(remainder) * kTurnUnit;
  // sin(q pi/2 + theta) = sin, cos, -sin, -cos of theta for q = 0..3; and
  // sin(-x) = -sin x.
  take = static_cast<unsigned>(quarter) ^ ((signExp & 0x8000) ? 2u : 0u);
  return true;
}

inline double FromReduced(double theta, unsigned take) noexcept {
  const double z = theta * theta;
  // Both kernels and the choice without a branch: the quarter changes too
  // often at high frequencies for a branch to guess.
  const double sine = KernelSin(theta, z);
  const double cosine = KernelCos(z);
  const double s = (take & 1) ? cosine : sine;
  return (take & 2) ? -s : s;
}

}  // namespace fast_sine_detail

// sin(2 pi turns / 2^64) within kFastSineError: a phase given as a fraction
// of a turn needs no reduction beyond its nearest quarter.
inline double FastSinTurns(uint64_t turns) noexcept {
  const uint64_t quarter = (turns + (1ULL << 61)) >> 62;
  const auto rest = static_cast<int64_t>(turns - (quarter << 62));
  const double theta = static_cast<double>(rest) * fast_sine_detail::kTurnUnit;
  return fast_sine_detail::FromReduced(theta, static_cast<unsigned>(quarter & 3));
}

inline bool FastSinExt(const long double& x, double& result) noexcept {
  double theta;
  unsigned take;
  if (!fast_sine_detail::Reduce(x, theta, take)) return false;
  result = fast_sine_detail::FromReduced(theta, take);
  return true;
}

}  // namespace lfgen
