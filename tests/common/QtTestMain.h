// SPDX-License-Identifier: GPL-3.0-or-later
// The one main of the widget test programs (QtTestMain.cpp): GoogleTest
// inside a QApplication on the offscreen platform, with the window's font
// substitutes. A test program adds its own set-up by registering it here
// during static initialisation, from a source file of the program itself
// (a registration in a static library would be left out by the linker):
//
//   const bool registered = lfgen::test::RunBeforeApplication(&UseMemoryDevice);
#pragma once

namespace lfgen::test {

// Runs first, with the unparsed command line; may take the process over and
// never return (the child program of ChildProgram.h).
bool RunAtStart(void (*hook)(int argc, char** argv));

// Runs before the QApplication is made (not when only listing the tests).
bool RunBeforeApplication(void (*hook)());

// Runs once the QApplication stands (not when only listing the tests).
bool RunAfterApplication(void (*hook)());

// Ends the program with std::_Exit once the tests have run: the output
// threads of windows made in the process may still wait on their device, and
// the program ends the same way.
bool EndWithoutDestructors();

}  // namespace lfgen::test
