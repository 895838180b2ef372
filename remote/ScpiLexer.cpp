// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiLexer.h"

#include <charconv>
#include <limits>

#include "remote/ScpiErrors.h"

namespace lfgen::scpi {

namespace {

// IEEE 488.2 white space: every control character but the newline, and space.
bool IsSpace(char c) {
  // The cast to unsigned char keeps bytes above 0x7F, which are negative as a signed char, from
  // counting as white space. NUL counts as space, so callers test AtEnd before IsSpace.
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 && u != '\n';
}

// A forward-only cursor over one line, held as a string_view, so the line must outlive the reader.
// Only Number moves back, and only after a failed look for a unit suffix.
class TReader {
 public:
  explicit TReader(std::string_view line) : line_(line) {}

  bool AtEnd() const { return pos_ >= line_.size(); }
  // At the end Peek yields '\0', which is no letter, digit, sign, quote or separator, so the
  // scanning loops stop without their own bounds check.
  char Peek() const { return AtEnd() ? '\0' : line_[pos_]; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(line_[pos_])) ++pos_;
  }
  bool AtUnitEnd() const { return AtEnd() || Peek() == ';'; }

  // A mnemonic: a letter, then letters, digits and underscores.
  bool Mnemonic(std::string& out) {
    // Letters are upper-cased as they are copied, which makes header and word matching
    // case-insensitive. On false, out and the position are left unchanged.
    if (!IsAlpha(Peek())) return false;
    out.clear();
    while (!AtEnd() && (IsAlpha(Peek()) || IsDigit(Peek()) || Peek() == '_')) {
      out += Upper(line_[pos_++]);
    }
    return true;
  }

  // One unit up to (not including) its ";" or the end.
  TUnit Unit() {
    TUnit unit;
    unit.error = UnitBody(unit);
    return unit;
  }

  void Skip() { ++pos_; }

 private:
  // Returns the code that Unit stores as the unit's error. A '*' is taken only without a leading
  // ':', so ':*RST' fails in Mnemonic. White space must part the header from its first parameter:
  // 'FREQ1000' is one mnemonic and 'FREQ,5' is a syntax error.
  int UnitBody(TUnit& unit) {
    if (Peek() == ':') {
      unit.absolute = true;
      ++pos_;
    }
    std::string word;
    if (Peek() == '*' && !unit.absolute) {
      ++pos_;
      unit.common = true;
      if (!Mnemonic(word)) return kSyntaxError;
      unit.mnemonics.push_back("*" + word);
    } else {
      if (!Mnemonic(word)) return kSyntaxError;
      unit.mnemonics.push_back(word);
      while (Peek() == ':') {
        ++pos_;
        if (!Mnemonic(word)) return kSyntaxError;
        unit.mnemonics.push_back(word);
      }
    }
    if (Peek() == '?') {
      unit.query = true;
      ++pos_;
    }
    if (AtUnitEnd()) return kNoError;
    if (!IsSpace(Peek())) return kSyntaxError;
    SkipSpace();
    if (AtUnitEnd()) return kNoError;
    // Each pass reads one parameter. A comma must be followed by another one, so 'GAIN 1,' reaches
    // Parameter at the end of the line and gives a syntax error.
    for (;;) {
      TParameter parameter;
      if (const int error = Parameter(parameter)) return error;
      unit.parameters.push_back(std::move(parameter));
      SkipSpace();
      if (AtUnitEnd()) return kNoError;
      if (Peek() != ',') return kSyntaxError;
      ++pos_;
      SkipSpace();
    }
  }

  // The parameter must be followed by white space, ",", ";" or the end.
  bool Separated() const { return AtEnd() || IsSpace(Peek()) || Peek() == ',' || Peek() == ';'; }

  int Parameter(TParameter& p) {
    const char c = Peek();
    // The closing quote must match the opening one, and the other kind may appear inside. A
    // doubled quote is kept once, so 'it''s' reads as it's.
    if (c == '"' || c == '\'') {
      ++pos_;
      p.type = TParameter::TType::String;
      for (;;) {
        if (AtEnd()) return kSyntaxError;
        const char d = line_[pos_++];
        if (d == c) {
          if (Peek() != c) break;
          ++pos_;  // a doubled quote stands for one
        }
        p.text += d;
      }
      return Separated() ? kNoError : kSyntaxError;
    }
    // A word is read like a mnemonic, so digits and underscores may follow its first letter.
    if (IsAlpha(c)) {
      p.type = TParameter::TType::Word;
      Mnemonic(p.text);
      return Separated() ? kNoError : kSyntaxError;
    }
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') return Number(p);
    return kSyntaxError;
  }

  // Sign, digits and fraction are scanned first, so from_chars is handed only the number. A lone
  // '.' or '-' has no digits and is a syntax error.
  int Number(TParameter& p) {
    p.type = TParameter::TType::Number;
    const size_t begin = pos_;
    if (Peek() == '+' || Peek() == '-') ++pos_;
    size_t digits = 0;
    while (IsDigit(Peek())) ++pos_, ++digits;
    if (Peek() == '.') {
      ++pos_;
      while (IsDigit(Peek())) ++pos_, ++digits;
    }
    if (digits == 0) return kSyntaxError;
    // An exponent only when digits follow; otherwise the E begins a unit.
    if (Peek() == 'E' || Peek() == 'e') {
      // Looks ahead without moving. In '2EV' no digit follows the E, so the E stays for the
      // suffix, while '1E3HZ' reads 1000 with suffix HZ.
      size_t look = pos_ + 1;
      if (look < line_.size() && (line_[look] == '+' || line_[look] == '-')) ++look;
      if (look < line_.size() && IsDigit(line_[look])) {
        pos_ = look;
        while (IsDigit(Peek())) ++pos_;
      }
    }
    std::string_view text = line_.substr(begin, pos_ - begin);
    // from_chars takes no leading '+', so it is dropped here; a '-' is kept.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
      // Beyond a double: as good as infinite, or as good as zero.
      const bool negative = text.front() == '-';
      // The character after the E always exists, because the exponent was taken only when a sign
      // or digit followed it. So '1e-999' gives 0 and '-1e999' gives minus infinity.
      const bool tiny = text.find_first_of("eE") != std::string_view::npos &&
                        text[text.find_first_of("eE") + 1] == '-';
      value = tiny ? 0.0
                   : (negative ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::infinity());
    } else if (ec != std::errc() || end != text.data() + text.size()) {
      return kSyntaxError;
    }
    p.number = value;
    // A unit may follow, after white space or none.
    const size_t before = pos_;
    SkipSpace();
    if (IsAlpha(Peek())) {
      while (IsAlpha(Peek())) p.text += Upper(line_[pos_++]);
    } else {
      pos_ = before;
    }
    return Separated() ? kNoError : kSyntaxError;
  }

  std::string_view line_;
  size_t pos_ = 0;
};

}  // namespace

// The short form ends at the first lower-case letter and never resumes, so 'ABcD' gives 'AB' and
// 'ABCD'.
TForms FormsOf(std::string_view spelling) {
  TForms forms;
  bool shortPart = true;
  for (const char c : spelling) {
    shortPart = shortPart && !(c >= 'a' && c <= 'z');
    if (shortPart) forms.short_form += c;
    forms.long_form += Upper(c);
  }
  return forms;
}

std::vector<TUnit> ParseMessage(std::string_view line) {
  std::vector<TUnit> units;
  TReader reader(line);
  // Leading white space and empty units ('; ;*RST') are passed over. Once a unit has an error,
  // reading stops, so nothing after it is returned.
  for (;;) {
    reader.SkipSpace();
    if (reader.AtEnd()) break;
    if (reader.Peek() == ';') {  // an empty unit says nothing
      reader.Skip();
      continue;
    }
    units.push_back(reader.Unit());
    if (units.back().error != kNoError) break;
    // Unit stops at ';' or at the end, so this skips just the separator.
    if (!reader.AtEnd()) reader.Skip();  // the ";"
  }
  return units;
}

}  // namespace lfgen::scpi
