// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a line of SCPI: one program message, message units separated by
// ";", each a header (mnemonics joined by ":", an optional leading ":" or a
// leading "*" for a common command, "?" for a query) and comma-separated
// parameters: numbers with an optional unit, words and quoted strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "remote/ScpiErrors.h"

namespace lfgen::scpi {

inline constexpr size_t kMaxLineLength = 4096;  // bytes of one line, terminator excluded

// Character classes of IEEE 488.2, independent of the locale.
inline bool IsAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The two forms of a mnemonic as SCPI documents it in one word: the
// upper-case start is the short form, the whole word the long form
// ("FREQuency": "FREQ" and "FREQUENCY").
struct TForms {
  std::string short_form;
  std::string long_form;
};
TForms FormsOf(std::string_view spelling);

// One parameter of a message unit.
struct TParameter {
  enum class TType { Number, Word, String };
  TType type = TType::Number;
  double number = 0;
  std::string text;  // the word (upper case), the string's content, or a number's unit suffix
};

// One message unit as read from the line.
struct TUnit {
  int error = kNoError;   // a syntax error found while reading it
  bool common = false;    // "*IDN?" and its kind
  bool absolute = false;  // began with ":"
  bool query = false;
  std::vector<std::string> mnemonics;  // upper case, suffix digits included
  std::vector<TParameter> parameters;
};

// Splits one line (no terminator) into its message units. Reading stops at the
// first unit with a syntax error, which is the last one returned.
std::vector<TUnit> ParseMessage(std::string_view line);

}  // namespace lfgen::scpi
