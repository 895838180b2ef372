// SPDX-License-Identifier: GPL-3.0-or-later
// Distinct system colours (TestColors.h), so that every drawing pass and every
// colour rule can be told apart in the pixels. Linked into a test program, it
// installs them once the QApplication stands.
#include <QApplication>
#include <QPalette>

#include "tests/common/QtTestMain.h"
#include "tests/common/TestColors.h"

namespace {

void InstallTestPalette() {
  QPalette pal = QApplication::palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Dark, about_test::kShadow);
    pal.setColor(group, QPalette::Light, about_test::kHighlight);
    pal.setColor(group, QPalette::Button, about_test::kBtnFace);
    pal.setColor(group, QPalette::Window, about_test::kBtnFace);
  }
  pal.setColor(QPalette::Disabled, QPalette::Text, about_test::kGrayText);
  pal.setColor(QPalette::Active, QPalette::WindowText, about_test::kWindowText);
  pal.setColor(QPalette::Inactive, QPalette::WindowText, about_test::kWindowText);
  QApplication::setPalette(pal);
}

[[maybe_unused]] const bool registered = lfgen::test::RunAfterApplication(&InstallTestPalette);

}  // namespace
