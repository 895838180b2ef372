// SPDX-License-Identifier: GPL-3.0-or-later
#include "FastSine.h"

#include <cstring>

namespace {

__extension__ typedef unsigned __int128 TUInt128;

// floor(2^128 / (2 * pi)), most significant word first.
constexpr uint64_t kInvTwoPiHi = 0x28BE60DB9391054AULL;
constexpr uint64_t kInvTwoPiLo = 0x7F09D5F47D4D3770ULL;

// One 2^-64 turn in radians: 2*pi rounded to a double, scaled exactly.
constexpr double kTurnUnit = 0x1.921fb54442d18p+2 * 0x1p-64;

// fdlibm's minimax coefficients on [-pi/4, pi/4]:
// sin x = x + x^3 (S1 + z S2 + ... + z^5 S6), z = x^2;
// cos x = 1 - z/2 + z^2 (C1 + z C2 + ... + z^5 C6).
constexpr double kS1 = -0x1.5555555555549p-3;
constexpr double kS2 = 0x1.111111110f8a6p-7;
constexpr double kS3 = -0x1.a01a019c161d5p-13;
constexpr double kS4 = 0x1.71de357b1fe7dp-19;
constexpr double kS5 = -0x1.ae5e68a2b9cebp-26;
constexpr double kS6 = 0x1.5d93a5acfd57cp-33;
constexpr double kC1 = 0x1.555555555554cp-5;
constexpr double kC2 = -0x1.6c16c16c15177p-10;
constexpr double kC3 = 0x1.a01a019cb1590p-16;
constexpr double kC4 = -0x1.27e4f809c52adp-22;
constexpr double kC5 = 0x1.1ee9ebdb4b1c4p-29;
constexpr double kC6 = -0x1.8fae9be8838d4p-37;

inline double KernelSin(double x, double z) noexcept {
  const double r = kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)));
  return x + (x * z) * (kS1 + z * r);
}

inline double KernelCos(double z) noexcept {
  const double r = kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * kC6))));
  return (1.0 - 0.5 * z) + (z * z) * r;
}

}  // namespace

bool FastSinExt(long double x, double& result) noexcept {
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
    const double t = static_cast<double>(x);
    result = KernelSin(t, t * t);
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
  const double theta = static_cast<double>(remainder) * kTurnUnit;
  const double z = theta * theta;

  double s;
  switch (quarter) {
    case 0:
      s = KernelSin(theta, z);
      break;
    case 1:
      s = KernelCos(z);
      break;
    case 2:
      s = -KernelSin(theta, z);
      break;
    default:
      s = -KernelCos(z);
      break;
  }
  result = (signExp & 0x8000) ? -s : s;
  return true;
}
