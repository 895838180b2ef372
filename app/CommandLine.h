// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line, read here and nowhere else, before any window
// exists so that --help and --version work without a display. One table of
// the program's own options and one loop over the arguments. Every other
// argument is left alone, in its order, for Qt (-platform, -style ...) and
// then the window, whose first argument ("t") chooses its layout.
#pragma once

#include <QString>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "remote/ScpiServer.h"

namespace lfgen {

enum class TCommandAction { caRun, caHelp, caVersion, caError };

struct TCommandLine {
  TCommandLine() = default;
  TCommandLine(TCommandAction a, std::string e) : action(a), error(std::move(e)) {}

  TCommandAction action = TCommandAction::caRun;
  std::string error;  // caError: what is wrong, one line without the program name
  // caRun: the remote control as --scpi[=PORT] and --scpi-bind ADDRESS ask.
  scpi::TScpiOptions scpi;
  // Where in argv the arguments that are not the program's options stand,
  // the program name first; see LeaveOthers.
  std::vector<int> others;
};

// Reads argv[1 ...]. --help and --version answer at once, whichever comes
// first; a bad value of one of the program's options is caError, the first
// one found; after "--" nothing counts as an option. Every other argument is
// left alone, as the window has always ignored it.
TCommandLine ParseCommandLine(int argc, const char* const* argv);

// Takes the program's options out of argv, so that Qt and the window see the
// other arguments as they were given, in their order.
void LeaveOthers(const TCommandLine& command, int& argc, char** argv);

// The window's layout argument: the first one that neither the program's
// options nor Qt's own took. Called with the argv that LeaveOthers left,
// once the application object has taken Qt's options out of it.
QString LayoutArgument(int argc, const char* const* argv);

std::string HelpText();
std::string VersionText();

// Answers what the command line asked instead of running the window: help or
// version on `out`, an error (with the pointer to --help) on `err`. Returns
// the exit status: 0, or 2 for a bad command line or a failed write.
int AnswerCommandLine(const TCommandLine& command, std::FILE* out, std::FILE* err);

}  // namespace lfgen
