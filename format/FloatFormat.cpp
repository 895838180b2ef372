// SPDX-License-Identifier: GPL-3.0-or-later
#include "format/FloatFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace {

// Spaces in front up to `width` characters.
std::string PadLeft(std::string text, long width) {
  if (width > 0 && static_cast<long>(text.size()) < width) {
    text.insert(0, static_cast<std::size_t>(width - static_cast<long>(text.size())), ' ');
  }
  return text;
}

// Adds one unit in the last place of a string of decimal digits; a carry out
// of the first digit puts a "1" in front.
void IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

std::string FloatToFixed(double value, int width, int decimals) {
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(magnitude)) {
    return PadLeft(std::string(negative ? "-" : "") + (std::isnan(magnitude) ? "NaN" : "Inf"),
                   width);
  }

  // The exact decimal expansion, rounded once to 17 places after the point
  // below 10 and to 18 significant digits from 10 on. std::to_chars is
  // correctly rounded and ignores the C locale (Qt sets LC_NUMERIC from the
  // environment, which would give snprintf a decimal comma).
  char buffer[512];
  std::string integer;
  std::string fraction;
  if (magnitude < 10.0) {
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, 17);
    const std::string text(buffer, r.ptr);  // "d.ddddddddddddddddd"
    const std::size_t point = text.find('.');
    integer = text.substr(0, point);
    fraction = text.substr(point + 1);
  } else {
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 17);
    const std::string text(buffer, r.ptr);  // "d.dddddddddddddddddde+XX"
    const std::size_t e = text.find('e');
    const std::string mantissa = text.substr(0, 1) + text.substr(2, e - 2);  // 18 digits
    const long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);    // >= 1
    const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (integerDigits >= mantissa.size()) {
      integer = mantissa + std::string(integerDigits - mantissa.size(), '0');
    } else {
      integer = mantissa.substr(0, integerDigits);
      fraction = mantissa.substr(integerDigits);
    }
  }

  // Round on the decimal digits: the first dropped digit decides, 5 and more
  // round the kept digits up (so exact halves go away from zero).
  const std::size_t kept = static_cast<std::size_t>(decimals);
  const bool roundUp = fraction.size() > kept && fraction[kept] >= '5';
  fraction.resize(kept, '0');
  std::string digits = integer + fraction;
  if (roundUp) IncrementDigits(digits);
  const std::size_t integerLength = digits.size() - kept;

  std::string text = negative ? "-" : "";
  text.append(digits, 0, integerLength);
  if (decimals > 0) {
    text += '.';
    text.append(digits, integerLength, kept);
  }
  return PadLeft(std::move(text), width);
}

std::string IntToPadded(int32_t value, int width) {
  const long n = std::labs(static_cast<long>(width));
  const std::string digits = std::to_string(value);
  std::string text = PadLeft(digits, n);
  if (width < 0) {
    // The padding is exactly the leading spaces: zero fill, behind which a
    // minus sign stays where it was ("00-5").
    const std::size_t padding = text.size() - digits.size();
    text.replace(0, padding, padding, '0');
  }
  return text;
}
