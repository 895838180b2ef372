// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScpiParameters.h"

#include <cmath>
#include <cstdio>

#include "ScpiErrors.h"

namespace lfgen::scpi {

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
  if (!p.text.empty()) {
    const TUnitScale* u = range.units;
    while (u->name != nullptr && p.text != u->name) ++u;
    if (u->name == nullptr) return kInvalidSuffix;
    factor = u->factor;
  }
  const double steps = std::nearbyint(p.number * factor / range.step);
  if (!(steps >= static_cast<double>(range.min) && steps <= static_cast<double>(range.max)))
    return kDataOutOfRange;
  out = static_cast<long long>(steps);
  return kNoError;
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

std::string Fixed1(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string s = text;
  if (s == "-0.0") s = "0.0";
  return s;
}

}  // namespace lfgen::scpi
