// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <vector>

#include "controls/SpeedButton.h"
#include "controls/SpeedButton2.h"

namespace {

// kInside lies within the 41×19 toggle. kOutside is past its right edge but still inside the
// 300-pixel window.
const QPoint kInside(6, 6);
const QPoint kOutside(60, 6);  // right of a 41-pixel button

void Click(QWidget* w) {
  QTest::mousePress(w, Qt::LeftButton, {}, kInside);
  QTest::mouseRelease(w, Qt::LeftButton, {}, kInside);
}

// What the click handler saw: the state after the toggle, and the caption.
struct Seen {
  bool down;
  QString caption;
  bool operator==(const Seen&) const = default;
};

class SpeedButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(300, 100);
    window_.show();
  }

  TSpeedButton2* NewToggle(QWidget* parent, int left = 0) {
    auto* b = new TSpeedButton2(parent);
    b->setGeometry(left, 0, 41, 19);
    b->show();
    // The handler reads Down and Caption when the click fires, after the button has toggled.
    QObject::connect(b, &TSpeedButton::OnClick, b, [this](QObject* sender) {
      auto* s = static_cast<TSpeedButton*>(sender);
      // The cast holds because this connection is only made to the TSpeedButton2 just created.
      seen_.push_back({s->Down(), s->Caption()});
    });
    return b;
  }

  QWidget window_;
  std::vector<Seen> seen_;
};

TEST_F(SpeedButtonTest, ToggleDefaultsAndClicks) {
  TSpeedButton2* b = NewToggle(&window_);
  EXPECT_TRUE(b->AllowAllUp());
  EXPECT_EQ(b->GroupIndex(), 1);
  EXPECT_FALSE(b->Down());
  EXPECT_EQ(b->Caption(), "0");
  EXPECT_EQ(b->CaptionDown(), "1");
  EXPECT_EQ(b->CaptionUp(), "0");
  EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);

  Click(b);
  Click(b);
  Click(b);
  // Each click toggles the button, and the caption follows: "1" when down, "0" when up.
  const std::vector<Seen> expected{{true, "1"}, {false, "0"}, {true, "1"}};
  EXPECT_EQ(seen_, expected);
}

TEST_F(SpeedButtonTest, FormValuesReplaceDefaults) {
  // As the main window's form sets up its on/off switch.
  TSpeedButton2* b = NewToggle(&window_);
  // The form starts the button down with caption "on". The first click takes it up and shows
  // CaptionUp, "off".
  b->setProperty("Down", true);
  b->setProperty("Caption", "on");
  b->setProperty("CaptionDown", "on");
  b->setProperty("CaptionUp", "off");
  EXPECT_TRUE(b->Down());
  Click(b);
  Click(b);
  const std::vector<Seen> expected{{false, "off"}, {true, "on"}};
  EXPECT_EQ(seen_, expected);
}

TEST_F(SpeedButtonTest, ReleaseOutsideDoesNothing) {
  TSpeedButton2* b = NewToggle(&window_);
  QTest::mousePress(b, Qt::LeftButton, {}, kInside);
  QTest::mouseMove(b, kOutside);
  QTest::mouseRelease(b, Qt::LeftButton, {}, kOutside);
  // A release outside neither toggles nor clicks, and the caption stays as it was.
  EXPECT_FALSE(b->Down());
  EXPECT_EQ(b->Caption(), "0");
  EXPECT_TRUE(seen_.empty());
  // Leaving and coming back before the release still counts as inside.
  QTest::mousePress(b, Qt::LeftButton, {}, kInside);
  QTest::mouseMove(b, kOutside);
  QTest::mouseMove(b, kInside);
  QTest::mouseRelease(b, Qt::LeftButton, {}, kInside);
  EXPECT_EQ(seen_, (std::vector<Seen>{{true, "1"}}));
}

TEST_F(SpeedButtonTest, OtherButtonsDoNothing) {
  TSpeedButton2* b = NewToggle(&window_);
  QTest::mouseClick(b, Qt::RightButton, {}, kInside);
  QTest::mouseClick(b, Qt::MiddleButton, {}, kInside);
  EXPECT_FALSE(b->Down());
  EXPECT_TRUE(seen_.empty());
}

TEST_F(SpeedButtonTest, NewCaptionsShowAtTheNextClick) {
  TSpeedButton2* b = NewToggle(&window_);
  b->SetCaptionDown("an");
  b->SetCaptionUp("aus");
  // New captions leave the current one alone; only the next toggle picks up CaptionDown.
  EXPECT_EQ(b->Caption(), "0");
  Click(b);
  EXPECT_EQ(b->Caption(), "an");
}

TEST_F(SpeedButtonTest, GroupZeroNeverStaysDown) {
  TSpeedButton2* b = NewToggle(&window_);
  // In group 0 the button can never go down, yet each click is still reported, with Down false and
  // the up caption.
  b->SetGroupIndex(0);
  b->SetDown(true);  // refused from code as well
  EXPECT_FALSE(b->Down());
  Click(b);
  Click(b);
  const std::vector<Seen> expected{{false, "0"}, {false, "0"}};
  EXPECT_EQ(seen_, expected);
}

TEST_F(SpeedButtonTest, WithoutAllowAllUpADownButtonStaysDown) {
  TSpeedButton2* b = NewToggle(&window_);
  b->SetAllowAllUp(false);
  Click(b);
  b->SetCaptionDown("again");
  Click(b);
  // Without AllowAllUp, a second click leaves the button down but is still reported. The caption
  // is read again from CaptionDown, which now says "again".
  const std::vector<Seen> expected{{true, "1"}, {true, "again"}};
  EXPECT_EQ(seen_, expected);
  b->SetDown(false);  // refused from code as well
  EXPECT_TRUE(b->Down());
}

TEST_F(SpeedButtonTest, GroupReleasesOnlyItsOwnContainer) {
  QWidget other(&window_);
  other.setGeometry(0, 50, 300, 40);
  other.show();
  TSpeedButton2* a = NewToggle(&window_, 0);
  TSpeedButton2* b = NewToggle(&window_, 50);
  TSpeedButton2* c = NewToggle(&window_, 100);
  // a and b share group 1 in window_, c is alone in group 2, and elsewhere is in group 1 inside
  // another container.
  c->SetGroupIndex(2);
  TSpeedButton2* elsewhere = NewToggle(&other, 0);

  Click(c);
  Click(elsewhere);
  Click(a);
  Click(b);
  // a went up without a click, so it still names the down state.
  EXPECT_FALSE(a->Down());
  // Clicking b released a from group 1 without a click, and the caption changes only on the
  // button's own click, so a still shows "1".
  EXPECT_EQ(a->Caption(), "1");
  EXPECT_TRUE(b->Down());
  EXPECT_TRUE(c->Down());
  EXPECT_TRUE(elsewhere->Down());
  EXPECT_EQ(seen_.size(), 4u);

  // Going down from code releases the group too, without any click.
  a->SetDown(true);
  EXPECT_FALSE(b->Down());
  EXPECT_EQ(a->Caption(), "1");
  EXPECT_EQ(seen_.size(), 4u);
}

TEST_F(SpeedButtonTest, SetDownFromCodeDoesNotClick) {
  TSpeedButton2* b = NewToggle(&window_);
  b->SetDown(true);
  EXPECT_TRUE(b->Down());
  // Going down from code changes neither the caption nor the click count.
  EXPECT_EQ(b->Caption(), "0");
  EXPECT_TRUE(seen_.empty());
}

TEST_F(SpeedButtonTest, AcceleratorClicksWithoutToggling) {
  TSpeedButton2* b = NewToggle(&window_);
  b->SetCaption("&go");
  window_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  // Alt+G fires the "&go" mnemonic. The click is reported with the button still up and captioned
  // "0".
  QTest::keyClick(&window_, Qt::Key_G, Qt::AltModifier);
  EXPECT_EQ(seen_, (std::vector<Seen>{{false, "0"}}));
}

TEST_F(SpeedButtonTest, PlainButtonClicksWithItsTag) {
  auto* b = new TSpeedButton(&window_);
  b->setGeometry(0, 0, 29, 22);
  // The form's Tag reaches the click handler as it was set, -1000.
  b->setProperty("Tag", -1000);
  b->show();
  int tag = 0;
  QObject::connect(b, &TSpeedButton::OnClick, b,
                   [&tag](QObject* sender) { tag = static_cast<TSpeedButton*>(sender)->Tag(); });
  Click(b);
  EXPECT_EQ(tag, -1000);
  // A plain TSpeedButton does not stay down after a click.
  EXPECT_FALSE(b->Down());
}

TEST_F(SpeedButtonTest, GlyphWhiteIsTransparent) {
  // A white picture with one black pixel: the white corners must come out with alpha 0, and the
  // black pixel must stay opaque.
  QImage picture(20, 20, QImage::Format_RGB32);
  picture.fill(Qt::white);
  picture.setPixel(10, 10, qRgb(0, 0, 0));
  auto* b = new TSpeedButton(&window_);
  b->setProperty("Glyph", QPixmap::fromImage(picture));
  const QImage glyph = b->Glyph().toImage();
  EXPECT_EQ(qAlpha(glyph.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(glyph.pixel(19, 19)), 0);
  EXPECT_EQ(glyph.pixel(10, 10), qRgba(0, 0, 0, 255));
}

}  // namespace
