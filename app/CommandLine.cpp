// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <string_view>

#include "LfgenVersion.h"
#include "SignalKinds.h"

namespace lfgen {

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  TCommandLine command;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help") {
      command.action = TCommandAction::caHelp;
      return command;
    }
    if (arg == "--version") {
      command.action = TCommandAction::caVersion;
      return command;
    }
  }
  return command;
}

std::string HelpText() {
  return "Usage: lfgen [t] [--scpi[=PORT]] [--scpi-bind ADDRESS]\n"
         "  or:  lfgen --help | --version\n"
         "Two-channel audio test-signal generator: a window that plays a sine, a\n"
         "band-limited square wave, uniform or Gaussian noise or a linear sweep, 0 to\n"
         "22000 Hz, as 16-bit stereo at 48000 frames per second on the sound server's\n"
         "default output.\n"
         "\n"
         "A first argument exactly \"t\" opens the test layout: the window keeps its full\n"
         "designed size, with a test area beside the controls. Any other first\n"
         "argument, or none, opens the compact layout at the top-left corner of the\n"
         "screen. Further arguments are ignored.\n"
         "\n"
         "      --scpi[=PORT]        answer SCPI remote-control commands on TCP PORT\n"
         "                           (5025 when not given)\n"
         "      --scpi-bind ADDRESS  listen on ADDRESS instead of the loopback address\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "\n"
         "Esc or the Exit button ends the program.\n"
         "\n"
         "The right channel plays one of the kinds below: the window's radio group has\n"
         "items for some of them, the SCPI command FUNCtion (with --scpi) takes the\n"
         "first name of each, lfgen-render --kind the second.\n"
         "\n"
         "Signal kinds:\n" +
         KindHelpLines(
             [](const TKindInfo& k) { return std::string(k.scpi) + ", " + std::string(k.name); },
             [](const TKindInfo& k) {
               return k.radio_item < 0 ? std::string()
                                       : "; window item " + std::to_string(k.radio_item + 1);
             },
             24);
}

std::string VersionText() {
  return std::string("lfgen ") + kVersion +
         "\n"
         "Copyright (C) 2026 The lfgen developers.\n"
         "License GPL-3.0-or-later: GNU GPL version 3 or later "
         "<https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

namespace {

bool Write(std::FILE* stream, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

}  // namespace

int AnswerCommandLine(const TCommandLine& command, std::FILE* out, std::FILE* err) {
  switch (command.action) {
    case TCommandAction::caHelp:
      return Write(out, HelpText()) ? 0 : 2;
    case TCommandAction::caVersion:
      return Write(out, VersionText()) ? 0 : 2;
    case TCommandAction::caError:
      Write(err, "lfgen: " + command.error + "\nTry 'lfgen --help' for more information.\n");
      return 2;
    case TCommandAction::caRun:
      break;
  }
  return 0;
}

}  // namespace lfgen
