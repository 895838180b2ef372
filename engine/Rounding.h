// SPDX-License-Identifier: GPL-3.0-or-later
// The one rounding of sample values and of the sweep's position: nearest
// integer, ties to even. The synthesis loops, the sample formats, the level
// scale and the window's frequency all round through here.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lfgen::synth {

// Nearest integer, ties to even (the default rounding mode): the one rounding
// of sample values and of the sweep's position.
inline long RoundToEven(long double x) noexcept {
  return std::lrintl(x);
}

// The same for a double in int32 range, in one instruction where there is one:
// the fast loops' rounding.
inline int32_t RoundToEven(double x) noexcept {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  return static_cast<int32_t>(std::lrint(x));
#endif
}

inline int16_t ToSample(long double x) noexcept {
  return static_cast<int16_t>(RoundToEven(x));
}

// Rounds a fast sample value to the nearest integer (ties to even, as the
// conversion does under the default rounding mode) and tells whether it lies
// within `within` of that integer, so that the exact value, no farther from
// it than 0.5 - within, rounds the same way.
inline bool Decided(double x, double within, int16_t& sample) noexcept {
  const int32_t n = RoundToEven(x);
  // x - n is exact: both are multiples of x's last place, |x - n| <= 0.5.
  const double off = x - static_cast<double>(n);
  sample = static_cast<int16_t>(n);
  return off < within && off > -within;
}

}  // namespace lfgen::synth
