// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <vector>

#include "controls/ScrollBar.h"

namespace {

struct Call {
  // code and proposal are recorded as OnScroll received them, before the fixture's handler rounds
  // the position.
  TScrollCode code;
  int proposal;
  bool operator==(const Call&) const = default;
};

// gtest uses this to print a Call in failure messages.
void PrintTo(const Call& c, std::ostream* os) {
  *os << "{" << c.code << ", " << c.proposal << "}";
}

// The frequency bar: position = -frequency; dragging keeps the hundreds.
class ScrollBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(300, 200);
    // window_ is the parent, so it deletes bar_.
    bar_ = new TScrollBar(Qt::Vertical, &window_);
    bar_->setGeometry(198, 14, 16, 147);
    bar_->setProperty("Min", -22000);
    bar_->setProperty("Max", 0);
    bar_->setProperty("Position", -800);
    bar_->setProperty("SmallChange", 1);
    bar_->setProperty("LargeChange", 10);
    bar_->OnScroll = [this](QObject* sender, TScrollCode code, int& pos) {
      EXPECT_EQ(sender, bar_);
      calls_.push_back({code, pos});
      // Only track and release positions are rounded toward zero to whole hundreds. For example,
      // -823 becomes -(823 / 100) × 100 = -800, while line and page steps pass unchanged.
      if (code == scTrack || code == scPosition) pos = -((-pos) / 100) * 100;
    };
    QObject::connect(bar_, &TScrollBar::OnChange, bar_, [this] { ++changes_; });
    window_.show();
  }

  // Asks the bar's current style where a sub-control lies, built from the bar's live state. Clicks
  // then hit the arrow, trough or thumb whatever style the platform uses.
  QRect Part(QStyle::SubControl part) const {
    QStyleOptionSlider opt;
    opt.initFrom(bar_);
    opt.orientation = bar_->orientation();
    opt.minimum = bar_->minimum();
    opt.maximum = bar_->maximum();
    opt.sliderPosition = bar_->sliderPosition();
    opt.sliderValue = bar_->value();
    opt.singleStep = bar_->singleStep();
    opt.pageStep = bar_->pageStep();
    if (bar_->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    return bar_->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar_);
  }

  void ClickAt(QPoint p) {
    QTest::mousePress(bar_, Qt::LeftButton, {}, p);
    QTest::mouseRelease(bar_, Qt::LeftButton, {}, p);
  }

  // Returns the calls recorded so far and empties the list, so each check sees only the calls
  // since the last Take.
  std::vector<Call> Take() { return std::exchange(calls_, {}); }

  QWidget window_;
  TScrollBar* bar_ = nullptr;
  std::vector<Call> calls_;
  int changes_ = 0;
};

TEST_F(ScrollBarTest, ArrowButtonsStepOneThenEndTheScroll) {
  ClickAt(Part(QStyle::SC_ScrollBarAddLine).center());
  // On the vertical bar the add-line arrow raises the position by SmallChange, from -800 to -799,
  // and scEndScroll then reports the final position.
  EXPECT_EQ(Take(), (std::vector<Call>{{scLineDown, -799}, {scEndScroll, -799}}));
  EXPECT_EQ(bar_->Position(), -799);
  ClickAt(Part(QStyle::SC_ScrollBarSubLine).center());
  ClickAt(Part(QStyle::SC_ScrollBarSubLine).center());
  EXPECT_EQ(Take(),
            (std::vector<Call>{
                {scLineUp, -800}, {scEndScroll, -800}, {scLineUp, -801}, {scEndScroll, -801}}));
  EXPECT_EQ(bar_->Position(), -801);
  // Each of the three clicks moved the position, so OnChange fired three times.
  EXPECT_EQ(changes_, 3);
}

TEST_F(ScrollBarTest, TroughClicksStepAPage) {
  if (bar_->style()->styleHint(QStyle::SH_ScrollBar_LeftClickAbsolutePosition, nullptr, bar_)) {
    GTEST_SKIP() << "this style jumps to the click instead of paging";
  }
  const QRect above = Part(QStyle::SC_ScrollBarSubPage);
  ASSERT_FALSE(above.isEmpty());
  ClickAt(above.center());
  // The trough above the thumb subtracts LargeChange (-800 − 10 = -810), and the trough below adds
  // it back.
  EXPECT_EQ(Take(), (std::vector<Call>{{scPageUp, -810}, {scEndScroll, -810}}));
  const QRect below = Part(QStyle::SC_ScrollBarAddPage);
  ASSERT_FALSE(below.isEmpty());
  ClickAt(below.center());
  EXPECT_EQ(Take(), (std::vector<Call>{{scPageDown, -800}, {scEndScroll, -800}}));
}

TEST_F(ScrollBarTest, DragTracksThenReportsTheReleasePosition) {
  const QPoint grab = Part(QStyle::SC_ScrollBarSlider).center();
  QTest::mousePress(bar_, Qt::LeftButton, {}, grab);
  QTest::mouseMove(bar_, grab - QPoint(0, 7));
  QTest::mouseMove(bar_, grab - QPoint(0, 23));
  QTest::mouseRelease(bar_, Qt::LeftButton, {}, grab - QPoint(0, 23));

  const std::vector<Call> got = Take();
  ASSERT_GE(got.size(), 4u);
  // The release adds scPosition and scEndScroll last, so the element third from the end is the
  // final scTrack.
  const Call lastTrack = got[got.size() - 3];
  for (size_t i = 0; i + 2 < got.size(); ++i) EXPECT_EQ(got[i].code, scTrack);
  EXPECT_LT(lastTrack.proposal, -800);  // dragged up: a higher frequency
  // Without a remainder the rounding would not change the value, and the test could not tell the
  // proposal from the rounded position.
  EXPECT_NE(lastTrack.proposal % 100, 0) << "pick another distance: the test needs a remainder";
  // The release reports where the thumb was let go, not the rewritten value.
  EXPECT_EQ(got[got.size() - 2], (Call{scPosition, lastTrack.proposal}));
  // For example, a release proposal of -823 is rounded by the handler to -800. The bar takes -800,
  // and scEndScroll reports it.
  const int kept = -((-lastTrack.proposal) / 100) * 100;
  EXPECT_EQ(got.back(), (Call{scEndScroll, kept}));
  EXPECT_EQ(bar_->Position(), kept);
}

TEST_F(ScrollBarTest, KeysOnTheFocusedBar) {
  EXPECT_EQ(bar_->focusPolicy(), Qt::StrongFocus);
  bar_->setFocus();
  struct KeyCase {
    Qt::Key key;
    std::vector<Call> calls_;
    int position;
  };
  // The cases run in order on one bar, each from the last position. Home goes to Min (-22000), Up
  // stays clamped there, Down adds 1, PageDown adds 10 (-21989), PageUp takes 10 back, End goes to
  // Max (0), and Down stays clamped at 0.
  const KeyCase cases[] = {
      {Qt::Key_Home, {{scTop, -22000}, {scEndScroll, -22000}}, -22000},
      {Qt::Key_Up, {{scLineUp, -22000}, {scEndScroll, -22000}}, -22000},  // clamped
      {Qt::Key_Down, {{scLineDown, -21999}, {scEndScroll, -21999}}, -21999},
      {Qt::Key_PageDown, {{scPageDown, -21989}, {scEndScroll, -21989}}, -21989},
      {Qt::Key_PageUp, {{scPageUp, -21999}, {scEndScroll, -21999}}, -21999},
      {Qt::Key_End, {{scBottom, 0}, {scEndScroll, 0}}, 0},
      {Qt::Key_Down, {{scLineDown, 0}, {scEndScroll, 0}}, 0},  // clamped
  };
  for (const KeyCase& c : cases) {
    QTest::keyClick(bar_, c.key);
    EXPECT_EQ(Take(), c.calls_) << "key " << c.key;
    EXPECT_EQ(bar_->Position(), c.position) << "key " << c.key;
  }
}

// A horizontal bar (the level bar) steps back with Left and Up, forward with
// Right and Down, whatever Qt does for its own scroll bars.
TEST(HorizontalScrollBar, ArrowKeysStepTheWayTheyPoint) {
  QWidget window;
  auto* bar = new TScrollBar(Qt::Horizontal, &window);
  bar->setGeometry(8, 88, 169, 16);
  bar->setProperty("Min", -800);
  bar->setProperty("Max", 60);
  bar->setProperty("Position", 1);
  std::vector<TScrollCode> codes;
  // This handler only records codes and leaves the position unchanged.
  bar->OnScroll = [&](QObject*, TScrollCode code, int&) { codes.push_back(code); };
  window.show();
  bar->setFocus();
  const struct {
    Qt::Key key;
    TScrollCode code;
    int position;
  } cases[] = {{Qt::Key_Right, scLineDown, 2},
               {Qt::Key_Left, scLineUp, 1},
               {Qt::Key_Left, scLineUp, 0},
               {Qt::Key_Down, scLineDown, 1},
               {Qt::Key_Up, scLineUp, 0}};
  for (const auto& c : cases) {
    codes.clear();
    QTest::keyClick(bar, c.key);
    EXPECT_EQ(codes, (std::vector<TScrollCode>{c.code, scEndScroll})) << "key " << c.key;
    EXPECT_EQ(bar->Position(), c.position) << "key " << c.key;
  }
}

TEST_F(ScrollBarTest, HandlerDecidesThePosition) {
  bar_->OnScroll = [](QObject*, TScrollCode code, int& pos) {
    // The handler's value replaces the step's own, so scEndScroll is then called with -5000.
    if (code == scLineDown) pos = -5000;
    if (code == scEndScroll) {
      EXPECT_EQ(pos, -5000);
    }
  };
  ClickAt(Part(QStyle::SC_ScrollBarAddLine).center());
  EXPECT_EQ(bar_->Position(), -5000);
  // A position out of range from the handler ends at the bound.
  bar_->OnScroll = [](QObject*, TScrollCode, int& pos) { pos = 123; };
  ClickAt(Part(QStyle::SC_ScrollBarSubLine).center());
  EXPECT_EQ(bar_->Position(), 0);
}

TEST_F(ScrollBarTest, SetPositionFromCodeNeverScrolls) {
  // Setting the same position twice fires OnChange once and never calls OnScroll. An out-of-range
  // value from code is clamped.
  bar_->SetPosition(-801);
  bar_->SetPosition(-801);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(changes_, 1);
  bar_->SetPosition(5);
  EXPECT_EQ(bar_->Position(), 0);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ScrollBarTest, WheelStepsLines) {
  // An angle delta of 120 is one wheel notch. Each line is reported as its own scLineUp, then one
  // scEndScroll. For example, with 3 lines the calls are -801, -802 and -803, followed by
  // scEndScroll at -803.
  QWheelEvent up(QPointF(8, 70), bar_->mapToGlobal(QPointF(8, 70)), QPoint(), QPoint(0, 120),
                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(bar_, &up);
  const int lines = QApplication::wheelScrollLines();
  const std::vector<Call> got = Take();
  ASSERT_EQ(got.size(), static_cast<size_t>(lines) + 1);
  EXPECT_EQ(got.front(), (Call{scLineUp, -801}));
  EXPECT_EQ(got.back(), (Call{scEndScroll, -800 - lines}));
}

TEST(ScrollBarDefaults, AsTheFormsExpect) {
  TScrollBar bar;
  EXPECT_EQ(bar.orientation(), Qt::Horizontal);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 100);  // a form that leaves Max out gets 100
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.SmallChange(), 1);
  EXPECT_EQ(bar.LargeChange(), 1);
  EXPECT_EQ(bar.PageSize(), 0);
  bar.setProperty("Min", -100);
  bar.setProperty("Position", 100);
  EXPECT_EQ(bar.Position(), 100);
  bar.setMinimum(-50);  // the toolkit's own property names agree
  EXPECT_EQ(bar.Min(), -50);
  // Changing the page size leaves both Min and Max as they were.
  bar.SetPageSize(1);
  EXPECT_EQ(bar.Min(), -50);
  EXPECT_EQ(bar.Max(), 100);
}

}  // namespace
