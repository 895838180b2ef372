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
};
const char* ErrorText(int code);

}  // namespace lfgen::scpi
