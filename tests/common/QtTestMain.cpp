// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for the widget tests: GoogleTest inside a QApplication.
#include <gtest/gtest.h>

#include <QApplication>

#include "Vcl.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery at build time only lists the tests: no display needed.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication application(argc, argv);
  lfgen::vcl::InstallFontSubstitutes();
  return RUN_ALL_TESTS();
}
