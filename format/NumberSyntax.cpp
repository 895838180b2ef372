// SPDX-License-Identifier: GPL-3.0-or-later
#include "format/NumberSyntax.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace lfgen {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits from `i` on; advances `i` past them.
std::string_view TakeDigits(std::string_view text, size_t& i) {
  const size_t begin = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return text.substr(begin, i - begin);
}

// Decimal exponent of the leading nonzero digit of int.frac times 10^exp,
// saturated well beyond any long double; only its sign matters to the caller.
long long DecimalMagnitude(std::string_view intDigits, std::string_view fracDigits,
                           bool expNegative, std::string_view expDigits) {
  constexpr long long kSaturation = 1'000'000'000;
  long long exponent = 0;
  for (char c : expDigits) {
    exponent = exponent * 10 + (c - '0');
    if (exponent > kSaturation) {
      exponent = kSaturation;
      break;
    }
  }
  if (expNegative) exponent = -exponent;
  const size_t firstNonzero = intDigits.find_first_not_of('0');
  long long position;
  if (firstNonzero != std::string_view::npos) {
    position = static_cast<long long>(intDigits.size() - firstNonzero);
  } else {
    position = -static_cast<long long>(fracDigits.find_first_not_of('0'));
  }
  return position + exponent;
}

}  // namespace

std::optional<long double> ReadNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;

  const std::string_view intDigits = TakeDigits(text, i);
  std::string_view fracDigits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    fracDigits = TakeDigits(text, i);
  }
  bool hasExponent = false;
  bool expNegative = false;
  std::string_view expDigits;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    hasExponent = true;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    expDigits = TakeDigits(text, i);
    if (expDigits.empty()) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  // Nothing before the exponent ("." or "e5"): zero whatever the exponent.
  const bool allZero = intDigits.find_first_not_of('0') == std::string_view::npos &&
                       fracDigits.find_first_not_of('0') == std::string_view::npos;
  if (allZero) return negative ? -0.0L : 0.0L;

  // std::from_chars is locale-independent but wants digits on both sides of
  // the point and no '+': hand it the checked parts in that form.
  std::string normal;
  normal.reserve(intDigits.size() + fracDigits.size() + expDigits.size() + 5);
  normal.append(intDigits.empty() ? std::string_view("0") : intDigits);
  normal.push_back('.');
  normal.append(fracDigits.empty() ? std::string_view("0") : fracDigits);
  if (hasExponent) {
    normal.push_back('e');
    if (expNegative) normal.push_back('-');
    normal.append(expDigits);
  }
  long double magnitude = 0.0L;
  const auto [end, error] =
      std::from_chars(normal.data(), normal.data() + normal.size(), magnitude);
  if (error == std::errc::result_out_of_range) {
    magnitude = DecimalMagnitude(intDigits, fracDigits, expNegative, expDigits) > 0
                    ? std::numeric_limits<long double>::infinity()
                    : 0.0L;
  } else if (error != std::errc() || end != normal.data() + normal.size()) {
    return std::nullopt;  // cannot happen for a checked text
  }
  return negative ? -magnitude : magnitude;
}

std::optional<int32_t> RoundToInt32(long double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const long double rounded = std::nearbyintl(value);
  if (rounded < static_cast<long double>(std::numeric_limits<int32_t>::min()) ||
      rounded > static_cast<long double>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<int32_t>(rounded);
}

}  // namespace lfgen
