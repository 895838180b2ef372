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
  // Builds the sweep period control, 1 to 50 with start value 1, and a line edit after it so that
  // Tab has somewhere to go. The window must be active before the control can hold focus for the
  // key tests.
  void SetUp() override {
    window_.resize(200, 100);
    spin_ = new TSpinEdit(&window_);
    spin_->setGeometry(10, 10, 40, 22);
    spin_->setProperty("MinValue", 1);
    spin_->setProperty("MaxValue", 50);
    spin_->setProperty("Value", 1);
    next_ = new QLineEdit(&window_);
    next_->setGeometry(10, 50, 80, 22);
    // Records the text after every OnChange, so a test can check both how many changes there were
    // and the text at each one.
    QObject::connect(spin_, &TSpinEdit::OnChange, spin_, [this](QObject* sender) {
      EXPECT_EQ(sender, spin_);
      texts_ << spin_->Text();
    });
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    spin_->setFocus();
  }

  // Empties the editor first and only then clears the record, so the deletion's own change is
  // never counted. Only the typed keys leave entries.
  void Type(const QString& keys) {
    spin_->Editor()->selectAll();
    QTest::keyClick(spin_->Editor(), Qt::Key_Delete);
    texts_.clear();
    QTest::keyClicks(spin_->Editor(), keys);
  }

  QWidget window_;
  TSpinEdit* spin_ = nullptr;
  QLineEdit* next_ = nullptr;
  QStringList texts_;
};

TEST_F(SpinEditTest, TypingKeepsOnlyDigitsSignsAndTheSeparator) {
  // The letters, space and x are refused and leave no entry, so the six accepted characters give
  // six changes.
  Type("1a2 .b-+3x");
  EXPECT_EQ(spin_->Text(), "12.-+3");
  EXPECT_EQ(texts_, (QStringList{"1", "12", "12.", "12.-", "12.-+", "12.-+3"}));
}

TEST_F(SpinEditTest, ShortcutsPassTheFilter) {
  Type("25");
  QTest::keyClick(spin_->Editor(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(spin_->Editor()->selectedText(), "25");
  QTest::keyClicks(spin_->Editor(), "7");
  EXPECT_EQ(spin_->Text(), "7");
}

TEST_F(SpinEditTest, ValueReadsTheText) {
  struct Case {
    const char* text;
    int value;
  };
  // A text that is not a whole number reads as MinValue 1; this includes a trailing space, "1.5"
  // and "+". Numbers outside the range are clamped, for example "75" reads 50 and "0" reads 1.
  const Case cases[] = {
      {"25", 25}, {"  7", 7},  {"+7", 7},           {"0", 1}, {"75", 50}, {"-3", 1},
      {"", 1},    {"7 ", 1},   {"1.5", 1},          {"+", 1}, {"x", 1},   {"99999999999", 50},
      {"50", 50}, {"051", 50}, {"-99999999999", 1},
  };
  for (const Case& c : cases) {
    spin_->SetText(c.text);
    EXPECT_EQ(spin_->Value(), c.value) << '"' << c.text << '"';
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
    // Tab moves focus to next_. The control then rewrites the text if it is out of range, and that
    // rewrite adds one more change, as in "75" becoming "50".
    QTest::keyClick(spin_->Editor(), Qt::Key_Tab);
    ASSERT_TRUE(next_->hasFocus());
    EXPECT_EQ(spin_->Text(), c.left) << c.typed;
    EXPECT_EQ(texts_, c.changes) << c.typed;
    spin_->setFocus();
  }
}

TEST_F(SpinEditTest, ArrowsStepWithinTheRange) {
  // A point inside the small arrow buttons.
  const QPoint middle(7, 5);
  QTest::mouseClick(spin_->UpButton(), Qt::LeftButton, {}, middle);
  EXPECT_EQ(spin_->Text(), "2");
  QTest::keyClick(spin_->Editor(), Qt::Key_Up);
  EXPECT_EQ(spin_->Text(), "3");
  QTest::mouseClick(spin_->DownButton(), Qt::LeftButton, {}, middle);
  QTest::keyClick(spin_->Editor(), Qt::Key_Down);
  QTest::keyClick(spin_->Editor(), Qt::Key_Down);
  EXPECT_EQ(spin_->Text(), "1");
  spin_->SetValue(50);
  // Clearing here leaves only the click's changes to check at the upper bound.
  texts_.clear();
  QTest::mouseClick(spin_->UpButton(), Qt::LeftButton, {}, middle);
  EXPECT_EQ(spin_->Text(), "50");
  EXPECT_TRUE(texts_.isEmpty()) << "no change at the bound";
  // An arrow on a text that is not a number starts from MinValue.
  spin_->SetText("");
  QTest::mouseClick(spin_->UpButton(), Qt::LeftButton, {}, middle);
  EXPECT_EQ(spin_->Text(), "2");
}

}  // namespace
