// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's controls on the real main window, driven by mouse and keys,
// with the generator state checked after each step. The window plays into an
// in-memory device whose buffers finish only when a test says so, so the
// output thread stands still unless a test lets it run.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <memory>

#include "controls/Edit.h"
#include "controls/Gauge.h"
#include "controls/RadioGroup.h"
#include "controls/ScrollBar.h"
#include "controls/SpeedButton.h"
#include "controls/SpeedButton2.h"
#include "controls/SpinEdit.h"
#include "controls/StaticText.h"
#include "controls/Vcl.h"
#include "engine/_2Gl.h"
#include "output/MemoryWaveDevice.h"
#include "output/WaveOut.h"
#include "tests/common/WindowFixture.h"
#include "tests/ui/OperatorInput.h"
#include "ui/Unit1.h"

using lfgen::Ch_Renew;
using lfgen::test::ClickRadio;
using lfgen::test::DragThumbNear;
using lfgen::test::MoveBarTo;
using lfgen::test::ScrollBarPart;
using lfgen::test::TypeOver;
using lfgen::test::WaitUntil;

namespace {

constexpr std::chrono::seconds kDeviceTimeout(20);

QColor Fuchsia() {
  return QColor(255, 0, 255);
}
QColor Window() {
  return lfgen::vcl::ColorByName(QStringLiteral("clWindow"));
}

class OperatorControls : public lfgen::test::WindowFixture {
 protected:
  // The window in its test layout.
  OperatorControls() : WindowFixture(TOutput::Memory, QStringLiteral("t")) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    // The output thread fills both buffers and then waits for the device.
    ASSERT_TRUE(device_->WaitForLog(
        [](const std::vector<std::string>& log) {
          return std::count_if(log.begin(), log.end(), [](const std::string& line) {
                   return line.rfind("Write#", 0) == 0;
                 }) >= 2;
        },
        kDeviceTimeout));
  }

  void ClickButton(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

// ---- Frequency --------------------------------------------------------------

TEST_F(OperatorControls, DragKeepsHundredsAndArrowsStepOneHertz) {
  TScrollBar* bar = ui_->ScrollBar_SetF1;
  ClickButton(ui_->SB_P1000);  // 1800 Hz, so that the drag has to move
  ASSERT_EQ(F_Set, 1800.0);

  // At its designed size one pixel of the bar spans a couple of hundred
  // hertz; make it tall enough that a pixel is a hertz or less.
  const QRect designed = bar->geometry();
  bar->setGeometry(designed.x(), designed.y(), designed.width(), 23000);
  const int proposed = DragThumbNear(bar, -855);
  bar->setGeometry(designed);
  ASSERT_EQ(proposed, -855);
  EXPECT_EQ(F_Set, 800.0);
  EXPECT_EQ(bar->Position(), -800);

  // The arrow buttons: bottom is one hertz down, top one hertz up.
  const QPoint down = ScrollBarPart(bar, QStyle::SC_ScrollBarAddLine).center();
  const QPoint up = ScrollBarPart(bar, QStyle::SC_ScrollBarSubLine).center();
  QTest::mouseClick(bar, Qt::LeftButton, {}, down);
  EXPECT_EQ(F_Set, 799.0);
  EXPECT_EQ(bar->Position(), -799);
  QTest::mouseClick(bar, Qt::LeftButton, {}, up);
  EXPECT_EQ(F_Set, 800.0);
  QTest::mouseClick(bar, Qt::LeftButton, {}, up);
  EXPECT_EQ(F_Set, 801.0);
  EXPECT_EQ(bar->Position(), -801);

  // At its designed size a drag still lands on whole hundreds.
  const int near = DragThumbNear(bar, -5555);
  EXPECT_EQ(F_Set, static_cast<double>(-near / 100 * 100));
  EXPECT_EQ(bar->Position(), static_cast<int>(-F_Set));
}

TEST_F(OperatorControls, HomeAndEndOnTheFrequencyBar) {
  TScrollBar* bar = ui_->ScrollBar_SetF1;
  QTest::mouseClick(bar, Qt::LeftButton, {},
                    ScrollBarPart(bar, QStyle::SC_ScrollBarSlider).center());
  ASSERT_TRUE(bar->hasFocus());
  QTest::keyClick(bar, Qt::Key_Home);
  EXPECT_EQ(F_Set, 22000.0);
  EXPECT_EQ(bar->Position(), -22000);
  QTest::keyClick(bar, Qt::Key_End);
  EXPECT_EQ(F_Set, 0.0);
  EXPECT_EQ(bar->Position(), 0);
  QTest::keyClick(bar, Qt::Key_Up);
  EXPECT_EQ(F_Set, 1.0);
  QTest::keyClick(bar, Qt::Key_PageUp);
  EXPECT_EQ(F_Set, 11.0);
  QTest::keyClick(bar, Qt::Key_PageDown);
  QTest::keyClick(bar, Qt::Key_Down);
  EXPECT_EQ(F_Set, 0.0);
}

// Every item of the frequency bar's context menu goes through the scroll
// handler: the bar always stands at -F_Set. "Scroll here" acts as a thumb
// released at that place, so it keeps whole hundreds.
TEST_F(OperatorControls, ContextMenuMovesTheFrequencyBarThroughTheHandler) {
  TScrollBar* bar = ui_->ScrollBar_SetF1;
  const QRect groove = ScrollBarPart(bar, QStyle::SC_ScrollBarGroove);
  const QRect slider = ScrollBarPart(bar, QStyle::SC_ScrollBarSlider);
  const QPoint place(groove.center().x(), groove.y() + groove.height() / 4);
  const int proposal =
      QStyle::sliderValueFromPosition(bar->minimum(), bar->maximum(), place.y() - groove.y(),
                                      groove.height() - slider.height(), false);
  ASSERT_NE(proposal % 100, 0) << "pick a place off the hundreds";
  struct Case {
    const char* item;
    double frequency;  // F_Set afterwards, from 801 Hz
  };
  const Case cases[] = {
      {"Scroll here", static_cast<double>(-proposal / 100 * 100)},
      {"Top", 22000},
      {"Bottom", 0},
      {"Page up", 811},
      {"Page down", 791},
      {"Scroll up", 802},
      {"Scroll down", 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ui_->ScrollBar_SetF1->SetPosition(-801);
    F_Set = 801;
    bool chosen = false;
    // The menu runs its own loop: choose the item from inside it.
    std::function<void()> choose = [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) {
        QTimer::singleShot(5, choose);
        return;
      }
      for (QAction* action : menu->actions()) {
        if (action->text() == QLatin1String(c.item)) {
          menu->setActiveAction(action);
          chosen = true;
        }
      }
      QTest::keyClick(menu, chosen ? Qt::Key_Return : Qt::Key_Escape);
    };
    QTimer::singleShot(0, choose);
    QContextMenuEvent event(QContextMenuEvent::Mouse, place, bar->mapToGlobal(place));
    QApplication::sendEvent(bar, &event);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(F_Set, c.frequency);
    EXPECT_EQ(bar->Position(), -static_cast<int>(F_Set));
  }
}

// A press and release on the thumb without moving it is a thumb release in
// place: whole hundreds, the bar and F_Set agreeing.
TEST_F(OperatorControls, PressAndReleaseOnTheThumbWithoutDrag) {
  TScrollBar* bar = ui_->ScrollBar_SetF1;
  ClickButton(ui_->SB_P1);
  ASSERT_EQ(F_Set, 801.0);
  const QPoint thumb = ScrollBarPart(bar, QStyle::SC_ScrollBarSlider).center();
  QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb);
  EXPECT_EQ(F_Set, 800.0);
  EXPECT_EQ(bar->Position(), -800);
  EXPECT_EQ(bar->sliderPosition(), -800);
}

TEST_F(OperatorControls, DigitButtonsAddClampAndPlaceTheThumb) {
  struct Step {
    TSpeedButton* button;
    double frequency;
  };
  const Step steps[] = {
      {ui_->SB_P1, 801},      {ui_->SB_P10, 811},      {ui_->SB_P100, 911},
      {ui_->SB_M1, 910},      {ui_->SB_M10, 900},      {ui_->SB_M100, 800},
      {ui_->SB_P1000, 1800},  {ui_->SB_M1000, 800},    {ui_->SB_M1000, 0},
      {ui_->SB_M1, 0},        {ui_->SB_P10000, 10000}, {ui_->SB_P10000, 20000},
      {ui_->SB_P1000, 21000}, {ui_->SB_P100, 21100},   {ui_->SB_P1000, 22000},
      {ui_->SB_P1, 22000},    {ui_->SB_M10000, 12000}, {ui_->SB_M10000, 2000},
      {ui_->SB_M10000, 0},
  };
  for (const Step& step : steps) {
    ClickButton(step.button);
    SCOPED_TRACE(step.button->objectName().toStdString());
    ASSERT_EQ(F_Set, step.frequency);
    EXPECT_EQ(ui_->ScrollBar_SetF1->Position(), -static_cast<int>(step.frequency));
    EXPECT_EQ(ui_->ScrollBar_SetF1->sliderPosition(), -static_cast<int>(step.frequency));
  }
}

TEST_F(OperatorControls, DisplayFollowsAtTheNextTickAndNotBefore) {
  ASSERT_TRUE(Tick());
  ASSERT_EQ(ui_->Edit_F10->Text(), "  800");
  ClickButton(ui_->SB_P1);
  // No tick has run since the click: nothing of the output moved yet.
  EXPECT_EQ(ui_->Edit_F10->Text(), "  800");
  EXPECT_EQ(F_Out, 800.0);
  EXPECT_EQ(Ch_Freq[0], 800);
  EXPECT_EQ(Ch_Freq[1], 800);
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->Edit_F10->Text(), "  801");
  EXPECT_EQ(F_Out, 801.0);
  EXPECT_EQ(Ch_Freq[0], 801);
  EXPECT_EQ(Ch_Freq[1], 801);
}

TEST_F(OperatorControls, IdleTicksRewriteNothing) {
  ASSERT_TRUE(Tick());
  // A rewrite of the display would drop the user's selection in it.
  ui_->Edit_F10->selectAll();
  int paints = 0;
  struct PaintCounter : QObject {
    int* count;
    explicit PaintCounter(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++*count;
      return false;
    }
  } counter(&paints);
  QTest::qWait(0);
  ui_->Edit_F10->installEventFilter(&counter);
  ui_->SB_dF->installEventFilter(&counter);
  ASSERT_TRUE(Tick(3));
  EXPECT_TRUE(ui_->Edit_F10->hasSelectedText());
  EXPECT_EQ(paints, 0);
}

TEST_F(OperatorControls, DetuneInBothStatesOfItsToggle) {
  TScrollBar* detune = ui_->ScrollBar_dF;
  MoveBarTo(detune, -37);
  ASSERT_EQ(detune->Position(), -37);
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->SB_dF->Caption(), " -37");
  EXPECT_EQ(ui_->Edit_F10->Text(), "  800");
  EXPECT_EQ(Ch_Freq[0], 800);
  EXPECT_EQ(Ch_Freq[1], 800);

  ClickButton(ui_->SB_dF);
  ASSERT_TRUE(ui_->SB_dF->Down());
  EXPECT_EQ(ui_->Edit_F10->Text(), "  800");
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->SB_dF->Caption(), " -37");
  EXPECT_EQ(ui_->Edit_F10->Text(), "  763");
  EXPECT_EQ(F_Out, 763.0);
  EXPECT_EQ(Ch_Freq[0], 763);
  EXPECT_EQ(Ch_Freq[1], 763);

  // Clearing resets the bar at once; the rest waits for the tick, and the
  // toggle stays down.
  ClickButton(ui_->SB_Clear_dF);
  EXPECT_EQ(detune->Position(), 0);
  EXPECT_EQ(ui_->SB_dF->Caption(), " -37");
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->SB_dF->Caption(), "   0");
  EXPECT_TRUE(ui_->SB_dF->Down());
  EXPECT_EQ(F_Out, F_Set);
  EXPECT_EQ(ui_->Edit_F10->Text(), "  800");

  // Down at 0 Hz with the detune at -100.
  QTest::keyClick(detune, Qt::Key_Home);
  ASSERT_EQ(detune->Position(), -100);
  ClickButton(ui_->SB_M1000);
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->SB_dF->Caption(), "-100");
  EXPECT_EQ(ui_->Edit_F10->Text(), " -100");
  EXPECT_EQ(F_Out, -100.0);
  EXPECT_EQ(Ch_Freq[0], -100);
  EXPECT_EQ(Ch_Freq[1], -100);

  // A click in the detune edit resets the bar too.
  QTest::mouseClick(ui_->Edit_dF, Qt::LeftButton);
  EXPECT_EQ(detune->Position(), 0);
  EXPECT_EQ(ui_->Edit_dF->Text(), "-100");
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->SB_dF->Caption(), "   0");
  EXPECT_EQ(Ch_Freq[0], 0);

  // Down at 22000 Hz with the detune at +100.
  QTest::keyClick(detune, Qt::Key_End);
  ASSERT_EQ(detune->Position(), 100);
  for (int i = 0; i < 3; ++i) ClickButton(ui_->SB_P10000);
  ASSERT_EQ(F_Set, 22000.0);
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->SB_dF->Caption(), " 100");
  EXPECT_EQ(ui_->Edit_F10->Text(), "22100");
  EXPECT_EQ(Ch_Freq[0], 22100);
  EXPECT_EQ(Ch_Freq[1], 22100);

  // Up again: the caption keeps showing the bar, the output drops it.
  ClickButton(ui_->SB_dF);
  ASSERT_FALSE(ui_->SB_dF->Down());
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->SB_dF->Caption(), " 100");
  EXPECT_EQ(ui_->Edit_F10->Text(), "22000");
  EXPECT_EQ(Ch_Freq[0], 22000);
  EXPECT_EQ(Ch_Freq[1], 22000);
}

TEST_F(OperatorControls, GaugeShowsTheSweepPositionAtEachTick) {
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->Gauge_F->Progress(), 10);
  Swip_Pos = 37;
  EXPECT_EQ(ui_->Gauge_F->Progress(), 10);
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->Gauge_F->Progress(), 37);
  Swip_Pos = 100;
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->Gauge_F->Progress(), 100);
}

// The tick shows the noise extremes as the output thread left them.
TEST_F(OperatorControls, TickShowsTheNoiseExtremes) {
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->Label1->text(), "     0       0");
  Noise_Min = -12345.5;
  Noise_Max = 12000.49;
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->Label1->text(), "-12346   12000");
}

// ---- Level and gain ---------------------------------------------------------

TEST_F(OperatorControls, LevelIsStaleUntilTheBarFirstMoves) {
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->ST_Ur->Caption(), "уровень");
  EXPECT_EQ(ui_->Label_Nrazr->text(), " 12р ");
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), 1);
  EXPECT_EQ(U_dB, 0.0);
  EXPECT_EQ(Ch_Ampl[0], 20000);
  EXPECT_EQ(Ch_Ampl[1], 20000);

  ClickButton(ui_->SB_0dB);
  EXPECT_EQ(U_0dB, 0.0);
  EXPECT_EQ(U_dB, 0.1);
  EXPECT_EQ(ui_->ST_Ur->Caption(), "  0.1 dB");
  EXPECT_EQ(ui_->ST_Urvolt->Caption(), " 16610 в");
  EXPECT_EQ(ui_->Label_Nrazr->text(), " 15.0 ");
  EXPECT_EQ(Ch_Ampl[0], 16610);
  EXPECT_EQ(Ch_Ampl[1], 16610);
}

TEST_F(OperatorControls, LevelPositionsGiveAmplitudeAndDisplays) {
  struct Row {
    int position;
    int32_t amplitude;
    const char* level;
    const char* peak;
    const char* bits;
  };
  const Row rows[] = {
      {60, 32762, "  6.0 dB", " 32762 в", " 16.0 "},  {1, 16610, "  0.1 dB", " 16610 в", " 15.0 "},
      {0, 16420, "  0.0 dB", " 16420 в", " 15.0 "},   {-60, 8229, " -6.0 dB", "  8229 в", " 14.0 "},
      {-200, 1642, "-20.0 dB", "  1642 в", " 11.7 "}, {-800, 2, "-80.0 dB", "     2 в", "  1.7 "},
  };
  TScrollBar* bar = ui_->ScrollBar_Umax;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    if (row.position == 60) {
      QTest::keyClick(bar, Qt::Key_End);
    } else if (row.position == -800) {
      QTest::keyClick(bar, Qt::Key_Home);
    } else {
      MoveBarTo(bar, row.position);
    }
    ASSERT_EQ(bar->Position(), row.position);
    EXPECT_EQ(U_dB, row.position / 10.0);
    EXPECT_EQ(Ch_Ampl[0], row.amplitude);
    EXPECT_EQ(Ch_Ampl[1], row.amplitude);
    EXPECT_EQ(ui_->ST_Ur->Caption(), QString::fromUtf8(row.level));
    EXPECT_EQ(ui_->ST_Urvolt->Caption(), QString::fromUtf8(row.peak));
    EXPECT_EQ(ui_->Label_Nrazr->text(), QString::fromUtf8(row.bits));
  }
}

TEST_F(OperatorControls, ReferenceLevelShiftsOnlyTheShownLevel) {
  TScrollBar* bar = ui_->ScrollBar_Umax;
  MoveBarTo(bar, -200);
  ClickButton(ui_->SB_0dB);
  EXPECT_EQ(ui_->ST_Ur->Caption(), "  0.0 dB");
  EXPECT_EQ(Ch_Ampl[0], 1642);
  MoveBarTo(bar, -100);
  EXPECT_EQ(ui_->ST_Ur->Caption(), " 10.0 dB");
  EXPECT_EQ(Ch_Ampl[0], 5192);
  EXPECT_EQ(Ch_Ampl[1], 5192);
  EXPECT_EQ(ui_->Label_Nrazr->text(), " 13.3 ");

  QTest::keyClick(bar, Qt::Key_End);
  ClickButton(ui_->SB_0dB);
  EXPECT_EQ(U_0dB, 6.0);
  QTest::keyClick(bar, Qt::Key_Home);
  EXPECT_EQ(ui_->ST_Ur->Caption(), "-86.0 dB");
  EXPECT_EQ(Ch_Ampl[0], 2);
}

TEST_F(OperatorControls, GainBarsSetTheDeviceVolumeWord) {
  ASSERT_TRUE(Tick());
  // The device holds the volume word once the output thread has opened it
  // (on a busy machine that may come after the first tick).
  ASSERT_TRUE(lfgen::test::WaitUntil([] { return HWaveOut.load() != nullptr; }));
  // Until a gain bar moves, the volume is the half scale of the start.
  EXPECT_EQ(ui_->ScrollBar_UrLeft->Position(), 100);
  EXPECT_EQ(Vol_LR, 0x80008000u);
  EXPECT_EQ(device_->Volume(), 0x80008000u);

  TScrollBar* left = ui_->ScrollBar_UrLeft;
  TScrollBar* right = ui_->ScrollBar_UrRight;
  MoveBarTo(left, 101);
  MoveBarTo(left, 100);
  EXPECT_EQ(Vol_L, 100);
  EXPECT_EQ(Vol_R, 100);
  EXPECT_EQ(Vol_LR, 0x64006400u);
  EXPECT_EQ(device_->Volume(), 0x64006400u);
  EXPECT_EQ(ui_->Label1->text(), "64006400");

  QTest::keyClick(left, Qt::Key_End);
  EXPECT_EQ(ui_->Label1->text(), "FF006400");
  QTest::keyClick(right, Qt::Key_Home);
  EXPECT_EQ(Vol_L, 255);
  EXPECT_EQ(Vol_R, 0);
  EXPECT_EQ(Vol_LR, 0xFF000000u);
  EXPECT_EQ(device_->Volume(), 0xFF000000u);
  EXPECT_EQ(ui_->Label1->text(), "FF000000");

  // The label holds the word until the next tick writes the noise extremes.
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->Label1->text(), "     0       0");
}

TEST_F(OperatorControls, SwitchSilencesBothChannels) {
  auto silent = [](const std::vector<int16_t>& block) {
    return std::all_of(block.begin(), block.end(), [](int16_t s) { return s == 0; });
  };
  auto loud = [](const std::vector<int16_t>& block, int channel) {
    int16_t peak = 0;
    for (size_t i = channel; i < block.size(); i += 2) peak = std::max<int16_t>(peak, block[i]);
    return peak > 10000;
  };
  ASSERT_TRUE(ui_->SB_On->Down());
  ASSERT_EQ(ui_->SB_On->Caption(), "on");

  ClickButton(ui_->SB_On);
  EXPECT_FALSE(ui_->SB_On->Down());
  EXPECT_EQ(ui_->SB_On->Caption(), "off");
  EXPECT_FALSE(Sig_On);
  EXPECT_TRUE(silent(NextBlock()));

  ClickButton(ui_->SB_On);
  EXPECT_TRUE(ui_->SB_On->Down());
  EXPECT_EQ(ui_->SB_On->Caption(), "on");
  EXPECT_TRUE(Sig_On);
  const std::vector<int16_t> block = NextBlock();
  EXPECT_TRUE(loud(block, 0));
  EXPECT_TRUE(loud(block, 1));
}

// ---- Signal kind, sweep and phase -------------------------------------------

TEST_F(OperatorControls, RadioItemsChooseTheKindOfChannelZero) {
  TRadioGroup* group = ui_->RadioGroup_TipSignala;
  const int order[] = {1, 2, 3, 4, 0, 4};
  for (int item : order) {
    ClickRadio(group->Button(item));
    SCOPED_TRACE(item);
    EXPECT_EQ(group->ItemIndex(), item);
    EXPECT_EQ(Ch_Kind[0], item + 1);
    EXPECT_EQ(Ch_Kind[1], skSine);
  }
  // With the keyboard: from the last item clicked up to "шум G".
  ASSERT_TRUE(group->Button(4)->hasFocus());
  QTest::keyClick(group->Button(4), Qt::Key_Up);
  EXPECT_EQ(Ch_Kind[0], skNoiseGauss);
  EXPECT_EQ(Ch_Kind[1], skSine);
}

// Every pick and every switching on asks for the kinds' memory to start
// afresh: a pick on the right channel only, switching on on both.
TEST_F(OperatorControls, PicksAndSwitchingOnRenewTheGeneratorMemory) {
  const uint32_t right = Ch_Renew[0], left = Ch_Renew[1];
  ClickRadio(ui_->RadioGroup_TipSignala->Button(2));
  EXPECT_EQ(Ch_Renew[0], right + 1);
  EXPECT_EQ(Ch_Renew[1], left);
  ClickButton(ui_->SB_On);
  EXPECT_EQ(Ch_Renew[0], right + 1);
  ClickButton(ui_->SB_On);
  EXPECT_EQ(Ch_Renew[0], right + 2);
  EXPECT_EQ(Ch_Renew[1], left + 1);
}

// The remote control's way to a kind: through its radio item when it has
// one, as a click would.
TEST_F(OperatorControls, PlayKindTakesTheRadioItemOfItsKind) {
  TRadioGroup* group = ui_->RadioGroup_TipSignala;
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    if (k.radio_item < 0) continue;
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(form_->PlayKind(k.code));
    EXPECT_EQ(group->ItemIndex(), k.radio_item);
    EXPECT_TRUE(group->Button(k.radio_item)->isChecked());
    EXPECT_EQ(Ch_Kind[0], k.code);
    EXPECT_EQ(form_->PlayingKind(), k.code);
    EXPECT_EQ(Ch_Kind[1], skSine);
  }
  // Codes that are no kind change nothing.
  const uint32_t renewals = Ch_Renew[0];
  const int32_t playing = Ch_Kind[0];
  EXPECT_FALSE(form_->PlayKind(skSilence));
  EXPECT_FALSE(form_->PlayKind(lfgen::Kinds().back().code + 1));
  EXPECT_EQ(Ch_Kind[0], playing);
  EXPECT_EQ(Ch_Renew[0], renewals);
}

// A kind without a radio item plays with no item checked; a click on an
// item plays that item's kind again.
TEST_F(OperatorControls, KindWithoutAnItemLeavesTheGroupUnchecked) {
  TRadioGroup* group = ui_->RadioGroup_TipSignala;
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    if (k.radio_item >= 0) continue;
    SCOPED_TRACE(k.name);
    ClickRadio(group->Button(1));
    ASSERT_EQ(Ch_Kind[0], skMeander);
    const uint32_t renewals = Ch_Renew[0];
    ASSERT_TRUE(form_->PlayKind(k.code));
    EXPECT_EQ(Ch_Kind[0], k.code);
    EXPECT_EQ(form_->PlayingKind(), k.code);
    EXPECT_EQ(Ch_Kind[1], skSine);
    EXPECT_EQ(Ch_Renew[0], renewals + 1);
    EXPECT_EQ(group->ItemIndex(), -1);
    for (int i = 0; i < group->Items().size(); ++i) EXPECT_FALSE(group->Button(i)->isChecked());
    // Again: it plays already, nothing changes.
    ASSERT_TRUE(form_->PlayKind(k.code));
    EXPECT_EQ(Ch_Renew[0], renewals + 1);
    // The item that was checked before plays its kind again when clicked.
    ClickRadio(group->Button(1));
    EXPECT_EQ(Ch_Kind[0], skMeander);
    EXPECT_EQ(group->ItemIndex(), 1);
    EXPECT_EQ(Ch_Renew[0], renewals + 2);
  }
}

// A change of kind lets each channel's signal time run on.
TEST_F(OperatorControls, KindChangeKeepsEachChannelsRunningTime) {
  Ch_Time[0].Store(3.25);
  Ch_Time[1].Store(7.5);
  ClickRadio(ui_->RadioGroup_TipSignala->Button(4));
  ASSERT_EQ(Ch_Kind[0], skSweep);
  EXPECT_EQ(Ch_Time[0].Load(), 3.25);
  EXPECT_EQ(Ch_Time[1].Load(), 7.5);
}

TEST_F(OperatorControls, SweepEditsTurnFuchsiaAndLockTheButton) {
  TEdit* start = ui_->Edit_Fn;
  TEdit* end = ui_->Edit_Fw;
  QPushButton* enter = ui_->BitBtn_EnterSwip;
  ASSERT_EQ(start->Color(), Window());
  ASSERT_TRUE(enter->isEnabled());

  TypeOver(start, "8a");
  EXPECT_EQ(start->Color(), Fuchsia());
  EXPECT_FALSE(enter->isEnabled());

  TypeOver(end, "12 ");
  EXPECT_EQ(end->Color(), Fuchsia());
  EXPECT_FALSE(enter->isEnabled());

  QTest::keyClick(start, Qt::Key_End);
  QTest::keyClick(start, Qt::Key_Backspace);
  QTest::keyClicks(start, "00");
  EXPECT_EQ(start->Text(), "800");
  EXPECT_EQ(start->Color(), Window());
  EXPECT_FALSE(enter->isEnabled());

  QTest::keyClick(end, Qt::Key_End);
  QTest::keyClick(end, Qt::Key_Backspace);
  EXPECT_EQ(end->Color(), Window());
  EXPECT_TRUE(enter->isEnabled());

  TypeOver(end, "");
  EXPECT_EQ(end->Color(), Fuchsia());
  EXPECT_FALSE(enter->isEnabled());
  // A disabled "*" takes no click.
  ClickButton(enter);
  EXPECT_EQ(Swip_Fw, 1000);
  TypeOver(end, "e5");
  EXPECT_EQ(end->Color(), Window());
  EXPECT_TRUE(enter->isEnabled());
}

// Validity is the edits' own state: a new desktop colour scheme, which
// changes what clWindow is, neither locks nor unlocks "*".
TEST_F(OperatorControls, SweepValiditySurvivesAPaletteChange) {
  TEdit* start = ui_->Edit_Fn;
  TEdit* end = ui_->Edit_Fw;
  QPushButton* enter = ui_->BitBtn_EnterSwip;
  const QPalette original = QApplication::palette();
  TypeOver(start, "8a");
  ASSERT_FALSE(enter->isEnabled());

  QPalette dark = original;
  dark.setColor(QPalette::Base, QColor(30, 30, 40));
  QApplication::setPalette(dark);
  TypeOver(start, "800");
  EXPECT_TRUE(enter->isEnabled());
  EXPECT_EQ(start->Color(), Window());
  TypeOver(end, "9x");
  EXPECT_FALSE(enter->isEnabled());
  EXPECT_EQ(end->Color(), Fuchsia());

  QApplication::setPalette(original);
  TypeOver(end, "900");
  EXPECT_TRUE(enter->isEnabled());
  EXPECT_EQ(end->Color(), Window());
  EXPECT_EQ(start->Color(), Window());
}

TEST_F(OperatorControls, EnterTakesRoundedFrequenciesAndRestartsBothTimes) {
  TypeOver(ui_->Edit_Fn, "1000");
  TypeOver(ui_->Edit_Fw, "500");
  EXPECT_EQ(Swip_Fn, 800);  // typing alone changes nothing
  EXPECT_EQ(Swip_Fw, 1000);

  // A restart must stand against a block that began at time 0 and ends
  // after the click, as the output thread's next store would.
  Ch_Time[0].Store(0.0);
  Ch_Time[1].Store(3.5);
  const auto begun0 = Ch_Time[0].BeginBlock();
  const auto begun1 = Ch_Time[1].BeginBlock();
  ClickButton(ui_->BitBtn_EnterSwip);
  Ch_Time[0].EndBlock(begun0, begun0.time + 8192 / 48000.0, 8192);
  Ch_Time[1].EndBlock(begun1, begun1.time + 8192 / 48000.0, 8192);
  EXPECT_EQ(Swip_Fn, 1000);
  EXPECT_EQ(Swip_Fw, 500);
  EXPECT_EQ(Ch_Time[0].Load(), 0.0);
  EXPECT_EQ(Ch_Time[1].Load(), 0.0);

  struct Case {
    const char* start;
    const char* end;
    int32_t fn;
    int32_t fw;
  };
  const Case cases[] = {{"800.5", "1e3", 800, 1000},
                        {"801.5", "-2.5", 802, -2},
                        {".", "  99999.4999", 0, 99999},
                        {"2147483647", "-2147483648.5", 2147483647, -2147483648}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    TypeOver(ui_->Edit_Fn, c.start);
    TypeOver(ui_->Edit_Fw, c.end);
    Ch_Time[0].Store(1.0);
    Ch_Time[1].Store(1.0);
    ClickButton(ui_->BitBtn_EnterSwip);
    EXPECT_EQ(Swip_Fn, c.fn);
    EXPECT_EQ(Swip_Fw, c.fw);
    EXPECT_EQ(Ch_Time[0].Load(), 0.0);
    EXPECT_EQ(Ch_Time[1].Load(), 0.0);
  }
}

TEST_F(OperatorControls, EnterRefusesFrequenciesBeyondInt32) {
  TypeOver(ui_->Edit_Fn, "700");
  TypeOver(ui_->Edit_Fw, "900");
  ClickButton(ui_->BitBtn_EnterSwip);
  ASSERT_EQ(Swip_Fn, 700);
  for (const char* text : {"1e12", "2147483647.5", "-2147483649", "1e99999"}) {
    SCOPED_TRACE(text);
    TypeOver(ui_->Edit_Fw, text);
    ASSERT_EQ(ui_->Edit_Fw->Color(), Window());  // a valid number all the same
    ASSERT_TRUE(ui_->BitBtn_EnterSwip->isEnabled());
    Ch_Time[0].Store(2.0);
    Ch_Time[1].Store(2.0);
    ClickButton(ui_->BitBtn_EnterSwip);
    EXPECT_EQ(Swip_Fn, 700);
    EXPECT_EQ(Swip_Fw, 900);
    EXPECT_EQ(Ch_Time[0].Load(), 2.0);
    EXPECT_EQ(Ch_Time[1].Load(), 2.0);
  }
}

TEST_F(OperatorControls, PeriodTakesTheSpinValueAndRestartsTheSweep) {
  QLineEdit* editor = ui_->SpinEdit_Tkach->Editor();

  struct Case {
    const char* typed;
    double period;
    const char* afterLeaving;
  };
  const Case cases[] = {{"0", 1.0, "1"}, {"75", 50.0, "50"}, {"", 1.0, ""}, {"2", 2.0, "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Swip_T = 33.0;
    Ch_Time[0].Store(4.0);
    Ch_Time[1].Store(4.0);
    TypeOver(editor, c.typed);
    EXPECT_EQ(Swip_T, c.period);
    EXPECT_EQ(Ch_Time[0].Load(), 0.0);
    EXPECT_EQ(Ch_Time[1].Load(), 0.0);
    QTest::keyClick(editor, Qt::Key_Tab);  // leave the control
    EXPECT_FALSE(editor->hasFocus());
    EXPECT_EQ(editor->text(), c.afterLeaving);
    EXPECT_EQ(Swip_T, c.period);
  }

  // The arrow button steps by one and restarts too.
  Ch_Time[0].Store(4.0);
  QTest::mouseClick(ui_->SpinEdit_Tkach->UpButton(), Qt::LeftButton);
  EXPECT_EQ(Swip_T, 3.0);
  EXPECT_EQ(Ch_Time[0].Load(), 0.0);
}

TEST_F(OperatorControls, PhaseShowsUntilTheNextTick) {
  ASSERT_TRUE(Tick());
  TScrollBar* phase = ui_->ScrollBar_Fasa;
  MoveBarTo(phase, 1);
  EXPECT_EQ(Fasa, 0.01);
  EXPECT_EQ(ui_->Label1->text(), " 0.010");
  MoveBarTo(phase, 35);
  EXPECT_EQ(ui_->Label1->text(), " 0.350");
  QTest::keyClick(phase, Qt::Key_Home);
  EXPECT_EQ(Fasa, -1.8);
  EXPECT_EQ(ui_->Label1->text(), "-1.800");
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->Label1->text(), "     0       0");
}

}  // namespace
