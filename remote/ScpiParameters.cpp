// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiParameters.h"

#include <cmath>
#include <cstdio>

#include "remote/ScpiErrors.h"

namespace lfgen::scpi {

namespace {

// What one of the unit that the number carries is in the first unit.
int UnitFactor(const TParameter& p, const TUnitScale* units, double& factor) {
  factor = 1.0;
  if (p.text.empty()) return kNoError;
  const TUnitScale* u = units;
  while (u->name != nullptr && p.text != u->name) ++u;
  if (u->name == nullptr) return kInvalidSuffix;
  factor = u->factor;
  return kNoError;
}

}  // namespace

bool WordIs(const TParameter& p, const char* shortForm, const char* longForm) {
  return p.type == TParameter::TType::Word && (p.text == shortForm || p.text == longForm);
}

int ReadNumeric(const TParameter& p, const TNumeric& range, long long& out) {
  if (p.type == TParameter::TType::String) return kDataTypeError;
  if (p.type == TParameter::TType::Word) {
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
