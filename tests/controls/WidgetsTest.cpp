// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QWidget>

#include "controls/Edit.h"
#include "controls/Gauge.h"
#include "controls/Panel.h"
#include "controls/RadioGroup.h"
#include "controls/StaticText.h"
#include "controls/Vcl.h"

namespace {

QRgb Rgb(const char* name) {
  return lfgen::vcl::ColorByName(name).rgb();
}

TEST(Gauge, ProgressIsClamped) {
  TGauge gauge;
  gauge.setProperty("MinValue", 0);
  gauge.setProperty("MaxValue", 100);
  const int cases[][2] = {{10, 10}, {-5, 0}, {150, 100}, {100, 100}, {0, 0}, {42, 42}};
  for (const auto& c : cases) {
    gauge.SetProgress(c[0]);
    EXPECT_EQ(gauge.Progress(), c[1]) << c[0];
  }
}

TEST(Gauge, NeedleStandsOnTheBottomEdge) {
  // The sweep gauge: a 29 x 19 needle in navy on an aqua dial, no border.
  TGauge gauge;
  gauge.resize(29, 19);
  gauge.setProperty("Kind", "gkNeedle");
  gauge.setProperty("BackColor", "clAqua");
  gauge.setProperty("ForeColor", "clNavy");
  gauge.setProperty("ShowText", false);
  gauge.setProperty("BorderStyle", "bsNone");
  auto render = [&gauge](int progress) {
    gauge.SetProgress(progress);
    QImage image(gauge.size(), QImage::Format_RGB32);
    gauge.render(&image);
    return image;
  };
  const QImage half = render(50);
  EXPECT_EQ(half.pixel(0, 0), Rgb("clBtnFace"));  // outside the dial
  EXPECT_EQ(half.pixel(14, 8), Rgb("clNavy"));    // needle straight up
  EXPECT_EQ(half.pixel(7, 12), Rgb("clAqua"));
  const QImage none = render(0);
  EXPECT_EQ(none.pixel(14, 8), Rgb("clAqua"));
  const QImage quarter = render(25);  // up and to the left, to (4, 5)
  EXPECT_EQ(quarter.pixel(14, 8), Rgb("clAqua"));
  const int row = 12;
  int navy = 0;
  for (int x = 8; x <= 10; ++x) navy += quarter.pixel(x, row) == Rgb("clNavy");
  EXPECT_EQ(navy, 1) << "one needle pixel near (9, 12)";
}

TEST(Gauge, HorizontalBarDefaults) {
  TGauge gauge;
  gauge.resize(100, 100);
  EXPECT_EQ(gauge.Kind(), "gkHorizontalBar");
  EXPECT_TRUE(gauge.ShowText());
  EXPECT_EQ(gauge.BorderStyle(), "bsSingle");
  gauge.SetProgress(50);
  QImage image(gauge.size(), QImage::Format_RGB32);
  gauge.render(&image);
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));          // border
  EXPECT_EQ(image.pixel(20, 10), qRgb(0, 0, 0));        // done part
  EXPECT_EQ(image.pixel(80, 10), qRgb(255, 255, 255));  // rest
}

TEST(RadioGroup, OnClickOnlyWhenTheUserSelectsAnotherItem) {
  QWidget window;
  auto* group = new TRadioGroup(&window);
  group->setGeometry(2, 0, 222, 110);
  group->setProperty("ItemIndex", 0);  // before the items, as a form may do
  group->setProperty("Items", QStringList{"SIN", "меандр", "шум Р", "шум G", "ГЛИН"});
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_EQ(group->ItemIndex(), 0);
  EXPECT_TRUE(group->Button(0)->isChecked());
  QList<int> clicked;
  QObject::connect(group, &TRadioGroup::OnClick, group, [&](QObject* sender) {
    clicked << static_cast<TRadioGroup*>(sender)->ItemIndex();
  });

  QTest::mouseClick(group->Button(1), Qt::LeftButton, {}, QPoint(6, 9));
  QTest::mouseClick(group->Button(1), Qt::LeftButton, {}, QPoint(6, 9));  // already selected
  group->Button(1)->setFocus();
  QTest::keyClick(group->Button(1), Qt::Key_Down);
  group->SetItemIndex(4);  // from code
  EXPECT_EQ(clicked, (QList<int>{1, 2}));
  EXPECT_EQ(group->ItemIndex(), 4);
  EXPECT_TRUE(group->Button(4)->isChecked());
  // One column, rows sharing the height below the caption line.
  EXPECT_EQ(group->Button(0)->x(), 8);
  EXPECT_EQ(group->Button(1)->y() - group->Button(0)->y(),
            (110 - group->fontMetrics().height() - 5) / 5);
}

// The group is one tab stop, entered at its selected item from either side,
// also after a selection from code; with none selected, at the first item.
TEST(RadioGroup, TabEntersAtTheSelectedItem) {
  QWidget window;
  auto* before = new QLineEdit(&window);
  auto* group = new TRadioGroup(&window);
  group->setGeometry(2, 30, 222, 110);
  group->SetItems({"SIN", "меандр", "шум Р", "шум G", "ГЛИН"});
  auto* after = new QLineEdit(&window);  // after the items in the focus chain
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Shift+Tab from the widget after the group, Tab from the one before it,
  // and on out of the group the same way.
  const auto enters = [&](int item) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
      QWidget* from = forward ? before : after;
      from->setFocus();
      const Qt::KeyboardModifiers shift = forward ? Qt::NoModifier : Qt::ShiftModifier;
      QTest::keyClick(from, forward ? Qt::Key_Tab : Qt::Key_Backtab, shift);
      EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(group->Button(item)));
      QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab, shift);
      EXPECT_EQ(QApplication::focusWidget(), forward ? after : before);
    }
  };
  struct Case {
    int index;  // selected from code, or by a click when `click`
    bool click;
    int entered;
  };
  const Case cases[] = {{2, false, 2}, {3, true, 3}, {0, false, 0}, {-1, false, 0}, {4, false, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.index << (c.click ? " clicked" : ""));
    if (c.click) {
      QTest::mouseClick(group->Button(c.index), Qt::LeftButton, {}, QPoint(6, 9));
    } else {
      group->SetItemIndex(c.index);
    }
    ASSERT_EQ(group->ItemIndex(), c.index);
    enters(c.entered);
    // Arrow keys move the selection and the focus together; Tab follows.
    if (c.index == 4) {
      QTest::keyClick(before, Qt::Key_Tab);
      QTest::keyClick(group->Button(4), Qt::Key_Up);
      EXPECT_EQ(group->ItemIndex(), 3);
      enters(3);
    }
  }
}

TEST(Edit, ChangeAndClickEvents) {
  QWidget window;
  auto* edit = new TEdit(&window);
  edit->setGeometry(1, 28, 42, 21);
  edit->setProperty("Text", "800");
  window.show();
  int changes = 0;
  int clicks = 0;
  QObject::connect(edit, &TEdit::OnChange, edit, [&] { ++changes; });
  QObject::connect(edit, &TEdit::OnClick, edit, [&] { ++clicks; });
  QTest::keyClicks(edit, "5a");
  edit->SetText("-100");
  edit->SetText("-100");
  EXPECT_EQ(changes, 3);
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(80, 5));  // let go outside
  EXPECT_EQ(clicks, 1);
  edit->SetColor(lfgen::vcl::ColorByName("clFuchsia"));
  EXPECT_EQ(edit->Color(), QColor(255, 0, 255));
}

TEST(StaticTextAndPanel, Borders) {
  TStaticText text;
  EXPECT_EQ(text.frameShadow(), QFrame::Sunken);
  text.setProperty("Caption", "уровень");
  EXPECT_EQ(text.Caption(), "уровень");
  TPanel panel;
  EXPECT_EQ(panel.frameShadow(), QFrame::Raised);
  panel.SetBevelOuter("bvNone");
  EXPECT_EQ(panel.frameShape(), QFrame::NoFrame);
  panel.setProperty("BevelOuter", "bvLowered");
  EXPECT_EQ(panel.frameShadow(), QFrame::Sunken);
}

}  // namespace
