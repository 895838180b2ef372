// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiParameters.h"

#include <cmath>
#include <cstdio>

#include "remote/ScpiErrors.h"

namespace lfgen::scpi {

namespace {

// A multiplier prefix and its factor, compared whole against the part of a suffix before the unit.
struct TMultiplier {
  const char* prefix;
  double factor;
};
// SCPI-99's suffix multipliers.
constexpr TMultiplier kMultipliers[] = {
    {"EX", 1e18}, {"PE", 1e15}, {"T", 1e12}, {"G", 1e9},   {"MA", 1e6},  {"K", 1e3},
    {"M", 1e-3},  {"U", 1e-6},  {"N", 1e-9}, {"P", 1e-12}, {"F", 1e-15}, {"A", 1e-18},
};

// What one of the unit that the number carries is in the first unit.
int UnitFactor(const TParameter& p, const TUnitScale* units, double& factor) {
  // With no suffix, the number is already in the first unit. Otherwise each table entry is tried
  // as it stands, then after a multiplier, and the first hit wins: with kVolts 'MV' gives 1e-3,
  // with kDegrees 'RAD' gives 180/pi. The table ends at the entry with a null name, and an
  // unmatched suffix gives kInvalidSuffix.
  factor = 1.0;
  if (p.text.empty()) return kNoError;
  for (const TUnitScale* u = units; u->name != nullptr; ++u) {
    double multiplier = 1.0;
    if (p.text == u->name || MultiplierOf(p.text, u->name, multiplier)) {
      factor = multiplier * u->factor;
      return kNoError;
    }
  }
  return kInvalidSuffix;
}

}  // namespace

bool MultiplierOf(std::string_view suffix, std::string_view unit, double& factor) {
  // The prefix must not be empty, so a suffix equal to the unit is left to the caller's exact
  // match.
  if (suffix.size() <= unit.size() || !suffix.ends_with(unit)) return false;
  const std::string_view prefix = suffix.substr(0, suffix.size() - unit.size());
  // Only before HZ does M mean mega. Before any other unit it is milli from the table, so 'MS' is
  // 1e-3 s.
  if (prefix == "M" && unit == "HZ") {
    factor = 1e6;
    return true;
  }
  // The prefix is compared whole, so 'MA' and 'M' can never both match one suffix, and the table's
  // order does not matter.
  for (const TMultiplier& m : kMultipliers) {
    if (prefix == m.prefix) {
      factor = m.factor;
      return true;
    }
  }
  return false;
}

bool WordIs(const TParameter& p, const char* shortForm, const char* longForm) {
  return p.type == TParameter::TType::Word && (p.text == shortForm || p.text == longForm);
}

int ReadNumeric(const TParameter& p, const TNumeric& range, long long& out) {
  if (p.type == TParameter::TType::String) return kDataTypeError;
  if (p.type == TParameter::TType::Word) {
    // Words ignore number and units. MIN, MAX and DEF give the range's own values, already in
    // steps.
    if (WordIs(p, "MIN", "MINIMUM")) {
      out = range.min;
    } else if (WordIs(p, "MAX", "MAXIMUM")) {
      out = range.max;
    } else if (WordIs(p, "DEF", "DEFAULT")) {
      out = range.def;
    } else {
      return kIllegalParameterValue;
    }
    return kNoError;
  }
  double factor = 1.0;
  if (const int e = UnitFactor(p, range.units, factor)) return e;
  // Scales into the setting's unit, then into steps: '1.5KHZ' with a 1 Hz step gives 1500. The
  // negated test also rejects NaN and the infinities, each of which fails one of the two
  // comparisons.
  const double steps = std::nearbyint(p.number * factor / range.step);
  if (!(steps >= static_cast<double>(range.min) && steps <= static_cast<double>(range.max)))
    return kDataOutOfRange;
  out = static_cast<long long>(steps);
  return kNoError;
}

int ReadReal(const TParameter& p, const TUnitScale* units, double& out) {
  if (p.type == TParameter::TType::String) return kDataTypeError;
  if (p.type == TParameter::TType::Word) return kIllegalParameterValue;
  double factor = 1.0;
  if (const int e = UnitFactor(p, units, factor)) return e;
  // Only finiteness is checked, so an overflowing '1E999', read as infinity, gives
  // kDataOutOfRange.
  out = p.number * factor;
  return std::isfinite(out) ? kNoError : kDataOutOfRange;
}

int ReadBoolean(const TParameter& p, bool& out) {
  if (p.type == TParameter::TType::String) return kDataTypeError;
  if (p.type == TParameter::TType::Word) {
    if (p.text == "ON") {
      out = true;
    } else if (p.text == "OFF") {
      out = false;
    } else {
      return kIllegalParameterValue;
    }
    return kNoError;
  }
  // A number with a suffix such as '1V' is refused before its value is looked at. The value is
  // rounded first: 0.4 is off, 0.6 is on, and 0.5 rounds to the even 0 under the default rounding
  // mode, so it is off.
  if (!p.text.empty()) return kInvalidSuffix;
  if (!std::isfinite(p.number)) return kIllegalParameterValue;
  out = std::nearbyint(p.number) != 0.0;
  return kNoError;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // A negative value that rounds to zero is shown as zero.
  if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

}  // namespace lfgen::scpi
