// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for the widget tests: GoogleTest inside a QApplication.
#include "tests/common/QtTestMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "controls/Vcl.h"

namespace lfgen::test {
namespace {

// Filled during static initialisation, read only by main.
struct Hooks {
  std::vector<void (*)(int, char**)> at_start;
  std::vector<void (*)()> before_application;
  std::vector<void (*)()> after_application;
  bool end_without_destructors = false;
};

Hooks& Registered() {
  static Hooks hooks;
  return hooks;
}

}  // namespace

bool RunAtStart(void (*hook)(int argc, char** argv)) {
  Registered().at_start.push_back(hook);
  return true;
}

bool RunBeforeApplication(void (*hook)()) {
  Registered().before_application.push_back(hook);
  return true;
}

bool RunAfterApplication(void (*hook)()) {
  Registered().after_application.push_back(hook);
  return true;
}

bool EndWithoutDestructors() {
  Registered().end_without_destructors = true;
  return true;
}

}  // namespace lfgen::test

int main(int argc, char** argv) {
  const lfgen::test::Hooks& hooks = lfgen::test::Registered();
  for (auto hook : hooks.at_start) hook(argc, argv);
  // Never on the user's display, also when run by hand.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery at build time only lists the tests: no display needed.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  for (auto hook : hooks.before_application) hook();
  QApplication application(argc, argv);
  lfgen::vcl::InstallFontSubstitutes();
  for (auto hook : hooks.after_application) hook();
  const int result = RUN_ALL_TESTS();
  if (hooks.end_without_destructors) {
    std::fflush(nullptr);
    std::_Exit(result);
  }
  return result;
}
