// SPDX-License-Identifier: GPL-3.0-or-later
// The error and event codes that the SCPI instrument reports, with the
// standard texts that SYSTem:ERRor? gives for them.
#pragma once

namespace lfgen::scpi {

enum TErrorCode : int {
  kNoError = 0,
  kCommandError = -100,
  kSyntaxError = -102,
  kDataTypeError = -104,
  kParameterNotAllowed = -108,
  kMissingParameter = -109,
  kUndefinedHeader = -113,
  kHeaderSuffixOutOfRange = -114,
  kInvalidSuffix = -131,
  kSettingsConflict = -221,
  kDataOutOfRange = -222,
  kIllegalParameterValue = -224,
  kQueueOverflow = -350,
  kInputBufferOverrun = -363,

  // Standard errors with a text of the instrument's own after the standard
  // one, saying what to do: the standard number less a multiple of 1000, so
  // that they pass through every "int" as the others do.
  // A bare level, or a level query, in a volt unit before the calibration.
  kBareLevelUncalibrated = kSettingsConflict - 1000,
  // A volt unit named (VOLT:UNIT VRMS, 0.5 VPP) before the calibration.
  kVoltsUncalibrated = kSettingsConflict - 2000,
};

// The standard number of a code (-221 for kVoltsUncalibrated).
constexpr int ErrorNumber(int code) {
  return code % 1000;
}
// The text that SYSTem:ERRor? gives ("Settings conflict;set CAL:VOLT first").
const char* ErrorText(int code);

}  // namespace lfgen::scpi
