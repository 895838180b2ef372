// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiErrors.h"

namespace lfgen::scpi {

// Maps each code to the text that SYSTem:ERRor? shows. The instrument's own codes keep the
// standard text and append, after a semicolon, what the user should do.
const char* ErrorText(int code) {
  switch (code) {
    case kNoError:
      return "No error";
    case kCommandError:
      return "Command error";
    case kSyntaxError:
      return "Syntax error";
    case kDataTypeError:
      return "Data type error";
    case kParameterNotAllowed:
      return "Parameter not allowed";
    case kMissingParameter:
      return "Missing parameter";
    case kUndefinedHeader:
      return "Undefined header";
    case kHeaderSuffixOutOfRange:
      return "Header suffix out of range";
    case kInvalidSuffix:
      return "Invalid suffix";
    case kSettingsConflict:
      return "Settings conflict";
    case kDataOutOfRange:
      return "Data out of range";
    case kIllegalParameterValue:
      return "Illegal parameter value";
    case kQueueOverflow:
      return "Queue overflow";
    case kInputBufferOverrun:
      return "Input buffer overrun";
    case kBareLevelUncalibrated:
      return "Settings conflict;set CAL:VOLT or VOLT:UNIT DB";
    case kVoltsUncalibrated:
      return "Settings conflict;set CAL:VOLT first";
    // Any code not listed falls back to the generic command error text, so every queued code still
    // gets a text.
    default:
      return "Command error";
  }
}

}  // namespace lfgen::scpi
