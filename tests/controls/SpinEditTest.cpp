// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include "controls/SpinEdit.h"

namespace {

// The sweep period control: 1..50 seconds, step 1.
class SpinEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(200, 100);
    spin = new TSpinEdit(&window);
    spin->setGeometry(10, 10, 40, 22);
    spin->setProperty("MinValue", 1);
    spin->setProperty("MaxValue", 50);
    spin->setProperty("Value", 1);
    next = new QLineEdit(&window);
    next->setGeometry(10, 50, 80, 22);
    QObject::connect(spin, &TSpinEdit::OnChange, spin, [this](QObject* sender) {
      EXPECT_EQ(sender, spin);
      texts << spin->Text();
    });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    spin->setFocus();
  }

  void Type(const QString& keys) {
    spin->Editor()->selectAll();
    QTest::keyClick(spin->Editor(), Qt::Key_Delete);
    texts.clear();
    QTest::keyClicks(spin->Editor(), keys);
  }

  QWidget window;
  TSpinEdit* spin = nullptr;
  QLineEdit* next = nullptr;
  QStringList texts;
};

TEST_F(SpinEditTest, TypingKeepsOnlyDigitsSignsAndTheSeparator) {
  Type("1a2 .b-+3x");
  EXPECT_EQ(spin->Text(), "12.-+3");
  EXPECT_EQ(texts, (QStringList{"1", "12", "12.", "12.-", "12.-+", "12.-+3"}));
}

TEST_F(SpinEditTest, ShortcutsPassTheFilter) {
  Type("25");
  QTest::keyClick(spin->Editor(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(spin->Editor()->selectedText(), "25");
  QTest::keyClicks(spin->Editor(), "7");
  EXPECT_EQ(spin->Text(), "7");
}

TEST_F(SpinEditTest, ValueReadsTheText) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"25", 25}, {"  7", 7},  {"+7", 7},           {"0", 1}, {"75", 50}, {"-3", 1},
      {"", 1},    {"7 ", 1},   {"1.5", 1},          {"+", 1}, {"x", 1},   {"99999999999", 50},
      {"50", 50}, {"051", 50}, {"-99999999999", 1},
  };
  for (const Case& c : cases) {
    spin->SetText(c.text);
    EXPECT_EQ(spin->Value(), c.value) << '"' << c.text << '"';
  }
}

TEST_F(SpinEditTest, LeavingReplacesAnOutOfRangeNumberByTheBound) {
  struct Case {
    const char* typed;
    const char* left;
    QStringList changes;
  };
  const Case cases[] = {
      {"75", "50", {"7", "75", "50"}},
      {"0", "1", {"0", "1"}},
      {"", "", {}},  // empty stays empty
      {"12", "12", {"1", "12"}},
      {"1.5", "1.5", {"1", "1.", "1.5"}},  // not a whole number: left alone
  };
  for (const Case& c : cases) {
    Type(c.typed);
    QTest::keyClick(spin->Editor(), Qt::Key_Tab);
    ASSERT_TRUE(next->hasFocus());
    EXPECT_EQ(spin->Text(), c.left) << c.typed;
    EXPECT_EQ(texts, c.changes) << c.typed;
    spin->setFocus();
  }
}

TEST_F(SpinEditTest, ArrowsStepWithinTheRange) {
  const QPoint middle(7, 5);
  QTest::mouseClick(spin->UpButton(), Qt::LeftButton, {}, middle);
  EXPECT_EQ(spin->Text(), "2");
  QTest::keyClick(spin->Editor(), Qt::Key_Up);
  EXPECT_EQ(spin->Text(), "3");
  QTest::mouseClick(spin->DownButton(), Qt::LeftButton, {}, middle);
  QTest::keyClick(spin->Editor(), Qt::Key_Down);
  QTest::keyClick(spin->Editor(), Qt::Key_Down);
  EXPECT_EQ(spin->Text(), "1");
  spin->SetValue(50);
  texts.clear();
  QTest::mouseClick(spin->UpButton(), Qt::LeftButton, {}, middle);
  EXPECT_EQ(spin->Text(), "50");
  EXPECT_TRUE(texts.isEmpty()) << "no change at the bound";
  // An arrow on a text that is not a number starts from MinValue.
  spin->SetText("");
  QTest::mouseClick(spin->UpButton(), Qt::LeftButton, {}, middle);
  EXPECT_EQ(spin->Text(), "2");
}

}  // namespace
