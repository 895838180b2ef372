// SPDX-License-Identifier: GPL-3.0-or-later
// Sample formats and the one quantising step of every kind.
//
// A kind's value is worked out in 16-bit units (full scale 32768) in extended
// precision; the format scales it by a power of two (exact) and rounds it
// once: integers to the nearest, ties to even, after the dither's offset if
// there is one; floats to the nearest float. The synthesis loops are written
// once against a quantiser (Q below): a fast value with a bound on its error
// is taken where the bound decides the rounding, otherwise the exact value.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/Rounding.h"

namespace lfgen {

enum class TSampleFormat : uint8_t { s16, s24, s32, f32 };

struct TFormatInfo {
  TSampleFormat format;
  std::string_view name;  // lfgen-render --format NAME
  int bits;               // per sample, as stored
  bool is_float;
  // Format units per 16-bit unit: 1, 256, 65536, 1/32768.
  long double scale;
  std::string_view summary;  // for the help text
};

// Every format, the 16-bit one first.
std::span<const TFormatInfo> Formats() noexcept;
const TFormatInfo& FormatInfo(TSampleFormat format) noexcept;
// The row of a name; nullptr for none.
const TFormatInfo* FormatNamed(std::string_view name) noexcept;
// The names joined for a text: "s16, s24, s32 or f32".
std::string FormatNameList();

}  // namespace lfgen

namespace lfgen::synth {

// The peak of a channel: `whole` in 16-bit units as the window and the 16-bit
// output take it (a whole number), `exact` the peak itself (the same number,
// or the level's peak in extended precision for the finer formats). Only the
// uniform noise's draws take the whole number: their range is 2 * whole.
struct TAmplitude {
  int32_t whole = 0;
  long double exact = 0.0L;
};

// A quantiser Q offers:
//   bool Fast(k, x, margin): sample k from a fast value x (16-bit units)
//     that lies within `margin` of the exact value; false, and nothing
//     stored, when the margin leaves the rounding in doubt.
//   void Exact(k, x): sample k from its exact value.
//   void Double(k, g): sample k from a value that is itself a double (the
//     noises' values).

// The 16-bit output as the generator plays it.
struct TQuantize16 {
  int16_t* out;
  bool Fast(int32_t k, double x, double margin) const noexcept {
    return Decided(x, 0.5 - margin, out[k]);
  }
  void Exact(int32_t k, long double x) const noexcept { out[k] = ToSample(x); }
  void Double(int32_t k, double g) const noexcept { out[k] = static_cast<int16_t>(RoundToEven(g)); }
};

// Integers of 16, 24 or 32 bits scaled by kScale (1, 256 or 65536), into
// int32_t, with an optional dither offset per sample in units of the last
// place, added before the rounding.
template <int32_t kScale>
struct TQuantizeInt {
  int32_t* out;
  const double* dither;  // nullptr: none
  static constexpr double kScaleD = kScale;
  static constexpr long double kScaleL = kScale;

  bool Fast(int32_t k, double x, double margin) const noexcept {
    // x * kScale is exact; with a dither the sum rounds, by at most half a
    // unit of its last place, which the margin takes in.
    double v = x * kScaleD;
    double m = margin * kScaleD;
    if (dither != nullptr) {
      v += dither[k];
      m += std::fabs(v) * 0x1p-52;
    }
    const int32_t n = RoundToEven(v);
    const double off = v - static_cast<double>(n);
    if (!(off < 0.5 - m && off > -(0.5 - m))) return false;
    out[k] = n;
    return true;
  }
  void Exact(int32_t k, long double x) const noexcept {
    long double v = x * kScaleL;
    if (dither != nullptr) v += dither[k];
    out[k] = static_cast<int32_t>(std::lrintl(v));
  }
  void Double(int32_t k, double g) const noexcept {
    if (dither == nullptr && kScale == 1) {
      out[k] = RoundToEven(g);
    } else {
      Exact(k, g);
    }
  }
};

// 32-bit floats: the value over 32768, to the nearest float.
struct TQuantizeFloat {
  float* out;
  static constexpr double kScaleD = 0x1p-15;
  static constexpr long double kScaleL = 0x1p-15L;

  bool Fast(int32_t k, double x, double margin) const noexcept {
    // Rounding is monotonic: when both ends of the interval round to the
    // same float, so does every value between them. The ends are widened by
    // what forming them in double may cost.
    const double m = margin + std::fabs(x) * 0x1p-52;
    const float lo = static_cast<float>((x - m) * kScaleD);
    const float hi = static_cast<float>((x + m) * kScaleD);
    if (lo != hi) return false;
    out[k] = lo;
    return true;
  }
  // (+ 0.0f: a zero is stored as +0, whatever its sign.)
  void Exact(int32_t k, long double x) const noexcept {
    out[k] = static_cast<float>(x * kScaleL) + 0.0f;
  }
  void Double(int32_t k, double g) const noexcept {
    out[k] = static_cast<float>(g * kScaleD) + 0.0f;
  }
};

using TQuantize24 = TQuantizeInt<256>;
using TQuantize32 = TQuantizeInt<65536>;
using TQuantize16Dithered = TQuantizeInt<1>;

// Every quantiser, for the loops' explicit instantiations.
#define LFGEN_FOR_EACH_QUANTIZER(X)      \
  X(::lfgen::synth::TQuantize16)         \
  X(::lfgen::synth::TQuantize16Dithered) \
  X(::lfgen::synth::TQuantize24) X(::lfgen::synth::TQuantize32) X(::lfgen::synth::TQuantizeFloat)

}  // namespace lfgen::synth
