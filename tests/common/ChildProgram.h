// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program run in a child process (this test binary started again
// with --lfgen-child), for the tests that need the process to end. Linked
// into a test program, it has the shared main (QtTestMain.h) run the child
// when the program is started that way.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lfgen::test {

// In the child: runs the program with the device and the action that
// `argv[2]` names ("action:device"), passing argv[3...] on as the program's
// own arguments. Never returns.
[[noreturn]] void RunChild(int argc, char** argv);

struct TChildResult {
  bool finished = false;  // ended by itself within the time limit
  bool crashed = false;
  int exit_code = -1;
  QString output;  // what the child printed: one "key=value" line per fact
  QString errors;  // what it wrote to standard error
};

// In the test: starts the child and waits for it to end. It runs on the
// platform that `environment` names in QT_QPA_PLATFORM, offscreen when none.
//   action  esc | escedit | exit5 | exit1 | close | work | aboutkeys | wmclass
//   device  memory (an in-memory device) | nodevice (one that can be neither
//           queried nor opened)
//           | system (PortAudio as the environment gives it)
TChildResult RunChildProgram(
    const QString& action, const QString& device, const QStringList& programArguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

}  // namespace lfgen::test
