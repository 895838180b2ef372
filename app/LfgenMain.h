// SPDX-License-Identifier: GPL-3.0-or-later
// The program's main block, kept apart from main() so that tests can run the
// whole program in a child process and drive it.
#pragma once

#include <functional>

namespace lfgen {

// Places where a test may step in; the program itself uses none.
struct TProgramHooks {
  // Runs once the application object exists, before any window is created.
  std::function<void()> after_application;
  // Runs once the windows exist and the main window is shown, just before the
  // message loop.
  std::function<void()> before_loop;
};

// Answers --help, --version and a bad option (see CommandLine.h) and ends; otherwise
// start-up (application object, the main window with its FormCreate, the About
// window created hidden), the message loop, and the end of the process with
// exit code 0. Never returns.
[[noreturn]] void RunProgram(int& argc, char** argv, const TProgramHooks& hooks = {});

}  // namespace lfgen
