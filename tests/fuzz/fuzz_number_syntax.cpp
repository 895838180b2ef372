// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep edits' number reader against a reference: the grammar as an
// automaton, the value as strtold reads the same digits.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "format/NumberSyntax.h"

namespace {

[[noreturn]] void Mismatch(const std::string& text, const char* what) {
  std::fprintf(stderr, "number reader: %s for \"%s\"\n", what, text.c_str());
  std::abort();
}

// spaces* [+|-] digits* [. digits*] [(E|e) [+|-] digits+], the part after
// the sign not empty, nothing after: as a table-driven automaton.
bool ReferenceValid(const std::string& text) {
  enum { kLead, kSign, kInt, kFrac, kE, kESign, kExp, kStates };
  enum { cSpace, cSign, cDigit, cPoint, cE, cOther };
  constexpr int kReject = -1;
  static constexpr int next[kStates][6] = {
      //  space    sign     digit  point    e        other
      {kLead, kSign, kInt, kFrac, kE, kReject},             // kLead
      {kReject, kReject, kInt, kFrac, kE, kReject},         // kSign
      {kReject, kReject, kInt, kFrac, kE, kReject},         // kInt
      {kReject, kReject, kFrac, kReject, kE, kReject},      // kFrac
      {kReject, kESign, kExp, kReject, kReject, kReject},   // kE
      {kReject, kReject, kExp, kReject, kReject, kReject},  // kESign
      {kReject, kReject, kExp, kReject, kReject, kReject},  // kExp
  };
  int state = kLead;
  for (char c : text) {
    const int cls = c == ' '               ? cSpace
                    : c == '+' || c == '-' ? cSign
                    : c >= '0' && c <= '9' ? cDigit
                    : c == '.'             ? cPoint
                    : c == 'e' || c == 'E' ? cE
                                           : cOther;
    state = next[state][cls];
    if (state == kReject) return false;
  }
  return state == kInt || state == kFrac || state == kExp;
}

// The value: strtold in the C locale on the text without its leading spaces;
// no digit before the exponent reads as zero.
long double ReferenceValue(const std::string& text, bool* underflow, bool* overflow) {
  const size_t start = text.find_first_not_of(' ');
  const std::string number = text.substr(start);
  const size_t e = number.find_first_of("eE");
  const std::string mantissa = number.substr(0, e);
  const bool negative = !number.empty() && number[0] == '-';
  if (mantissa.find_first_of("123456789") == std::string::npos) return negative ? -0.0L : 0.0L;
  errno = 0;
  char* end = nullptr;
  const long double value = std::strtold(number.c_str(), &end);
  *underflow = errno == ERANGE && std::fabs(value) <= 1.0L;
  *overflow = errno == ERANGE && std::isinf(value);
  return value;
}

bool SameBits(long double a, long double b) {
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 400) return 0;  // longer texts add nothing
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto read = lfgen::ReadNumber(text);
  const bool valid = ReferenceValid(text);
  if (read.has_value() != valid) Mismatch(text, valid ? "refused a number" : "took a non-number");
  if (!valid) return 0;

  bool underflow = false, overflow = false;
  const long double expected = ReferenceValue(text, &underflow, &overflow);
  if (overflow) {
    if (!std::isinf(*read) || std::signbit(*read) != std::signbit(expected)) {
      Mismatch(text, "an overflow is not infinity");
    }
  } else if (underflow) {
    // Below the range: zero, or the subnormal strtold gives.
    if (!(SameBits(*read, expected) ||
          (*read == 0.0L && std::signbit(*read) == std::signbit(expected)))) {
      Mismatch(text, "an underflow is neither zero nor the subnormal");
    }
  } else if (!SameBits(*read, expected)) {
    Mismatch(text, "wrong value");
  }

  // Rounding to a 32-bit integer: nearest, halves to even, nothing outside.
  const auto rounded = lfgen::RoundToInt32(*read);
  const long double nearest = std::nearbyintl(*read);
  const bool fits = std::isfinite(*read) && nearest >= -2147483648.0L && nearest <= 2147483647.0L;
  if (rounded.has_value() != fits) Mismatch(text, "RoundToInt32 range");
  if (fits && *rounded != static_cast<int32_t>(nearest)) Mismatch(text, "RoundToInt32 value");
  const long double frac = *read - std::floor(*read);
  if (fits && frac == 0.5L && (*rounded % 2) != 0) Mismatch(text, "a half not rounded to even");
  return 0;
}
