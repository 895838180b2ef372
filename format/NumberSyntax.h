// SPDX-License-Identifier: GPL-3.0-or-later
// The number syntax of the sweep frequency edits: what text counts as a real
// and which real it reads as, the same under every locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lfgen {

// Reads `text` as a real:
//   spaces* [+|-] digits* [. digits*] [(E|e) [+|-] digits+]
// where the part after the sign must not be empty and nothing may follow.
// Only the space character counts as leading blank. A text without digits
// before the exponent ("." or "e5") reads as 0. Magnitudes beyond the range
// of long double read as infinity, those below it as zero.
// Gives nothing when the text is not a number.
std::optional<long double> ReadNumber(std::string_view text);

// `value` rounded to the nearest integer, halves to the even one, when that
// fits in a 32-bit signed integer; nothing otherwise (also for NaN and
// infinities).
std::optional<int32_t> RoundToInt32(long double value);

}  // namespace lfgen
