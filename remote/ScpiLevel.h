// SPDX-License-Identifier: GPL-3.0-or-later
// The units of the level commands: dB against the window's reference (the
// level display's own unit), dB against full scale, and, once the output's
// voltage is known, volts and the decibels of volts.
#pragma once

#include <string>
#include <string_view>

namespace lfgen::scpi {

enum class TLevelUnit { Db, Dbfs, Vpp, Vrms, Dbv, Dbu };

// The unit of bare numbers until VOLTage:UNIT says otherwise, as on bench
// generators.
inline constexpr TLevelUnit kDefaultLevelUnit = TLevelUnit::Vpp;

// The unit a name stands for (upper case, as VOLTage:UNIT takes it or as a
// number's suffix carries it) and the factor of its SCPI multiplier (1e-3 for
// MVPP; VPP and VRMS alone take one); false for a name that is no level unit.
bool LevelUnitOfName(std::string_view name, TLevelUnit& unit, double& factor);
// The name that VOLTage:UNIT? answers.
const char* LevelUnitName(TLevelUnit unit);
// Whether the unit needs to know the output's voltage (CALibration:VOLTage).
bool IsVoltUnit(TLevelUnit unit);

// What a level in any unit is measured against.
struct TLevelScale {
  double reference = 0;    // dB on the bar's scale that the level display shows as 0 dB
  double calibration = 0;  // V RMS of a full-scale sine at output 1, gain 255; 0: not known
};

// The bar's level in dB (before the reference is taken off) that `value` in
// `unit` stands for. Volt units need a calibration.
double BarLevel(double value, TLevelUnit unit, const TLevelScale& scale);

// The level that plays in `unit`, the bar at `position` (tenths of a dB)
// and `amplitude` the peak sample value that plays. Volt units need a
// calibration.
double LevelIn(TLevelUnit unit, int position, int amplitude, const TLevelScale& scale);

// A level as the queries answer it: one decimal for DB, two for the other
// decibels, five significant digits for volts.
std::string FormatLevel(double value, TLevelUnit unit);

}  // namespace lfgen::scpi
