// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiLevel.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine/Level.h"
#include "remote/ScpiParameters.h"

namespace lfgen::scpi {

namespace {

// Full scale as the renders count it: a peak of 32768 is 0 dBFS.
constexpr double kFullScale = 32768.0;

// Every level unit, each in one row. But for DB, which the bar and the
// reference define, a unit is a quantity q of the sine that plays, in
// decibels (20 log10 q) or as it is: q is `full_scale` for a full-scale
// sine, times the calibration for the volt units.
struct TUnitRow {
  TLevelUnit unit;
  const char* name;
  bool decibels;
  bool volts;         // needs the calibration; takes SCPI's multipliers if not in decibels
  double full_scale;  // q of a full-scale sine (per volt RMS of the calibration)
  int decimals;       // of the answers; 0: five significant digits
};
// 0 dBu is the RMS voltage that puts 1 mW into 600 ohms.
// clang-format off
const TUnitRow kUnits[] = {
    {TLevelUnit::Db,   "DB",   true,  false, 0,                            1},
    {TLevelUnit::Dbfs, "DBFS", true,  false, 1.0,                          2},
    {TLevelUnit::Vpp,  "VPP",  false, true,  2.0 * std::numbers::sqrt2,    0},
    {TLevelUnit::Vrms, "VRMS", false, true,  1.0,                          0},
    {TLevelUnit::Dbv,  "DBV",  true,  true,  1.0,                          2},
    {TLevelUnit::Dbu,  "DBU",  true,  true,  1.0 / std::sqrt(0.6),         2},
};
// clang-format on

const TUnitRow& RowOf(TLevelUnit unit) {
  for (const TUnitRow& row : kUnits) {
    if (row.unit == unit) return row;
  }
  return kUnits[0];
}

double Decibels(double ratio) {
  return 20.0 * std::log10(ratio);
}

double Ratio(double decibels) {
  return std::pow(10.0, decibels / 20.0);
}

// q of a full-scale sine in the row's unit.
double FullScale(const TUnitRow& row, const TLevelScale& scale) {
  return row.volts ? row.full_scale * scale.calibration : row.full_scale;
}

}  // namespace

bool LevelUnitOfName(std::string_view name, TLevelUnit& unit, double& factor) {
  for (const TUnitRow& row : kUnits) {
    factor = 1.0;
    if (name == row.name || (row.volts && !row.decibels && MultiplierOf(name, row.name, factor))) {
      unit = row.unit;
      return true;
    }
  }
  return false;
}

const char* LevelUnitName(TLevelUnit unit) {
  return RowOf(unit).name;
}

bool IsVoltUnit(TLevelUnit unit) {
  return RowOf(unit).volts;
}

double BarLevel(double value, TLevelUnit unit, const TLevelScale& scale) {
  if (unit == TLevelUnit::Db) return value + scale.reference;
  const TUnitRow& row = RowOf(unit);
  const double q = row.decibels ? Ratio(value) : value;
  const double peak = kFullScale * q / FullScale(row, scale);  // in sample units
  return Decibels(peak / static_cast<double>(kZeroDbPeak));
}

double LevelIn(TLevelUnit unit, int position, int amplitude, const TLevelScale& scale) {
  if (unit == TLevelUnit::Db) {
    // The bar's level while its amplitude plays; otherwise (the start
    // state's peak of 20000, before the level handler first runs) the
    // level of what plays.
    const double bar = position / 10.0;
    const double level = amplitude == AmplitudeOfLevel(bar)
                             ? bar
                             : Decibels(amplitude / static_cast<double>(kZeroDbPeak));
    return level - scale.reference;
  }
  const TUnitRow& row = RowOf(unit);
  const double q = FullScale(row, scale) * amplitude / kFullScale;
  return row.decibels ? Decibels(q) : q;
}

std::string FormatLevel(double value, TLevelUnit unit) {
  const TUnitRow& row = RowOf(unit);
  if (row.decimals > 0) return Fixed(value, row.decimals);
  char text[64];
  std::snprintf(text, sizeof text, "%.5G", value);
  return text;
}

}  // namespace lfgen::scpi
