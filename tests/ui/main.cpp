// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the window tests; started with --lfgen-child it is instead the whole
// program in a child process (see ChildProgram.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ChildProgram.h"
#include "MemoryWaveDevice.h"
#include "Vcl.h"
#include "WaveOut.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--lfgen-child") == 0) lfgen::test::RunChild(argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  // Windows made in this process play into memory: no sound, and their output
  // threads wait on buffers that nobody finishes.
  lfgen::SetWaveDevice(std::make_shared<lfgen::TMemoryWaveDevice>());

  QApplication app(argc, argv);
  lfgen::vcl::InstallFontSubstitutes();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // The output threads of the windows made here may still be waiting: end
  // without running destructors under them, as the program does.
  std::fflush(nullptr);
  std::_Exit(result);
}
