// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include "TestColors.h"
#include "Vcl.h"

int main(int argc, char** argv) {
  // Never on the user's display, also when run by hand or for test discovery.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  lfgen::vcl::InstallFontSubstitutes();

  // Distinct system colours, so that every drawing pass and every colour rule
  // can be told apart in the pixels.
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

  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
