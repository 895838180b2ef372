// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest inside a QApplication on the offscreen platform; started with
// --lfgen-child it is instead the whole program in a child process.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ChildProgram.h"
#include "Vcl.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--lfgen-child") == 0) lfgen::test::RunChild(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  lfgen::vcl::InstallFontSubstitutes();
  const int result = RUN_ALL_TESTS();
  // Output threads of the windows made here may still wait on their device.
  std::fflush(nullptr);
  std::_Exit(result);
}
