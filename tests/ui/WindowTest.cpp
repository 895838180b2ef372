// SPDX-License-Identifier: GPL-3.0-or-later
// The main window in the test process: layouts, the controls as designed,
// hints, the chart, the help button and the digit-button glyphs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QXmlStreamReader>
#include <memory>
#include <set>
#include <vector>

#include "controls/Edit.h"
#include "controls/Gauge.h"
#include "controls/Panel.h"
#include "controls/RadioGroup.h"
#include "controls/ScrollBar.h"
#include "controls/SpeedButton.h"
#include "controls/SpeedButton2.h"
#include "controls/SpinEdit.h"
#include "controls/StaticText.h"
#include "controls/Vcl.h"
#include "engine/_2Gl.h"
#include "output/ServiceThread.h"
#include "output/WaveOut.h"
#include "ui/Unit1.h"
#include "ui/_9About.h"

using lfgen::ResetOutputState;
using lfgen::StopOutputStream;

namespace {

// Builds an argument list the way the program receives its own: element 0 is the program name
// "lfgen", so `args.value(1)` in Make is the first real argument. `Args({})` has one element, so
// value(1) gives an empty QString.
QStringList Args(std::initializer_list<const char*> args) {
  QStringList list{"lfgen"};
  for (const char* a : args) list << QString::fromUtf8(a);
  return list;
}

// Fixture for every window test. SetUp resets the output state and clears ServiceThread before any
// form is built, so each form's construction starts a stream of its own from a known state.
// TearDown stops the stream that the last form started. Tests that build several forms stop each
// stream themselves before building the next.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputState();
    ServiceThread = nullptr;
  }
  void TearDown() override {
    StopOutputStream(ServiceThread);
    ServiceThread = nullptr;
  }
  // Only the first argument reaches the form; any later ones are dropped. For example, Args({"t",
  // "x", "-y"}) passes "t", and Args({"", "t"}) passes an empty string.
  std::unique_ptr<TForm1> Make(const QStringList& args = Args({})) {
    return std::make_unique<TForm1>(nullptr, args.value(1));
  }
  // Looks a control up by object name anywhere under the form. A missing control records a failed
  // expectation that names it, and the null result is still returned.
  template <typename T>
  static T* Find(TForm1& form, const char* name) {
    T* w = form.findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
};

// The test layout is chosen only when the first argument is exactly "t". "T", "-t", "test", "t "
// with a trailing space, no argument, and an empty first argument followed by "t" all give the
// compact layout.
TEST_F(WindowTest, FirstArgumentChoosesLayout) {
  struct Case {
    QStringList args;
    bool test;
  };
  const Case cases[] = {
      {Args({"t"}), true},      {Args({"T"}), false},  {Args({"-t"}), false},
      {Args({"test"}), false},  {Args({}), false},     {Args({"t", "x", "-y"}), true},
      {Args({"", "t"}), false}, {Args({"t "}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    auto form = Make(c.args);
    // The form is shown and exposed first, because the frame geometry and size are only final once
    // the window is on screen.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The test layout puts the frame's top left at (231, 256) and is 1118x542. The compact
    // layout's whole frame sits at the origin at 237x539.
    if (c.test) {
      EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(231, 256));
      EXPECT_EQ(form->size(), QSize(1118, 542));
    } else {
      EXPECT_EQ(form->frameGeometry(), QRect(0, 0, 237, 539));
    }
    // Fixed size, no maximize box.
    EXPECT_EQ(form->minimumSize(), form->size());
    EXPECT_EQ(form->maximumSize(), form->size());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);
    // Each case's form starts its own output stream. It is stopped here before the next case
    // builds a form, because TearDown only handles the stream still running when the test ends.
    StopOutputStream(ServiceThread);
  }
}

// Reads the text a designed control shows. The casts are tried in order and the first matching
// type wins, so a widget that matches both a specific control class and a generic Qt class is read
// through the earlier check. A widget of none of these types gives an empty string, which is what
// the rows for panels, scroll bars and gauges expect.
QString TextOf(QWidget* w) {
  if (auto* b = qobject_cast<TSpeedButton*>(w)) return b->Caption();
  if (auto* s = qobject_cast<TStaticText*>(w)) return s->Caption();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
  if (auto* s = qobject_cast<TSpinEdit*>(w)) return s->Text();
  return {};
}

// Each row gives a control's name, its class name, its parent, its geometry in the parent's
// coordinates, its text, whether it is shown, and its tool tip. Together they check the whole
// designed layout of both parts of the window.
TEST_F(WindowTest, ControlsAsDesigned) {
  struct Row {
    const char* name;
    const char* kind;
    const char* parent;
    QRect bounds;
    const char* text;
    bool shown;
    const char* hint;
  };
  // clang-format off
  const Row rows[] = {
      {"GroupBox_UstF", "QGroupBox", "TForm1", {2, 1, 225, 173}, " Частота  ", true, ""},
      {"Panel1", "TPanel", "GroupBox_UstF", {8, 80, 153, 54}, "", true, ""},
      {"ScrollBar_SetF1", "TScrollBar", "GroupBox_UstF", {198, 14, 16, 147}, "", true, "установка частоты"},
      {"ScrollBar_dF", "TScrollBar", "GroupBox_UstF", {7, 144, 110, 17}, "", true, "расстройка частоты"},
      {"SB_Clear_dF", "TSpeedButton", "GroupBox_UstF", {126, 144, 17, 17}, "0", true, "обнулить"},
      {"SB_dF", "TSpeedButton", "GroupBox_UstF", {148, 142, 41, 22}, "   0", true, "отклонение частоты"},
      {"Panel2", "TPanel", "GroupBox_UstF", {32, 18, 161, 113}, "", true, ""},
      {"Panel3", "TPanel", "GroupBox_UstF", {8, 16, 21, 114}, "", false, ""},
      {"SpeedButton2", "TSpeedButton", "Panel3", {2, 2, 18, 17}, "1", true, ""},
      {"SpeedButton3", "TSpeedButton", "Panel3", {2, 18, 18, 17}, "2", true, ""},
      {"SpeedButton4", "TSpeedButton", "Panel3", {2, 34, 18, 17}, "3", true, ""},
      {"SpeedButton5", "TSpeedButton", "Panel3", {2, 50, 18, 17}, "4", true, ""},
      {"SpeedButton6", "TSpeedButton", "Panel3", {2, 66, 18, 17}, "5", true, ""},
      {"SpeedButton7", "TSpeedButton", "Panel3", {2, 82, 18, 17}, "wr", true, ""},
      {"Edit_F10", "TEdit", "Panel2", {5, 4, 149, 62}, "88888", true, "частота сигнала "},
      {"SB_P10000", "TSpeedButton", "Panel2", {10, 67, 29, 22}, "", true, "поразрядная установка частоты"},
      {"SB_P1000", "TSpeedButton", "Panel2", {38, 67, 29, 22}, "", true, "поразрядная установка частоты"},
      {"SB_P100", "TSpeedButton", "Panel2", {66, 67, 29, 22}, "", true, "поразрядная установка частоты"},
      {"SB_P10", "TSpeedButton", "Panel2", {94, 67, 29, 22}, "", true, "поразрядная установка частоты"},
      {"SB_P1", "TSpeedButton", "Panel2", {122, 67, 29, 22}, "", true, "поразрядная установка частоты"},
      {"SB_M10000", "TSpeedButton", "Panel2", {10, 88, 29, 22}, "", true, "поразрядная установка частоты"},
      {"SB_M1000", "TSpeedButton", "Panel2", {38, 88, 29, 22}, "", true, "поразрядная установка частоты"},
      {"SB_M100", "TSpeedButton", "Panel2", {66, 88, 29, 22}, "", true, "поразрядная установка частоты"},
      {"SB_M10", "TSpeedButton", "Panel2", {94, 88, 29, 22}, "", true, "поразрядная установка частоты"},
      {"SB_M1", "TSpeedButton", "Panel2", {122, 88, 29, 22}, "", true, "поразрядная установка частоты"},
      {"GroupBox4", "QGroupBox", "TForm1", {2, 175, 223, 113}, "  Уровень  ", true, ""},
      {"SB_On", "TSpeedButton2", "GroupBox4", {96, 1, 41, 19}, "on", true, " включть / выключить  сигнал"},
      {"Label_Nrazr", "QLabel", "GroupBox4", {144, 0, 28, 16}, " 12р ", true, "кол-во используемых разрядов "},
      {"SB_1v", "TSpeedButton", "GroupBox4", {152, 24, 23, 22}, "1в", false, "принять за нулевой "},
      {"SB_0dB", "TSpeedButton", "GroupBox4", {152, 56, 23, 22}, "0dB", true, "принять за нулевой "},
      {"ST_Urvolt", "TStaticText", "GroupBox4", {16, 24, 129, 24}, " 8.123 в", false, ""},
      {"ST_Ur", "TStaticText", "GroupBox4", {16, 56, 129, 24}, "уровень", true, "уровень сигнала"},
      {"ScrollBar_Umax", "TScrollBar", "GroupBox4", {8, 88, 169, 16}, "", true, "цифровая установка уровня сигнала "},
      {"GroupBox5", "QGroupBox", "TForm1", {1, 290, 223, 73}, " Усиление ", true, ""},
      {"Label3", "QLabel", "GroupBox5", {7, 21, 11, 20}, "L", true, ""},
      {"Label5", "QLabel", "GroupBox5", {6, 42, 14, 20}, "R", true, ""},
      {"ScrollBar_UrLeft", "TScrollBar", "GroupBox5", {24, 25, 153, 16}, "", true, "усиление левого канала "},
      {"ScrollBar_UrRight", "TScrollBar", "GroupBox5", {24, 48, 153, 16}, "", true, "усиление правого канала"},
      {"Panel4", "TPanel", "TForm1", {0, 368, 225, 113}, "", true, ""},
      {"RadioGroup_TipSignala", "TRadioGroup", "Panel4", {2, -3, 222, 110}, " вид сигнала  правого канала ", true, " установка вида сигнала правого канала "},
      {"Panel_dF", "TPanel", "Panel4", {62, 50, 158, 53}, "", true, ""},
      {"Gauge_F", "TGauge", "Panel_dF", {116, 7, 29, 19}, "", true, ""},
      {"Edit_Fn", "TEdit", "Panel_dF", {1, 28, 42, 21}, "800", true, "начальная частота "},
      {"BitBtn_EnterSwip", "QPushButton", "Panel_dF", {45, 30, 17, 18}, "*", true, "установить частоты"},
      {"Edit_Fw", "TEdit", "Panel_dF", {64, 28, 49, 21}, "1000", true, "конечная частота "},
      {"SpinEdit_Tkach", "TSpinEdit", "Panel_dF", {114, 28, 40, 22}, "1", true, "периoд качания"},
      {"SpeedButton_About", "TSpeedButton", "TForm1", {3, 482, 57, 22}, "About", true, ""},
      {"Button5", "QPushButton", "TForm1", {152, 483, 65, 22}, "Exit", true, ""},
      {"Button1", "QPushButton", "TForm1", {856, 11, 225, 142}, "E&xit", true, ""},
      {"Memo1", "QPlainTextEdit", "TForm1", {304, 8, 145, 633}, "Memo1", true, ""},
      {"Chart1", "QChartView", "TForm1", {312, 96, 737, 465}, "", true, ""},
      {"Button3", "QPushButton", "TForm1", {808, 48, 75, 25}, "Button3", true, ""},
      {"Button4", "QPushButton", "TForm1", {464, 8, 75, 25}, "Button4", true, ""},
      {"CheckBox3", "QCheckBox", "TForm1", {480, 64, 97, 17}, "CheckBox3", true, ""},
      {"CheckBox5", "QCheckBox", "TForm1", {480, 96, 97, 17}, "CheckBox5", true, ""},
      {"CheckBox7", "QCheckBox", "TForm1", {480, 128, 97, 17}, "CheckBox7", true, ""},
      {"Edit_dF", "TEdit", "TForm1", {251, 61, 41, 24}, "-100", true, "величина расстройки частоты "},
      {"Gauge1", "TGauge", "TForm1", {1040, 168, 100, 100}, "", true, ""},
      {"Label7", "QLabel", "TForm1", {248, 504, 32, 13}, "Label7", true, ""},
      {"SpeedButton1", "TSpeedButton", "TForm1", {8, 536, 73, 22}, "установки", true, ""},
      {"Button2", "QPushButton", "TForm1", {101, 538, 81, 25}, "&Help", false, ""},
      {"Label2", "QLabel", "TForm1", {1, 549, 80, 14}, "Frequency (Hz)", true, ""},
      {"Label1", "QLabel", "TForm1", {104, 568, 78, 23}, "Label1", true, ""},
      {"CheckBox1", "QCheckBox", "TForm1", {200, 568, 97, 17}, "CheckBox1", true, ""},
      {"CheckBox_Hint", "QCheckBox", "TForm1", {8, 577, 81, 17}, "подсказки", true, "подсказки"},
      {"ScrollBar_Fasa", "TScrollBar", "TForm1", {56, 600, 153, 16}, "", true, "усиление правого канала"},
      {"Label4", "QLabel", "TForm1", {80, 400, 3, 13}, "", true, ""},
  };
  // clang-format on
  auto form = Make(Args({"t"}));
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8(" v2.02    Генератор НЧ "));
  // The form is never shown in this test. That is why shown-ness is checked with isHidden, which
  // reflects an explicit hide, and not with isVisible, which would be false for every child of a
  // hidden window.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // findChild searches recursively, so controls nested in group boxes and panels are found by
    // name alone.
    auto* w = form->findChild<QWidget*>(QLatin1String(r.name));
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), r.kind);
    // A direct child of the form is reported as "TForm1", so the rows do not depend on the form's
    // own object name. Any other parent is named by its objectName.
    const QString parent =
        w->parentWidget() == form.get() ? QString("TForm1") : w->parentWidget()->objectName();
    EXPECT_EQ(parent, QLatin1String(r.parent));
    // Geometry is relative to the parent. Negative offsets are expected, such as the radio group's
    // y of -3 inside Panel4.
    EXPECT_EQ(w->geometry(), r.bounds);
    EXPECT_EQ(TextOf(w), QString::fromUtf8(r.text));
    EXPECT_EQ(!w->isHidden(), r.shown);
    EXPECT_EQ(w->toolTip(), QString::fromUtf8(r.hint));
  }

  // Ranges, steps and start values.
  struct Bar {
    const char* name;
    Qt::Orientation orientation;
    int min, max, position, small, large;
  };
  // For each scroll bar: orientation, range, start position, and the small and large steps. For
  // example, ScrollBar_SetF1 runs from -22000 to 0 and starts at -800.
  const Bar bars[] = {
      {"ScrollBar_SetF1", Qt::Vertical, -22000, 0, -800, 1, 10},
      {"ScrollBar_dF", Qt::Horizontal, -100, 100, 0, 1, 10},
      {"ScrollBar_Umax", Qt::Horizontal, -800, 60, 1, 1, 10},
      {"ScrollBar_UrLeft", Qt::Horizontal, 0, 255, 100, 1, 1},
      {"ScrollBar_UrRight", Qt::Horizontal, 0, 255, 100, 1, 1},
      {"ScrollBar_Fasa", Qt::Horizontal, -180, 180, 0, 1, 10},
  };
  for (const Bar& b : bars) {
    SCOPED_TRACE(b.name);
    auto* bar = Find<TScrollBar>(*form, b.name);
    EXPECT_EQ(bar->orientation(), b.orientation);
    EXPECT_EQ(bar->Min(), b.min);
    EXPECT_EQ(bar->Max(), b.max);
    EXPECT_EQ(bar->Position(), b.position);
    EXPECT_EQ(bar->SmallChange(), b.small);
    EXPECT_EQ(bar->LargeChange(), b.large);
    // Every bar has a page size of 0, so the thumb size never takes away from the reachable range.
    EXPECT_EQ(bar->PageSize(), 0);
  }
  const TForm1& ui = *form;
  // The digit buttons carry their place value as a tag: up buttons positive, down buttons
  // negative. For example, SB_P100 has tag 100 and SB_M100 has tag -100.
  const int tags[] = {10000, 1000, 100, 10, 1};
  TSpeedButton* up[] = {ui.SB_P10000, ui.SB_P1000, ui.SB_P100, ui.SB_P10, ui.SB_P1};
  TSpeedButton* down[] = {ui.SB_M10000, ui.SB_M1000, ui.SB_M100, ui.SB_M10, ui.SB_M1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(up[i]->Tag(), tags[i]);
    EXPECT_EQ(down[i]->Tag(), -tags[i]);
  }
  // SB_On starts pressed in group 1. Because AllowAllUp is set, it can be released with no other
  // button of the group pressed, and its caption then switches between "on" (down) and "off" (up).
  EXPECT_TRUE(ui.SB_On->Down());
  EXPECT_EQ(ui.SB_On->GroupIndex(), 1);
  EXPECT_TRUE(ui.SB_On->AllowAllUp());
  EXPECT_EQ(ui.SB_On->CaptionDown(), "on");
  EXPECT_EQ(ui.SB_On->CaptionUp(), "off");
  EXPECT_FALSE(ui.SB_dF->Down());
  EXPECT_EQ(ui.SB_dF->GroupIndex(), 1);
  EXPECT_TRUE(ui.SB_dF->AllowAllUp());
  EXPECT_TRUE(ui.SB_Clear_dF->Flat());
  EXPECT_TRUE(ui.SB_0dB->Flat());
  EXPECT_TRUE(ui.SB_1v->Flat());
  EXPECT_FALSE(ui.SB_P1->Flat());
  // SpeedButton2 to SpeedButton6 form group 2 and can all be up at once. SpeedButton7 is not part
  // of this check.
  for (TSpeedButton* b :
       {ui.SpeedButton2, ui.SpeedButton3, ui.SpeedButton4, ui.SpeedButton5, ui.SpeedButton6}) {
    EXPECT_EQ(b->GroupIndex(), 2);
    EXPECT_TRUE(b->AllowAllUp());
  }
  // The large frequency display is read-only, so it changes only through the program, never by
  // typing.
  EXPECT_TRUE(ui.Edit_F10->isReadOnly());
  EXPECT_EQ(ui.RadioGroup_TipSignala->Items(),
            QStringList({"SIN", "меандр", "шум Р", "шум G", "ГЛИН"}));
  EXPECT_EQ(ui.RadioGroup_TipSignala->ItemIndex(), 0);
  // The spin edit allows whole values from 1 to 50 in steps of 1 and starts at 1.
  EXPECT_EQ(ui.SpinEdit_Tkach->MinValue(), 1);
  EXPECT_EQ(ui.SpinEdit_Tkach->MaxValue(), 50);
  EXPECT_EQ(ui.SpinEdit_Tkach->Value(), 1);
  EXPECT_EQ(ui.SpinEdit_Tkach->Increment(), 1);
  // The gauge properties are compared as the designed property names, such as "gkNeedle" and
  // "clAqua", not as rendered results.
  EXPECT_EQ(ui.Gauge_F->Kind(), "gkNeedle");
  EXPECT_EQ(ui.Gauge_F->Progress(), 10);
  EXPECT_EQ(ui.Gauge_F->MaxValue(), 100);
  EXPECT_EQ(ui.Gauge_F->BackColor(), "clAqua");
  EXPECT_EQ(ui.Gauge_F->ForeColor(), "clNavy");
  EXPECT_FALSE(ui.Gauge_F->ShowText());
  EXPECT_EQ(ui.Gauge_F->BorderStyle(), "bsNone");
  EXPECT_EQ(ui.Gauge1->Kind(), "gkHorizontalBar");
  EXPECT_EQ(ui.Gauge1->Progress(), 0);
  EXPECT_EQ(ui.Gauge1->BackColor(), "clWhite");
  EXPECT_EQ(ui.Gauge1->ForeColor(), "clBlack");
  EXPECT_TRUE(ui.Gauge1->ShowText());
  EXPECT_EQ(ui.Gauge1->BorderStyle(), "bsSingle");
  EXPECT_TRUE(ui.CheckBox_Hint->isChecked());
  EXPECT_TRUE(ui.CheckBox1->isChecked());
  EXPECT_FALSE(ui.CheckBox3->isChecked());
  EXPECT_FALSE(ui.CheckBox5->isChecked());
  EXPECT_FALSE(ui.CheckBox7->isChecked());
  EXPECT_EQ(ui.Panel1->BevelOuter(), "bvNone");
  EXPECT_EQ(ui.Panel2->BevelOuter(), "bvNone");
  EXPECT_EQ(ui.Panel4->BevelOuter(), "bvNone");
  // Designed raised, made flat by FormCreate.
  EXPECT_EQ(ui.Panel_dF->BevelOuter(), "bvNone");
  // The memo always shows its vertical scroll bar, whether or not the text overflows.
  EXPECT_EQ(ui.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  // Right after construction Timer1 is already running at 100 ms. Timer3 is set to 5000 ms but not
  // yet started.
  EXPECT_EQ(form->Timer1->interval(), 100);
  EXPECT_TRUE(form->Timer1->isActive());
  EXPECT_EQ(form->Timer3->interval(), 5000);
  EXPECT_FALSE(form->Timer3->isActive());
}

// For each control, checks the font family, pixel height, weight and text colour. The background
// is checked against the Base role only where a row gives one.
TEST_F(WindowTest, FontsAndColours) {
  struct Row {
    const char* name;
    const char* family;
    int height;
    bool bold;
    const char* color;       // text colour
    const char* background;  // nullptr: not set
  };
  const Row rows[] = {
      {"TForm1", "MS Sans Serif", 11, false, "clWindowText", nullptr},
      {"GroupBox_UstF", "MS Sans Serif", 13, false, "clNavy", nullptr},
      {"ScrollBar_SetF1", "MS Sans Serif", 13, false, "clNavy", nullptr},
      {"SB_Clear_dF", "MS Sans Serif", 11, true, "clNavy", nullptr},
      {"SB_dF", "Courier New", 13, true, "clWindowText", nullptr},
      {"Edit_F10", "Courier New", 48, true, "clTeal", "clYellow"},
      {"GroupBox4", "MS Sans Serif", 16, true, "clNavy", nullptr},
      {"SB_On", "MS Sans Serif", 16, true, "clNavy", nullptr},
      {"Label_Nrazr", "MS Sans Serif", 13, false, "clBlack", nullptr},
      {"SB_1v", "MS Sans Serif", 11, false, "clMaroon", nullptr},
      {"SB_0dB", "MS Sans Serif", 11, false, "clBlack", nullptr},
      {"ST_Urvolt", "Courier New", 21, true, "clNavy", nullptr},
      {"ST_Ur", "Courier New", 21, true, "clNavy", nullptr},
      {"GroupBox5", "MS Sans Serif", 16, true, "clNavy", nullptr},
      {"Label3", "MS Sans Serif", 16, true, "clNavy", nullptr},
      {"RadioGroup_TipSignala", "MS Sans Serif", 11, false, "clWindowText", nullptr},
      {"Edit_Fn", "MS Sans Serif", 11, false, "clWindowText", "clWindow"},
      {"Edit_dF", "Courier New", 13, false, "clNavy", "clBtnFace"},
      {"Label1", "Courier New", 21, false, "clWindowText", nullptr},
      {"Button5", "MS Sans Serif", 11, false, "clWindowText", nullptr},
  };
  auto form = Make();
  using lfgen::vcl::ColorByName;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The "TForm1" row stands for the form itself, which findChild cannot return because it
    // searches only children.
    QWidget* w = QLatin1String(r.name) == QLatin1String("TForm1")
                     ? form.get()
                     : form->findChild<QWidget*>(QLatin1String(r.name));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->font().family(), QLatin1String(r.family));
    EXPECT_EQ(w->font().pixelSize(), r.height);
    EXPECT_EQ(w->font().bold(), r.bold);
    // The expected colour goes through ColorByName, so system colour names such as clWindowText
    // are compared with the colour they resolve to at run time.
    EXPECT_EQ(w->palette().color(QPalette::WindowText), ColorByName(r.color));
    if (r.background) {
      EXPECT_EQ(w->palette().color(QPalette::Base), ColorByName(r.background));
    }
  }
  // Fixed colour names resolve to constant RGB values, whatever the desktop's palette is.
  EXPECT_EQ(ColorByName("clTeal"), QColor(0, 128, 128));
  EXPECT_EQ(ColorByName("clYellow"), QColor(255, 255, 0));
}

// The frequency display shows all five digits of "88888" without scrolling.
TEST_F(WindowTest, FrequencyDisplayHoldsFiveDigits) {
  auto form = Make(Args({"t"}));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QLineEdit* display = form->Edit_F10;
  // grab() renders the display into a pixmap, so the digits are measured as actually drawn and
  // clipped.
  const QImage image = display->grab().toImage();
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Ink: the teal text, anti-aliased onto yellow, never the yellow itself.
      if (c.blue() > 60 && c.red() < 120) {
        // These track the leftmost and rightmost columns that hold any ink pixel, over all rows.
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  // right stays -1 when no ink was found, so this fails before the width checks run.
  ASSERT_GE(right, 0);
  // A digit cut off at either side would take most of a digit's width away.
  const QFontMetrics fm(display->font());
  // The ink must span more than four and a half digits. For example, with an 8 advancing 30 px,
  // the span must exceed 120 + 15 = 135 px, which one digit cut off at either side could not
  // reach.
  EXPECT_GT(right - left + 1, fm.horizontalAdvance("8888") + fm.horizontalAdvance("8") / 2);
  // Ink touching the first or last column would mean a digit runs past the edge, so both edges
  // must stay clear.
  EXPECT_GT(left, 0);
  EXPECT_LT(right, image.width() - 1);
}

TEST_F(WindowTest, DisplaysKeepDesignedTextsUntilFirstTick) {
  auto form = Make();
  // Right after construction: no handler has run while the form loaded.
  const TForm1& ui = *form;
  // These are the designed texts. Any handler that ran during construction would already have
  // replaced one of them.
  EXPECT_EQ(ui.Edit_F10->text(), "88888");
  EXPECT_EQ(ui.ST_Ur->Caption(), QString::fromUtf8("уровень"));
  EXPECT_EQ(ui.ST_Urvolt->Caption(), QString::fromUtf8(" 8.123 в"));
  EXPECT_EQ(ui.Label_Nrazr->text(), QString::fromUtf8(" 12р "));
  EXPECT_EQ(ui.SB_dF->Caption(), "   0");
  EXPECT_EQ(ui.Label1->text(), "Label1");
  EXPECT_EQ(ui.SB_On->Caption(), "on");
  EXPECT_EQ(ui.Edit_Fn->Color(), lfgen::vcl::ColorByName("clWindow"));
  EXPECT_TRUE(ui.BitBtn_EnterSwip->isEnabled());
  // FormCreate: device volume at half scale on both channels; the start
  // operation set both channels and started the stream.
  EXPECT_EQ(Vol_L.load(), 128);
  EXPECT_EQ(Vol_R.load(), 128);
  // 128 on the 0–255 scale shows up as 0x8000 in each 16-bit half of the combined value, which is
  // 128 shifted up by eight bits.
  EXPECT_EQ(Vol_LR.load(), 0x80008000u);
  DWORD volume = 0;
  // The device volume read back through waveOutGetVolume matches the combined value, so the volume
  // reached the device and did not stay only in the variables.
  EXPECT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0x80008000u);
  EXPECT_EQ(Ch_Freq[0].load(), 800);
  EXPECT_EQ(Ch_Freq[1].load(), 800);
  EXPECT_EQ(Ch_Ampl[0].load(), 20000);
  EXPECT_EQ(Ch_Ampl[1].load(), 20000);
  // A non-null ServiceThread shows the form started the output stream while it was being built.
  // This is why the fixture and the looping tests must stop it.
  EXPECT_NE(ServiceThread, nullptr);
  // The gain bars show 100 while the volume is at 128 until one is moved.
  EXPECT_EQ(ui.ScrollBar_UrLeft->Position(), 100);
}

// The designed tab order of the window's stops.
const QStringList kTabOrder = {"Button1",
                               "Button2",
                               "ScrollBar_SetF1",
                               "ScrollBar_dF",
                               "Edit_F10",
                               "ScrollBar_Umax",
                               "ScrollBar_UrLeft",
                               "ScrollBar_UrRight",
                               "CheckBox_Hint",
                               "Edit_dF",
                               "Memo1",
                               "Button3",
                               "ScrollBar_Fasa",
                               "Chart1",
                               "Button4",
                               "CheckBox1",
                               "CheckBox5",
                               "CheckBox7",
                               "CheckBox3",
                               "RadioGroup_TipSignala",
                               "Edit_Fn",
                               "BitBtn_EnterSwip",
                               "Edit_Fw",
                               "SpinEdit_Tkach",
                               "Button5"};

// Walks Qt's focus chain once around the shown test-layout window. Each tab stop is mapped back to
// the designed control it belongs to, and the result is compared with kTabOrder.
TEST_F(WindowTest, TabOrderAsDesigned) {
  const QStringList& expected = kTabOrder;
  auto form = Make(Args({"t"}));
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // In the test layout the first focus goes to Button1, the first designed stop.
  EXPECT_EQ(QApplication::focusWidget(), form->Button1);
  // Walk the focus chain once around, naming each tab stop by the designed
  // control it belongs to (the radio buttons of the group, the spin edit's editor).
  QStringList order;
  QWidget* w = form.get();
  // The guard caps the walk at 1000 steps, so a chain that never leads back to the form cannot
  // hang the test.
  for (int guard = 0; guard < 1000; ++guard) {
    w = w->nextInFocusChain();
    if (w == form.get()) break;
    // Widgets that Tab cannot reach are skipped, even if they sit inside a designed control.
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    QWidget* control = w;
    while (control && !expected.contains(control->objectName())) control = control->parentWidget();
    // Tab stops that belong to no designed control in the list, such as helpers of undesigned
    // widgets, are left out.
    if (!control) continue;
    // Consecutive stops inside one control collapse into one entry. This is how the radio group's
    // buttons, or the spin edit's inner editor, count as a single stop.
    if (order.isEmpty() || order.last() != control->objectName()) order << control->objectName();
  }
  // The chain is a ring: start it at the first designed stop.
  const auto first = order.indexOf("Button1");
  ASSERT_GE(first, 0);
  // Rotates the ring so it starts at Button1. For example, [A, Button1, B] becomes [Button1, B,
  // A].
  order = order.mid(first) + order.mid(0, first);
  EXPECT_EQ(order, expected);
}

// Tab and Shift+Tab pressed as a user presses them, once around the window in
// each layout: every designed stop in turn, in the compact layout the ones out
// of view too (the hint check box is reached no other way), and the memo hands
// the focus on instead of taking the key as a tab character.
TEST_F(WindowTest, TabKeyWalksTheTabOrder) {
  // The hidden help button takes no focus.
  QStringList stops = kTabOrder;
  // The hidden help button takes no focus, so it is no stop for the keyboard walk.
  stops.removeAll("Button2");
  struct Case {
    QStringList args;
    const char* start;
    Qt::Key key;
  };
  const Case cases[] = {
      {Args({"t"}), "Button1", Qt::Key_Tab},
      {Args({"t"}), "Button1", Qt::Key_Backtab},
      {Args({}), "ScrollBar_SetF1", Qt::Key_Tab},
      {Args({}), "ScrollBar_SetF1", Qt::Key_Backtab},
  };
  // The test layout starts at Button1, while the compact layout starts at the frequency bar. Each
  // layout is walked both forwards and backwards.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString() + (c.key == Qt::Key_Tab ? " Tab" : " Shift+Tab"));
    auto form = Make(c.args);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The designed control that a focused widget belongs to.
    const auto stop = [&stops](QWidget* w) {
      while (w && !stops.contains(w->objectName())) w = w->parentWidget();
      return w ? w->objectName() : QStringLiteral("(none)");
    };
    ASSERT_EQ(stop(QApplication::focusWidget()), c.start);
    // The ring from the start focus, forwards or backwards.
    const qsizetype first = stops.indexOf(c.start);
    QStringList expected;
    // Builds the expected ring from the start stop. i runs from 1 to the number of stops, so the
    // last entry is the start itself. With 24 stops and a start at index 0, the first Shift+Tab
    // expects (0 - 1 + 24) % 24 = 23, which is Button5.
    for (qsizetype i = 1; i <= stops.size(); ++i) {
      const qsizetype step = c.key == Qt::Key_Tab ? i : -i;
      expected << stops[(first + step + stops.size()) % stops.size()];
    }
    QStringList order;
    // One key press per stop, so the walk ends back at the start focus.
    for (qsizetype i = 0; i < stops.size(); ++i) {
      // Backtab is sent with Shift held, as a keyboard delivers Shift+Tab.
      QTest::keyClick(QApplication::focusWidget(), c.key,
                      c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      order << stop(QApplication::focusWidget());
      // The radio group is one stop, at its checked item.
      if (order.last() == "RadioGroup_TipSignala") {
        // Focus enters the radio group at its checked item. ItemIndex is 0, so that is button 0.
        EXPECT_EQ(QApplication::focusWidget(),
                  static_cast<QWidget*>(form->RadioGroup_TipSignala->Button(0)));
      }
    }
    // The lists are compared as joined strings, so a failure prints both orders in full.
    EXPECT_EQ(order.join(' ').toStdString(), expected.join(' ').toStdString());
    // The memo's text is unchanged, so Tab moved the focus on and was never inserted as a tab
    // character.
    EXPECT_EQ(form->Memo1->toPlainText().toStdString(), "Memo1");
    // Stops each case's stream before the next form starts one.
    StopOutputStream(ServiceThread);
  }
}

// In the compact layout "E&xit" is out of view, so the focus starts at the
// frequency bar: a stray Space or Enter must not end the program unseen.
TEST_F(WindowTest, CompactLayoutFocusesTheFirstControlInView) {
  auto form = Make(Args({}));
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // The focus starts on the frequency bar, not on the out-of-view Button1.
  EXPECT_EQ(QApplication::focusWidget(), form->ScrollBar_SetF1);
}

// Sends the tool-tip request that the toolkit sends when the mouse rests on a widget, and reports
// whether that widget's own tip appeared.
class HintProbe {
 public:
  // Asks `w` for its tool tip as the toolkit does when the mouse rests on it.
  static bool Shows(QWidget* w) {
    // Hides any tip left from an earlier call, so visibility afterwards reflects only this
    // request.
    QToolTip::hideText();
    const QPoint pos = w->rect().center();
    // The event is placed at the widget's centre, in both local and global coordinates, as the
    // toolkit would place it.
    QHelpEvent help(QEvent::ToolTip, pos, w->mapToGlobal(pos));
    QCoreApplication::sendEvent(w, &help);
    // The tip counts as shown only if a tip is visible and its text is exactly the widget's tool
    // tip, not another widget's.
    const bool shown = QToolTip::isVisible() && QToolTip::text() == w->toolTip();
    QToolTip::hideText();
    return shown;
  }
};

TEST_F(WindowTest, HintsFollowCheckBoxHint) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const TForm1& ui = *form;
  QWidget* controls[] = {ui.ST_Ur, ui.ScrollBar_Umax, ui.SB_P100, ui.Edit_Fn, ui.SpinEdit_Tkach};
  for (QWidget* w : controls) EXPECT_TRUE(HintProbe::Shows(w)) << w->objectName().toStdString();

  // The check box lies out of view: only the keyboard reaches it.
  ui.CheckBox_Hint->setFocus();
  // Space on the focused check box unchecks it. The form's ShowHint then turns off, and no control
  // shows its tip.
  QTest::keyClick(ui.CheckBox_Hint, Qt::Key_Space);
  EXPECT_FALSE(ui.CheckBox_Hint->isChecked());
  EXPECT_FALSE(form->ShowHint());
  for (QWidget* w : controls) EXPECT_FALSE(HintProbe::Shows(w)) << w->objectName().toStdString();
  // The texts are kept.
  EXPECT_EQ(ui.ST_Ur->toolTip(), QString::fromUtf8("уровень сигнала"));

  // A second Space checks the box again, and the tips return with their texts intact.
  QTest::keyClick(ui.CheckBox_Hint, Qt::Key_Space);
  EXPECT_TRUE(form->ShowHint());
  for (QWidget* w : controls) EXPECT_TRUE(HintProbe::Shows(w)) << w->objectName().toStdString();
}

TEST_F(WindowTest, ChartAsConfigured) {
  auto form = Make(Args({"t"}));
  QChart* chart = form->Chart1->chart();
  // The view's chart is the same object as the form's Chart member, so code using either one
  // affects what is drawn.
  ASSERT_EQ(chart, form->Chart);
  EXPECT_FALSE(chart->legend()->isVisible());
  EXPECT_TRUE(chart->title().isEmpty());
  EXPECT_EQ(chart->backgroundBrush().color(), QColor(Qt::white));
  EXPECT_EQ(chart->plotAreaBackgroundBrush().color(), QColor(Qt::white));
  struct Row {
    const char* name;
    QColor color;
    int width;
  };
  const Row rows[] = {{"Series1", QColor(255, 0, 0), 1},
                      {"Series2", QColor(0, 0, 64), 1},
                      {"Series3", QColor(0, 255, 0), 1},
                      {"Series4", QColor(0, 0, 255), 2},
                      {"Series5", QColor(0, 0, 255), 1}};
  const auto series = chart->series();
  // Exactly five series, in order. Each row's colour and pen width is checked against the series
  // at the same index.
  ASSERT_EQ(series.size(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(rows[i].name);
    auto* line = qobject_cast<QLineSeries*>(series[i]);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->objectName(), QLatin1String(rows[i].name));
    EXPECT_EQ(line->pen().color(), rows[i].color);
    EXPECT_EQ(line->pen().width(), rows[i].width);
    EXPECT_FALSE(line->pointsVisible());
    EXPECT_EQ(line->count(), 0);
  }
  // The form's Series5 member is the fifth series on the chart.
  EXPECT_EQ(series[4], form->Series5);

  // Button4 clears Series5 (index 4) and leaves the others alone.
  form->Series5->append(1, 2);
  form->Series1->append(3, 4);
  // The window is shown and exposed first, because the mouse click is delivered to a visible
  // button.
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  EXPECT_EQ(form->Series5->count(), 0);
  EXPECT_EQ(form->Series1->count(), 1);
}

// Catches URLs that QDesktopServices would open. Registered as the handler for a scheme, it
// records each URL in `opened` and starts no other program.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened << url; }
};

TEST_F(WindowTest, HelpOpensTheHelpFileBesideTheProgramWhenThereIsOne) {
  UrlCatcher catcher;
  // The slot is named as a string; it is found at run time through the meta-object that the moc
  // include at the end of the file provides.
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  auto form = Make();
  // The help file is looked for beside the running executable, which here is the test binary's own
  // directory.
  const QString helpFile =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Zumvar.hlp"));
  // Removes any file left from an earlier run, so the first click sees no file.
  QFile::remove(helpFile);
  // Missing: nothing is opened.
  form->Button2->click();
  EXPECT_TRUE(catcher.opened.isEmpty());
  {
    // The inner scope closes the file on leaving it, so an empty help file exists before the
    // second click.
    QFile file(helpFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  form->Button2->click();
  // The file and the handler are cleaned up before the assertions, because a failed ASSERT returns
  // at once and would leave both behind.
  QFile::remove(helpFile);
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.opened.size(), 1);
  // Exactly one URL was opened, and it points at the local help file.
  EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(helpFile));
}

TEST_F(WindowTest, DigitButtonGlyphs) {
  auto form = Make();
  // Each row of the picture: how many black pixels, and from which column.
  auto rowsOf = [](const QPixmap& glyph) {
    const QImage image = glyph.toImage();
    std::vector<std::pair<int, int>> rows;
    for (int y = 0; y < image.height(); ++y) {
      int count = 0, first = -1;
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y) == QColor(Qt::black)) {
          if (first < 0) first = x;
          ++count;
        }
      }
      rows.emplace_back(count, first);
    }
    return rows;
  };
  const QPixmap up = form->SB_P1->Glyph();
  const QPixmap down = form->SB_M10000->Glyph();
  ASSERT_EQ(up.size(), QSize(20, 20));
  ASSERT_EQ(down.size(), QSize(20, 20));
  const auto u = rowsOf(up);
  const auto d = rowsOf(down);
  for (int y = 0; y < 20; ++y) {
    SCOPED_TRACE(y);
    // The up glyph's black rows are 7 to 14 and the down glyph's are 3 to 10, eight rows each.
    EXPECT_EQ(u[y].first > 0, y >= 7 && y <= 14);
    EXPECT_EQ(d[y].first > 0, y >= 3 && y <= 10);
    if (u[y].first > 0) {
      // Every row of the up glyph is centred on column 10. For example, a 14-pixel base starting
      // at column 3 gives 3 + 7 = 10.
      EXPECT_EQ(u[y].second + u[y].first / 2, 10) << "centred";
    }
  }
  // Base 14 pixels wide, widening towards it; the down glyph is the up one flipped.
  EXPECT_EQ(u[14].first, 14);
  // The down glyph's base is its top row, row 3, also 14 pixels wide.
  EXPECT_EQ(d[3].first, 14);
  for (int k = 0; k < 8; ++k) {
    // The down glyph is the up glyph flipped. k = 0 matches down row 10 with the up tip at row 7,
    // and k = 7 matches down row 3 with the up base at row 14.
    EXPECT_EQ(d[10 - k], u[7 + k]);
    if (k > 0) {
      // Each up row is at least as wide as the row above it, so the triangle never narrows towards
      // its base.
      EXPECT_GE(u[7 + k].first, u[6 + k].first);
    }
  }
  // All up buttons share one glyph, and so do all down buttons, checked here at the other end of
  // each row.
  EXPECT_EQ(form->SB_P10000->Glyph().toImage(), up.toImage());
  EXPECT_EQ(form->SB_M1->Glyph().toImage(), down.toImage());
}

// The desktop's colour scheme changes while the program runs: the controls
// designed with system colours show the new ones, in both windows, and the
// old ones again when it changes back; fixed colours stay, and so does a
// colour that a handler set (a contact label under the mouse).
TEST_F(WindowTest, SystemColoursFollowAPaletteChange) {
  auto form = Make(Args({"t"}));
  // The About window is created with the main window as its parent, so it is deleted together with
  // the form.
  auto* about = new lfgen::T_9Form_About(form.get());  // the main window owns it
  // The mouse-move handler is called directly, so the contact label carries the colour that
  // handler sets. The checks expect that colour, blue (0, 0, 255), under every scheme.
  about->Label_AdresMouseMove(about, {}, 0, 0);
  // The starting palette is saved, so it can be restored both for the final check and for later
  // tests.
  const QPalette designed = QApplication::palette();
  using lfgen::vcl::ColorByName;
  const auto text = [](const QWidget* w) { return w->palette().color(QPalette::WindowText); };
  const auto base = [](const QWidget* w) { return w->palette().color(QPalette::Base); };
  const auto window = [](const QWidget* w) { return w->palette().color(QPalette::Window); };
  // The expected system colours are looked up again through ColorByName on every call, so they
  // follow whatever palette is current at that moment.
  const auto expect = [&](const char* scheme) {
    SCOPED_TRACE(scheme);
    const QColor face = ColorByName("clBtnFace");
    const QColor windowText = ColorByName("clWindowText");
    const TForm1& ui = *form;
    EXPECT_EQ(base(ui.Edit_dF), face);
    EXPECT_EQ(window(ui.Edit_dF), face);
    EXPECT_EQ(text(ui.SB_dF), windowText);
    EXPECT_EQ(text(ui.Label1), windowText);
    EXPECT_EQ(base(ui.Edit_Fn), ColorByName("clWindow"));
    EXPECT_EQ(base(ui.Edit_F10), QColor(255, 255, 0));  // clYellow: fixed
    EXPECT_EQ(text(ui.Edit_dF), QColor(0, 0, 128));     // clNavy: fixed
    EXPECT_EQ(window(about), face);
    EXPECT_EQ(text(about->Label5), windowText);
    EXPECT_EQ(text(about->Label_Sait), windowText);
    EXPECT_EQ(text(about->Label_Adres), QColor(0, 0, 255));
    // Converting to RGB32 drops alpha, so the drawn background pixel can be compared with the face
    // colour exactly.
    const QImage drawn = about->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(drawn.pixelColor(3, 3), face);
  };
  expect("as the program started");
  QPalette other = designed;
  // The new colours are set in all three colour groups, so active, inactive and disabled windows
  // all change.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    other.setColor(group, QPalette::Button, QColor(30, 40, 50));
    other.setColor(group, QPalette::Window, QColor(30, 40, 50));
    other.setColor(group, QPalette::WindowText, QColor(220, 210, 200));
    other.setColor(group, QPalette::Base, QColor(60, 70, 80));
  }
  QApplication::setPalette(other);
  // The windows only learn of the new palette when the event loop delivers the change, so they are
  // checked after processing events.
  QCoreApplication::processEvents();  // the windows learn of it through the event loop
  // This shows that ColorByName follows the application palette: clBtnFace now resolves to the new
  // button and window colour.
  ASSERT_EQ(ColorByName("clBtnFace"), QColor(30, 40, 50));
  expect("another scheme");
  // Restoring the first palette also checks that the system colours switch back, not only forward.
  QApplication::setPalette(designed);
  QCoreApplication::processEvents();
  expect("the first scheme again");
}

TEST_F(WindowTest, AboutButtonShowsTheAboutWindow) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // The click shows the window held in lfgen::_9Form_About, so the test creates it first, owned by
  // the main window.
  lfgen::_9Form_About = new lfgen::T_9Form_About(form.get());
  EXPECT_FALSE(lfgen::_9Form_About->isVisible());
  QTest::mouseClick(form->SpeedButton_About, Qt::LeftButton);
  EXPECT_TRUE(lfgen::_9Form_About->isVisible());
  // The main window stays usable: the About window is not modal.
  EXPECT_FALSE(lfgen::_9Form_About->isModal());
  // The window is deleted and the global pointer cleared, so nothing refers to a deleted window
  // after this test.
  delete lfgen::_9Form_About;
  lfgen::_9Form_About = nullptr;
}

// The controls in a form file, by name (the form itself left out).
std::set<QString> DesignedControls(const QString& file) {
  QFile form(file);
  EXPECT_TRUE(form.open(QIODevice::ReadOnly)) << file.toStdString();
  QXmlStreamReader xml(&form);
  std::set<QString> names;
  // The first widget element in the file is the form itself and is skipped. The name of every
  // later widget element is collected, at any nesting depth.
  bool top = true;
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("widget")) {
      if (!top) names.insert(xml.attributes().value(QLatin1String("name")).toString());
      top = false;
    }
  }
  // A malformed form file fails here, not by silently giving a short list of names.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return names;
}

// Each form class declares every control of its form file as a member named
// as the control, pointing at the widget of that name: the two cannot drift.
TEST_F(WindowTest, EveryDesignedControlIsAMemberOfItsForm) {
  struct TMember {
    QString name;
    QWidget* widget;
  };
// The macro turns one member name into both its string and its pointer, so the name compared with
// the form file can never differ from the member actually read.
#define LFGEN_CONTROL(form, name) TMember(QStringLiteral(#name), (form).name)
  auto form = Make();
  lfgen::T_9Form_About about(form.get());
  const std::vector<TMember> mainMembers = {
      LFGEN_CONTROL(*form, GroupBox_UstF),
      LFGEN_CONTROL(*form, Panel1),
      LFGEN_CONTROL(*form, ScrollBar_SetF1),
      LFGEN_CONTROL(*form, ScrollBar_dF),
      LFGEN_CONTROL(*form, SB_Clear_dF),
      LFGEN_CONTROL(*form, SB_dF),
      LFGEN_CONTROL(*form, Panel2),
      LFGEN_CONTROL(*form, Edit_F10),
      LFGEN_CONTROL(*form, SB_P10000),
      LFGEN_CONTROL(*form, SB_P1000),
      LFGEN_CONTROL(*form, SB_P100),
      LFGEN_CONTROL(*form, SB_P10),
      LFGEN_CONTROL(*form, SB_P1),
      LFGEN_CONTROL(*form, SB_M10000),
      LFGEN_CONTROL(*form, SB_M1000),
      LFGEN_CONTROL(*form, SB_M100),
      LFGEN_CONTROL(*form, SB_M10),
      LFGEN_CONTROL(*form, SB_M1),
      LFGEN_CONTROL(*form, Panel3),
      LFGEN_CONTROL(*form, SpeedButton2),
      LFGEN_CONTROL(*form, SpeedButton3),
      LFGEN_CONTROL(*form, SpeedButton4),
      LFGEN_CONTROL(*form, SpeedButton5),
      LFGEN_CONTROL(*form, SpeedButton6),
      LFGEN_CONTROL(*form, SpeedButton7),
      LFGEN_CONTROL(*form, GroupBox4),
      LFGEN_CONTROL(*form, SB_On),
      LFGEN_CONTROL(*form, Label_Nrazr),
      LFGEN_CONTROL(*form, SB_1v),
      LFGEN_CONTROL(*form, SB_0dB),
      LFGEN_CONTROL(*form, ST_Urvolt),
      LFGEN_CONTROL(*form, ST_Ur),
      LFGEN_CONTROL(*form, ScrollBar_Umax),
      LFGEN_CONTROL(*form, GroupBox5),
      LFGEN_CONTROL(*form, Label3),
      LFGEN_CONTROL(*form, Label5),
      LFGEN_CONTROL(*form, ScrollBar_UrLeft),
      LFGEN_CONTROL(*form, ScrollBar_UrRight),
      LFGEN_CONTROL(*form, Label4),
      LFGEN_CONTROL(*form, Panel4),
      LFGEN_CONTROL(*form, RadioGroup_TipSignala),
      LFGEN_CONTROL(*form, Panel_dF),
      LFGEN_CONTROL(*form, Gauge_F),
      LFGEN_CONTROL(*form, Edit_Fn),
      LFGEN_CONTROL(*form, BitBtn_EnterSwip),
      LFGEN_CONTROL(*form, Edit_Fw),
      LFGEN_CONTROL(*form, SpinEdit_Tkach),
      LFGEN_CONTROL(*form, SpeedButton_About),
      LFGEN_CONTROL(*form, Button5),
      LFGEN_CONTROL(*form, Button1),
      LFGEN_CONTROL(*form, Memo1),
      LFGEN_CONTROL(*form, Chart1),
      LFGEN_CONTROL(*form, Button3),
      LFGEN_CONTROL(*form, Button4),
      LFGEN_CONTROL(*form, CheckBox3),
      LFGEN_CONTROL(*form, CheckBox5),
      LFGEN_CONTROL(*form, CheckBox7),
      LFGEN_CONTROL(*form, Edit_dF),
      LFGEN_CONTROL(*form, Gauge1),
      LFGEN_CONTROL(*form, Label7),
      LFGEN_CONTROL(*form, SpeedButton1),
      LFGEN_CONTROL(*form, Button2),
      LFGEN_CONTROL(*form, Label2),
      LFGEN_CONTROL(*form, Label1),
      LFGEN_CONTROL(*form, CheckBox1),
      LFGEN_CONTROL(*form, CheckBox_Hint),
      LFGEN_CONTROL(*form, ScrollBar_Fasa),
  };
  const std::vector<TMember> aboutMembers = {
      LFGEN_CONTROL(about, Label3D1),   LFGEN_CONTROL(about, Label5),
      LFGEN_CONTROL(about, Bevel1),     LFGEN_CONTROL(about, Label_Wersij),
      LFGEN_CONTROL(about, Label3D2),   LFGEN_CONTROL(about, Label_Adres),
      LFGEN_CONTROL(about, Label_Sait), LFGEN_CONTROL(about, BitBtn1),
  };
#undef LFGEN_CONTROL
  // Each form is paired with its form file, given relative to the source directory, and with the
  // list of its members.
  const struct {
    const char* file;
    QWidget* form;
    const std::vector<TMember>& members;
  } forms[] = {{"/ui/Unit1.ui", form.get(), mainMembers}, {"/ui/_9About.ui", &about, aboutMembers}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.file);
    std::set<QString> members;
    for (const TMember& m : f.members) {
      members.insert(m.name);
      EXPECT_NE(m.widget, nullptr) << m.name.toStdString();
      // Each member must point at the very widget that carries its name in the form, not merely at
      // some widget.
      EXPECT_EQ(m.widget, f.form->findChild<QWidget*>(m.name)) << m.name.toStdString();
    }
    // The member names and the form file's controls must be equal as sets. A control in the file
    // with no member fails, and so does a member with no control in the file.
    EXPECT_EQ(members, DesignedControls(QStringLiteral(LFGEN_SOURCE_DIR) + QLatin1String(f.file)));
  }
}

}  // namespace

#include "WindowTest.moc"
