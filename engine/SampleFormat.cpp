// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/SampleFormat.h"

#include <iterator>

namespace lfgen {

namespace {

// clang-format off
constexpr TFormatInfo kFormats[] = {
  {TSampleFormat::s16, "s16", 16, false, 1.0L, "signed 16-bit integers (the generator's own)"},
  {TSampleFormat::s24, "s24", 24, false, 256.0L, "signed 24-bit integers"},
  {TSampleFormat::s32, "s32", 32, false, 65536.0L, "signed 32-bit integers"},
  {TSampleFormat::f32, "f32", 32, true, 0x1p-15L, "32-bit floats, full scale 1.0"},
};
// clang-format on

}  // namespace

std::span<const TFormatInfo> Formats() noexcept {
  return kFormats;
}

// A linear search of the four rows. A format with no row falls back to the first row, the 16-bit
// one, so the caller always gets a row and never a null.
const TFormatInfo& FormatInfo(TSampleFormat format) noexcept {
  for (const TFormatInfo& f : kFormats) {
    if (f.format == format) return f;
  }
  return kFormats[0];
}

// The match is exact and case-sensitive. An unknown name gives nullptr for the caller to report.
const TFormatInfo* FormatNamed(std::string_view name) noexcept {
  for (const TFormatInfo& f : kFormats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string FormatNameList() {
  std::string list;
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    // A separator goes before every name but the first: ", " between names and " or " before the
    // last, so the four rows give "s16, s24, s32 or f32".
    if (i > 0) list += i + 1 == std::size(kFormats) ? " or " : ", ";
    list += kFormats[i].name;
  }
  return list;
}

}  // namespace lfgen
