// SPDX-License-Identifier: GPL-3.0-or-later
// The program's options, read before any window exists so that --help and
// --version work without a display. Only options are read here: the first
// argument "t" (the test layout) is the main window's own to read.
#pragma once

#include <cstdio>
#include <string>

namespace lfgen {

enum class TCommandAction { caRun, caHelp, caVersion, caError };

struct TCommandLine {
  TCommandAction action = TCommandAction::caRun;
  std::string error;  // caError: what is wrong, one line without the program name
};

// Reads argv[1 ...]. --help and --version answer at once, whichever comes
// first; after "--" nothing counts as an option. Every other argument is left
// alone, as the window has always ignored it.
TCommandLine ParseCommandLine(int argc, const char* const* argv);

std::string HelpText();
std::string VersionText();

// Answers what the command line asked instead of running the window: help or
// version on `out`, an error on `err`. Returns the exit status: 0, or 2 for a
// bad command line or a failed write.
int AnswerCommandLine(const TCommandLine& command, std::FILE* out, std::FILE* err);

}  // namespace lfgen
