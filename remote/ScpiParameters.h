// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the parameters of a command: numbers in their units and ranges,
// MIN, MAX and DEF, booleans; and the form of the numbers in answers.
#pragma once

#include <numbers>
#include <string>
#include <string_view>

#include "remote/ScpiLexer.h"

namespace lfgen::scpi {

// A unit that a number may carry, and what one of it is in the setting's
// unit. Each also takes SCPI's multipliers (KHZ, MS, MV; see MultiplierOf).
struct TUnitScale {
  const char* name;
  double factor;
};
inline constexpr TUnitScale kHertz[] = {{"HZ", 1.0}, {nullptr, 0}};
inline constexpr TUnitScale kSeconds[] = {{"S", 1.0}, {nullptr, 0}};
inline constexpr TUnitScale kVolts[] = {{"V", 1.0}, {nullptr, 0}};
inline constexpr TUnitScale kDegrees[] = {
    {"DEG", 1.0}, {"RAD", 180.0 / std::numbers::pi}, {nullptr, 0}};
inline constexpr TUnitScale kNoUnit[] = {{nullptr, 0}};

// The factor of the SCPI multiplier by which `suffix` begins before `unit`
// (1000 for "KHZ" and "HZ", 0.001 for "MV" and "V"); false when the suffix
// is not the unit after one. Before HZ, M is mega (MHZ), as SCPI has it.
bool MultiplierOf(std::string_view suffix, std::string_view unit, double& factor);

// A numeric setting: its range in steps of `step` units, its default.
struct TNumeric {
  long long min;
  long long max;
  long long def;
  double step;  // one position in the parameter's unit
  const TUnitScale* units;
};

// Whether the parameter is the word in its short or long form.
bool WordIs(const TParameter& p, const char* shortForm, const char* longForm);

// Reads a numeric parameter into whole steps; MIN, MAX and DEF give the
// bounds and the default. Values are rounded to the step, halves to even.
int ReadNumeric(const TParameter& p, const TNumeric& range, long long& out);

// Reads a number as it is, in the first unit of `units` (others scaled).
int ReadReal(const TParameter& p, const TUnitScale* units, double& out);

// ON, OFF, or a number: 0 is off, anything else on.
int ReadBoolean(const TParameter& p, bool& out);

// A number with `decimals` decimals, never "-0.0".
std::string Fixed(double value, int decimals);

}  // namespace lfgen::scpi
