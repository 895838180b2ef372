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
// 0 dBu: the RMS voltage that puts 1 mW into 600 ohms.
const double kDbuVolts = std::sqrt(0.6);

struct TUnitName {
  const char* name;
  TLevelUnit unit;
  double factor;
};
// The first entry of each unit is its name.
constexpr TUnitName kUnits[] = {
    {"DB", TLevelUnit::Db, 1.0},     {"DBFS", TLevelUnit::Dbfs, 1.0},
    {"VPP", TLevelUnit::Vpp, 1.0},   {"VRMS", TLevelUnit::Vrms, 1.0},
    {"DBV", TLevelUnit::Dbv, 1.0},   {"DBU", TLevelUnit::Dbu, 1.0},
    {"MVPP", TLevelUnit::Vpp, 1e-3}, {"MVRMS", TLevelUnit::Vrms, 1e-3},
};

double Decibels(double ratio) {
  return 20.0 * std::log10(ratio);
}

double Ratio(double decibels) {
  return std::pow(10.0, decibels / 20.0);
}

}  // namespace

bool LevelUnitOfName(std::string_view name, TLevelUnit& unit, double& factor) {
  for (const TUnitName& u : kUnits) {
    if (name == u.name) {
      unit = u.unit;
      factor = u.factor;
      return true;
    }
  }
  return false;
}

const char* LevelUnitName(TLevelUnit unit) {
  for (const TUnitName& u : kUnits) {
    if (u.unit == unit) return u.name;
  }
  return "";
}

bool IsVoltUnit(TLevelUnit unit) {
  return unit != TLevelUnit::Db && unit != TLevelUnit::Dbfs;
}

double BarLevel(double value, TLevelUnit unit, const TLevelScale& scale) {
  // The RMS voltage of a sine whose peak is full scale, at this level.
  const double fullScaleVolts = scale.calibration;
  double peak = 0;  // in sample units
  switch (unit) {
    case TLevelUnit::Db:
      return value + scale.reference;
    case TLevelUnit::Dbfs:
      peak = kFullScale * Ratio(value);
      break;
    case TLevelUnit::Vpp:
      peak = kFullScale * value / (2.0 * std::numbers::sqrt2) / fullScaleVolts;
      break;
    case TLevelUnit::Vrms:
      peak = kFullScale * value / fullScaleVolts;
      break;
    case TLevelUnit::Dbv:
      peak = kFullScale * Ratio(value) / fullScaleVolts;
      break;
    case TLevelUnit::Dbu:
      peak = kFullScale * kDbuVolts * Ratio(value) / fullScaleVolts;
      break;
  }
  return Decibels(peak / static_cast<double>(kZeroDbPeak));
}

double LevelIn(TLevelUnit unit, int position, int amplitude, const TLevelScale& scale) {
  const double volts = scale.calibration * amplitude / kFullScale;  // RMS
  switch (unit) {
    case TLevelUnit::Db:
      return position / 10.0 - scale.reference;
    case TLevelUnit::Dbfs:
      return Decibels(amplitude / kFullScale);
    case TLevelUnit::Vpp:
      return 2.0 * std::numbers::sqrt2 * volts;
    case TLevelUnit::Vrms:
      return volts;
    case TLevelUnit::Dbv:
      return Decibels(volts);
    case TLevelUnit::Dbu:
      return Decibels(volts / kDbuVolts);
  }
  return 0;
}

std::string FormatLevel(double value, TLevelUnit unit) {
  switch (unit) {
    case TLevelUnit::Db:
      return Fixed(value, 1);
    case TLevelUnit::Dbfs:
    case TLevelUnit::Dbv:
    case TLevelUnit::Dbu:
      return Fixed(value, 2);
    case TLevelUnit::Vpp:
    case TLevelUnit::Vrms:
      break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.5G", value);
  return text;
}

}  // namespace lfgen::scpi
