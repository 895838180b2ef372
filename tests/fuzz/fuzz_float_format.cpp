// SPDX-License-Identifier: GPL-3.0-or-later
// The display formatting against a reference built on the exact decimal
// expansion of the double: rounded to nearest at 17 places below 10 or at 18
// significant digits from 10 on, then halves away from zero at the requested
// places; and the integer padding against the obvious construction.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/FloatFormat.h"

namespace {

[[noreturn]] void Mismatch(const std::string& call, const std::string& got,
                           const std::string& want) {
  std::fprintf(stderr, "%s gave \"%s\", expected \"%s\"\n", call.c_str(), got.c_str(),
               want.c_str());
  std::abort();
}

// Digits (no point) plus the count of them after the point.
struct TDecimal {
  std::string digits;
  size_t places = 0;
};

// Rounds `d` to keep `keep` digits after the point. Nearest, exact ties to
// even when `tiesAway` is false, halves away from zero when it is true (the
// first dropped digit decides).
TDecimal Round(TDecimal d, size_t keep, bool tiesAway) {
  if (d.places <= keep) {
    d.digits.append(keep - d.places, '0');
    d.places = keep;
    return d;
  }
  const size_t cut = d.digits.size() - (d.places - keep);
  const std::string dropped = d.digits.substr(cut);
  d.digits.resize(cut);
  d.places = keep;
  bool up;
  if (tiesAway) {
    up = dropped[0] >= '5';
  } else {
    const bool half = dropped[0] == '5' && dropped.find_first_not_of('0', 1) == std::string::npos;
    up = dropped[0] > '5' || (dropped[0] == '5' && !half) ||
         (half && !d.digits.empty() && (d.digits.back() - '0') % 2 == 1);
  }
  if (up) {
    size_t i = d.digits.size();
    while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
    if (i == 0) {
      d.digits.insert(d.digits.begin(), '1');
    } else {
      ++d.digits[i - 1];
    }
  }
  return d;
}

std::string ReferenceFixed(double value, int width, int decimals) {
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  std::string text;
  if (std::isnan(magnitude)) {
    text = std::string(negative ? "-" : "") + "NaN";
  } else if (std::isinf(magnitude)) {
    text = std::string(negative ? "-" : "") + "Inf";
  } else {
    // Every double is an exact decimal with at most 1074 places.
    static char buffer[1500];
    std::snprintf(buffer, sizeof buffer, "%.1100f", magnitude);
    std::string exact(buffer);
    const size_t point = exact.find('.');
    TDecimal d{exact.substr(0, point) + exact.substr(point + 1), exact.size() - point - 1};
    if (magnitude < 10.0) {
      d = Round(d, 17, false);
    } else {
      // 18 significant digits, rounded once.
      const size_t integerDigits = point;  // no leading zeros from 10 on
      if (integerDigits > 18) {
        const size_t zeros = integerDigits - 18;
        TDecimal shifted{d.digits, d.places + zeros};
        shifted = Round(shifted, 0, false);
        shifted.digits.append(zeros, '0');
        shifted.places = 0;
        d = shifted;
      } else {
        d = Round(d, 18 - integerDigits, false);
      }
    }
    const int places = decimals < 0 ? 0 : decimals;
    d = Round(d, static_cast<size_t>(places), true);
    std::string integer = d.digits.substr(0, d.digits.size() - d.places);
    const size_t firstNonzero = integer.find_first_not_of('0');
    integer = firstNonzero == std::string::npos ? "0" : integer.substr(firstNonzero);
    text = (negative ? "-" : "") + integer;
    if (places > 0) text += "." + d.digits.substr(d.digits.size() - d.places);
  }
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string ReferencePadded(int32_t value, int width) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  std::string text = digits;
  const size_t n = static_cast<size_t>(std::abs(width));
  const size_t padding = text.size() < n ? n - text.size() : 0;
  return std::string(padding, width < 0 ? '0' : ' ') + text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 14) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  const int width = 1 + data[8] % 255;  // 1..255
  const int decimals = data[9] % 40;    // the system uses 0..3
  int32_t integer;
  std::memcpy(&integer, data + 10, sizeof integer);
  const int intWidth = (data[8] % 2 == 0 ? 1 : -1) * (1 + data[9] % 255);

  const std::string got = FloatToFixed(value, width, decimals);
  const std::string want = ReferenceFixed(value, width, decimals);
  if (got != want) {
    char call[96];
    std::snprintf(call, sizeof call, "FloatToFixed(%a, %d, %d)", value, width, decimals);
    Mismatch(call, got, want);
  }
  const std::string padded = IntToPadded(integer, intWidth);
  const std::string padWant = ReferencePadded(integer, intWidth);
  if (padded != padWant) {
    char call[64];
    std::snprintf(call, sizeof call, "IntToPadded(%d, %d)", integer, intWidth);
    Mismatch(call, padded, padWant);
  }
  return 0;
}
