// SPDX-License-Identifier: GPL-3.0-or-later
// The About window with real mouse and key events on the offscreen platform,
// next to a stand-in main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "controls/Bevel.h"
#include "controls/Label3D.h"
#include "tests/common/TestColors.h"
#include "ui/AboutTexts_p.h"
#include "ui/_9About.h"

using namespace about_test;
using lfgen::T_9Form_About;

namespace {

// The About form takes its version line from this caption, counting characters from one:
// characters 3 to 6 of " v2.02…" are "2.02". The test at 148 therefore expects "версия 2.02".
const QString kMainCaption = QString::fromUtf8(" v2.02    Генератор НЧ ");
// kBlue is the colour a contact label gets while the mouse is over it. kBlack is the colour both
// contact labels drop to once the mouse reaches bare form surface.
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// Reads the palette's WindowText role, which is the colour the label text is drawn in. The hover
// tests compare this with kBlue, kBlack and kWindowText.
QColor FontColor(const QWidget* w) {
  return w->palette().color(QPalette::WindowText);
}

class AboutWindow : public ::testing::Test {
 protected:
  // The caption is set before the About form is built because the form reads its parent's title
  // when it is constructed. The test at 148 shows this with a freshly titled parent.
  void SetUp() override {
    main_.setWindowTitle(kMainCaption);
    main_.setGeometry(0, 0, 180, 120);
    button_ = new QPushButton("About", &main_);
    button_->setGeometry(10, 10, 80, 24);
    // clicks_ counts presses of the main window's button. MainWindowStaysUsableWhileShown uses it
    // to prove the main window still takes clicks while About is shown.
    QObject::connect(button_, &QPushButton::clicked, [this] { ++clicks_; });
    edit_ = new QLineEdit(&main_);
    edit_->setGeometry(10, 50, 120, 24);
    main_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_));
    about_ = new T_9Form_About(&main_);
    // Code that reaches the form through the global lfgen::_9Form_About finds this instance. The
    // tests at 176 and 197 rely on the two being the same object.
    lfgen::_9Form_About = about_;
  }
  // about_ is also a child of main_. Deleting it here removes it from main_ before main_ itself is
  // destroyed, so each test gets a fresh form.
  void TearDown() override { delete about_; }

  // isActiveWindow() also holds for a tool window whose parent is active, so
  // ask the application which window has the activation.
  static bool WaitActive(QWidget* w) {
    // Polls for up to 10000 ms.
    return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }, 10000);
  }
  void Show() {
    // Goes through ShowAbout, the same entry the global pointer offers. A failed activation fails
    // only this helper, not the whole test.
    about_->ShowAbout();
    ASSERT_TRUE(WaitActive(about_));
  }
  // Moving through the window handle makes the platform produce enter, leave and hover events the
  // way a real pointer does. Points are in About-window coordinates.
  void MoveTo(QPoint at) { QTest::mouseMove(about_->windowHandle(), at); }
  // geometry() is in parent coordinates, so this lands on the control's centre only when the
  // control sits directly on the form.
  void MoveOnto(QWidget* control) { MoveTo(control->geometry().center()); }
  lfgen::T_9Form_About& ui() { return *about_; }

  QWidget main_;
  QPushButton* button_ = nullptr;
  QLineEdit* edit_ = nullptr;
  int clicks_ = 0;
  T_9Form_About* about_ = nullptr;
};

}  // namespace

TEST_F(AboutWindow, FormIsAsDesigned) {
  EXPECT_FALSE(about_->isVisible());
  EXPECT_EQ(about_->windowTitle(), QString::fromUtf8("Генератор"));
  EXPECT_EQ(about_->windowType(), Qt::Tool);
  const Qt::WindowFlags f = about_->windowFlags();
  EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(f & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(about_->pos(), QPoint(200, 187));
  EXPECT_EQ(about_->size(), QSize(361, 227));
  // The minimum and maximum sizes equal the size, so the form cannot be resized.
  EXPECT_EQ(about_->minimumSize(), QSize(361, 227));
  EXPECT_EQ(about_->maximumSize(), QSize(361, 227));
  EXPECT_EQ(about_->palette().color(QPalette::Window), kBtnFace);
  EXPECT_EQ(about_->font().pixelSize(), 11);
  EXPECT_TRUE(about_->font().bold());

  struct Control {
    QWidget* w;
    QRect bounds;  // a plain label's width grows to its text
    QString family;
    int height;
    bool bold;
    QColor color;
  };
  const QString sans = "MS Sans Serif";
  const QString rounded = "Arial Rounded MT Bold";
  const Control controls[] = {
      {ui().Label3D1, {24, 16, 329, 57}, sans, 24, true, QColor(128, 128, 0)},
      {ui().Label5, {16, 168, 134, 20}, sans, 16, false, kWindowText},
      {ui().Bevel1, {8, 136, 249, 9}, sans, 11, true, kWindowText},
      {ui().Label_Wersij, {176, 168, 88, 20}, sans, 16, false, QColor(128, 0, 0)},
      {ui().Label3D2, {24, 88, 329, 41}, sans, 24, false, QColor(128, 0, 128)},
      {ui().Label_Adres, {16, 200, 100, 15}, rounded, 13, true, kWindowText},
      {ui().Label_Sait, {128, 200, 147, 15}, rounded, 13, true, kWindowText},
      {ui().BitBtn1, {288, 168, 65, 25}, sans, 11, true, kWindowText},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.w->objectName().toStdString());
    // A plain QLabel may widen to its size hint, while TLabel3D keeps its designed width. For
    // example, Label_Adres is designed 100 wide; if its text needs 130, the expected width is 130.
    QRect want = c.bounds;
    if (auto* label = qobject_cast<QLabel*>(c.w); label != nullptr && !qobject_cast<TLabel3D*>(c.w))
      want.setWidth(std::max(want.width(), label->sizeHint().width()));
    // The web address stays 12 pixels behind a longer e-mail address.
    if (c.w == ui().Label_Sait)
      want.moveLeft(std::max(128, ui().Label_Adres->geometry().right() + 1 + 12));
    EXPECT_EQ(c.w->geometry(), want);
    EXPECT_EQ(c.w->font().family(), c.family);
    EXPECT_EQ(c.w->font().pixelSize(), c.height);
    EXPECT_EQ(c.w->font().bold(), c.bold);
    EXPECT_EQ(FontColor(c.w), c.color);
    // Only the OK button takes the focus.
    EXPECT_EQ(c.w->focusPolicy() != Qt::NoFocus, c.w == ui().BitBtn1);
  }

  EXPECT_EQ(ui().Label3D1->Caption(), QString::fromUtf8("Генератор НЧ сигналов"));
  EXPECT_EQ(ui().Label3D2->Caption(), QString::fromUtf8("10 Гц - 22000 Гц"));
  for (TLabel3D* l : {ui().Label3D1, ui().Label3D2}) {
    EXPECT_EQ(l->Style(), lsRaised);
    EXPECT_EQ(l->Glub(), 1);
    EXPECT_FALSE(l->Transparent());
    EXPECT_TRUE(l->wordWrap());
  }
  EXPECT_EQ(ui().Bevel1->Shape(), "bsTopLine");
  EXPECT_EQ(ui().Bevel1->Style(), "bsLowered");
  EXPECT_EQ(ui().Label5->text(), QString::fromUtf8(lfgen::about::kReleaseMonthYear));
  EXPECT_EQ(ui().Label_Adres->text(), QString::fromUtf8(lfgen::about::kEmail));
  EXPECT_EQ(ui().Label_Sait->text(), QString::fromUtf8(lfgen::about::kWebsite));
  EXPECT_EQ(ui().Label_Adres->textFormat(), Qt::PlainText);
  EXPECT_EQ(ui().Label_Sait->textFormat(), Qt::PlainText);
  EXPECT_EQ(ui().Label_Adres->toolTip(), QString::fromUtf8("для почты"));
  EXPECT_EQ(ui().Label_Sait->toolTip(), QString::fromUtf8("сайт"));
  EXPECT_EQ(ui().BitBtn1->text(), "OK");
  EXPECT_TRUE(ui().BitBtn1->isDefault());
  EXPECT_FALSE(ui().BitBtn1->icon().isNull());
}

TEST_F(AboutWindow, VersionLineComesFromTheMainCaption) {
  EXPECT_EQ(ui().Label_Wersij->text(), QString::fromUtf8("версия 2.02"));

  // Characters 3 to 6 of whatever the caption is; fewer when it is shorter.
  const struct {
    const char* caption;
    const char* version;
  } cases[] = {{" v3.10 x", "версия 3.10"}, {" v9", "версия 9"}, {"", "версия "}};
  for (const auto& c : cases) {
    // Each case gets its own parent. The second form is destroyed before `other`, because it was
    // declared after it.
    QWidget other;
    other.setWindowTitle(QString::fromUtf8(c.caption));
    T_9Form_About second(&other);
    EXPECT_EQ(second.Label_Wersij->text(), QString::fromUtf8(c.version)) << c.caption;
  }
}

TEST_F(AboutWindow, ShowFrontHideCycleKeepsOneWindowAndItsState) {
  Show();
  EXPECT_TRUE(about_->isVisible());
  EXPECT_FALSE(about_->isModal());
  // A window of its own that the window manager keeps above the main window.
  ASSERT_NE(about_->windowHandle(), nullptr);
  // The transient parent is what keeps the tool window above main_.
  EXPECT_EQ(about_->windowHandle()->transientParent(), main_.windowHandle());

  // The main window to the front, then "About" again: the same window returns.
  main_.activateWindow();
  ASSERT_TRUE(WaitActive(&main_));
  EXPECT_TRUE(about_->isVisible());
  lfgen::_9Form_About->ShowAbout();
  ASSERT_TRUE(WaitActive(about_));
  // Counting visible About top-levels proves that ShowAbout reused the window instead of opening
  // another one.
  int abouts = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<T_9Form_About*>(w) != nullptr && w->isVisible()) ++abouts;
  EXPECT_EQ(abouts, 1);

  // Colours reached before hiding are there when the window comes back.
  MoveOnto(ui().Label_Adres);
  ASSERT_EQ(FontColor(ui().Label_Adres), kBlue);
  // Clicking OK only hides the form, so the hover colour set just before must survive the next
  // Show even though the mouse does not move.
  QTest::mouseClick(about_->windowHandle(), Qt::LeftButton, {}, ui().BitBtn1->geometry().center());
  EXPECT_FALSE(about_->isVisible());
  EXPECT_TRUE(main_.isVisible());
  Show();
  EXPECT_EQ(FontColor(ui().Label_Adres), kBlue);
  EXPECT_EQ(ui().Label_Wersij->text(), QString::fromUtf8("версия 2.02"));

  // The close box hides it too; the object lives on.
  MoveOnto(ui().Label_Sait);
  // Closing the platform window is what the close box does. It must leave the global pointer and
  // the object in place.
  about_->windowHandle()->close();
  EXPECT_FALSE(about_->isVisible());
  EXPECT_EQ(lfgen::_9Form_About, about_);
  Show();
  EXPECT_EQ(FontColor(ui().Label_Sait), kBlue);
}

TEST_F(AboutWindow, EnterClosesEscDoesNot) {
  Show();
  EXPECT_EQ(QApplication::focusWidget(), ui().BitBtn1);
  // Escape is ignored. Return and keypad Enter both close the form because BitBtn1 is the default
  // button.
  QTest::keyClick(about_->windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(about_->isVisible());

  QTest::keyClick(about_->windowHandle(), Qt::Key_Return);
  EXPECT_FALSE(about_->isVisible());

  Show();
  QTest::keyClick(about_->windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(about_->isVisible());

  // Also when the button has lost the focus.
  Show();
  // Even with no focus on BitBtn1, the default button still answers Return.
  ui().BitBtn1->clearFocus();
  QTest::keyClick(about_->windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(about_->isVisible());
  QTest::keyClick(about_->windowHandle(), Qt::Key_Return);
  EXPECT_FALSE(about_->isVisible());
}

TEST_F(AboutWindow, ContactLabelsChangeColourUnderTheMouse) {
  Show();
  QLabel* adres = ui().Label_Adres;
  QLabel* sait = ui().Label_Sait;
  const QPoint bare(5, 5);
  // Nothing lies under (5,5), so moving there means moving onto bare form surface.
  ASSERT_EQ(about_->childAt(bare), nullptr);
  EXPECT_EQ(FontColor(adres), kWindowText);
  EXPECT_EQ(FontColor(sait), kWindowText);

  MoveOnto(adres);
  EXPECT_EQ(FontColor(adres), kBlue);
  EXPECT_EQ(FontColor(sait), kWindowText);
  // Only the glyphs turn blue: the label's corner pixel keeps its background colour.
  EXPECT_TRUE(adres->grab().toImage().convertToFormat(QImage::Format_RGB32).pixelColor(0, 0) !=
              kBlue);  // only the text is blue

  // Bare window surface: both black, not the window-text colour they had.
  MoveTo(bare);
  // Leaving for bare surface sets black, not the kWindowText the labels had at first.
  EXPECT_EQ(FontColor(adres), kBlack);
  EXPECT_EQ(FontColor(sait), kBlack);

  MoveOnto(sait);
  EXPECT_EQ(FontColor(sait), kBlue);
  EXPECT_EQ(FontColor(adres), kBlack);

  // Straight onto another control: the contact label stays blue.
  for (QWidget* other :
       std::initializer_list<QWidget*>{ui().Label_Wersij, ui().Label5, ui().Label3D1, ui().Label3D2,
                                       ui().Bevel1, ui().BitBtn1}) {
    SCOPED_TRACE(other->objectName().toStdString());
    MoveOnto(sait);
    MoveOnto(other);
    EXPECT_EQ(FontColor(sait), kBlue);
    EXPECT_EQ(FontColor(adres), kBlack);
  }

  // Sait stayed blue through the loop because the mouse passed only over controls. (355,220) lies
  // inside the 361x227 form but right of and below BitBtn1, which ends at x 353 and y 193, so it
  // counts as bare surface and resets both labels.
  MoveOnto(adres);
  EXPECT_EQ(FontColor(adres), kBlue);
  EXPECT_EQ(FontColor(sait), kBlue);
  MoveTo(QPoint(355, 220));
  EXPECT_EQ(FontColor(adres), kBlack);
  EXPECT_EQ(FontColor(sait), kBlack);
}

TEST_F(AboutWindow, ContactLabelIsDrawnInItsColour) {
  Show();
  auto bluePixels = [&] {
    // Converting to RGB32 makes every pixel opaque, so an equality check against kBlue compares
    // only red, green and blue. Antialiased edges fall short of pure blue, hence the test at 278
    // asks for more than 10 pixels rather than for all of them.
    const QImage img = ui().Label_Adres->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == kBlue;
    return n;
  };
  EXPECT_EQ(bluePixels(), 0);
  MoveOnto(ui().Label_Adres);
  EXPECT_GT(bluePixels(), 10);
}

TEST_F(AboutWindow, MainWindowStaysUsableWhileShown) {
  Show();
  // A non-modal form leaves no active modal widget and main_ stays enabled.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(main_.isEnabled());

  QTest::mouseClick(main_.windowHandle(), Qt::LeftButton, {}, button_->geometry().center());
  EXPECT_EQ(clicks_, 1);
  // The click gives the edit focus. The main window is then activated so that the following keys
  // go to its focus widget rather than to the About form.
  QTest::mouseClick(main_.windowHandle(), Qt::LeftButton, {}, edit_->geometry().center());
  main_.activateWindow();
  ASSERT_TRUE(WaitActive(&main_));
  QTest::keyClick(main_.windowHandle(), '1');
  QTest::keyClick(main_.windowHandle(), '2');
  EXPECT_EQ(edit_->text(), "12");
  EXPECT_TRUE(about_->isVisible());
}

TEST_F(AboutWindow, BevelDrawsAnEtchedLine) {
  // The form is never shown in this test; grab() renders it anyway.
  const QImage img = about_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (int x : {8, 100, 256}) {
    // Bevel1 spans x 8 to 256 (8+249-1) and y 136 to 144. A lowered top line draws shadow at 136
    // and highlight at 137, and leaves face colour above it and across the rest of the bevel.
    EXPECT_EQ(img.pixelColor(x, 135), kBtnFace) << x;
    EXPECT_EQ(img.pixelColor(x, 136), kShadow) << x;
    EXPECT_EQ(img.pixelColor(x, 137), kHighlight) << x;
    EXPECT_EQ(img.pixelColor(x, 138), kBtnFace) << x;
    EXPECT_EQ(img.pixelColor(x, 144), kBtnFace) << x;
  }
  // The columns just outside both ends of the bevel stay face-coloured, so the line does not spill
  // past the bevel's width.
  EXPECT_EQ(img.pixelColor(7, 136), kBtnFace);
  EXPECT_EQ(img.pixelColor(257, 136), kBtnFace);
}
