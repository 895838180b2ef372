// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/_9About.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "controls/Vcl.h"
#include "ui/AboutTexts_p.h"
#include "ui__9About.h"

namespace lfgen {

T_9Form_About* _9Form_About = nullptr;

namespace {

// The OK button's glyph: a green check mark on a transparent 18 x 18 square.
QPixmap CheckMarkGlyph() {
  QPixmap glyph(18, 18);
  glyph.fill(Qt::transparent);
  QPainter p(&glyph);
  QPen pen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
  p.setPen(pen);
  p.drawPolyline(QPolygon({QPoint(3, 9), QPoint(7, 13), QPoint(14, 4)}));
  return glyph;
}

// The plain labels size themselves to their text, as the designed bounds were
// sized to the designed texts: the width grows when a text needs more room
// (left edge, top and height stay). Returns how far the right edge moved.
int GrowToText(QLabel* label) {
  const int needed = label->sizeHint().width();
  const int grown = std::max(0, needed - label->width());
  if (grown > 0) label->resize(needed, label->height());
  return grown;
}

}  // namespace

T_9Form_About::T_9Form_About(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                              Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(new Ui::T_9Form_About),
      main_window_(mainWindow) {
  ui_->setupUi(this);
  // The controls by their designed names.
  Label3D1 = ui_->Label3D1;
  Label5 = ui_->Label5;
  Bevel1 = ui_->Bevel1;
  Label_Wersij = ui_->Label_Wersij;
  Label3D2 = ui_->Label3D2;
  Label_Adres = ui_->Label_Adres;
  Label_Sait = ui_->Label_Sait;
  BitBtn1 = ui_->BitBtn1;
  vcl::ApplyFormProperties(this);
  // The form file gives the size only; the window opens where designed.
  move(200, 187);

  ui_->Label5->setText(QString::fromUtf8(about::kReleaseMonthYear));
  ui_->Label_Adres->setText(QString::fromUtf8(about::kEmail));
  ui_->Label_Sait->setText(QString::fromUtf8(about::kWebsite));
  ui_->BitBtn1->setIcon(CheckMarkGlyph());
  GrowToText(ui_->Label5);
  // The web address keeps its distance behind a longer e-mail address.
  const int gap = ui_->Label_Sait->x() - (ui_->Label_Adres->x() + ui_->Label_Adres->width());
  if (GrowToText(ui_->Label_Adres) > 0)
    ui_->Label_Sait->move(
        std::max(ui_->Label_Sait->x(), ui_->Label_Adres->geometry().right() + 1 + gap),
        ui_->Label_Sait->y());
  GrowToText(ui_->Label_Sait);

  connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(ui_->BitBtn1); });
  // Keys pressed here are this window's own: no shortcut of another window
  // runs (Qt lets an active tool window fire its owner's window shortcuts,
  // and the main window's are Esc and Alt+X, which end the program).
  installEventFilter(this);
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

  FormCreate(this);
}

T_9Form_About::~T_9Form_About() {
  if (_9Form_About == this) _9Form_About = nullptr;
}

void T_9Form_About::ShowAbout() {
  show();
  raise();
  activateWindow();
}

void T_9Form_About::FormCreate(QObject*) {
  // The version is characters 3 to 6 of the main window's designed caption
  // (" vN.NN    Генератор НЧ ").
  const QString caption = main_window_ != nullptr ? main_window_->windowTitle() : QString();
  ui_->Label_Wersij->setText(QStringLiteral("версия ") + caption.mid(2, 4));
  GrowToText(ui_->Label_Wersij);
}

void T_9Form_About::BitBtn1Click(QObject*) {
  close();
}

void T_9Form_About::Label_AdresMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
  vcl::SetFontColor(ui_->Label_Adres, QStringLiteral("clBlue"));
}

void T_9Form_About::Label_SaitMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
  vcl::SetFontColor(ui_->Label_Sait, QStringLiteral("clBlue"));
}

void T_9Form_About::FormMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
  vcl::SetFontColor(ui_->Label_Adres, QStringLiteral("clBlack"));
  vcl::SetFontColor(ui_->Label_Sait, QStringLiteral("clBlack"));
}

bool T_9Form_About::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();  // the key goes to the widget as a key press instead
    return true;
  }
  if (event->type() == QEvent::MouseMove) {
    auto* e = static_cast<QMouseEvent*>(event);
    const QPoint at = e->position().toPoint();
    if (watched == ui_->Label_Adres) {
      Label_AdresMouseMove(watched, e->modifiers(), at.x(), at.y());
      return true;  // a move over a label never reaches the window's surface
    }
    if (watched == ui_->Label_Sait) {
      Label_SaitMouseMove(watched, e->modifiers(), at.x(), at.y());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void T_9Form_About::mouseMoveEvent(QMouseEvent* event) {
  // Only the bare surface counts: a move that a control passed on to its
  // window is not over the window's own surface.
  const QPoint at = event->position().toPoint();
  if (childAt(at) == nullptr) FormMouseMove(this, event->modifiers(), at.x(), at.y());
  QWidget::mouseMoveEvent(event);
}

void T_9Form_About::keyPressEvent(QKeyEvent* event) {
  // Enter presses the default button (OK); Esc does nothing here.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    ui_->BitBtn1->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace lfgen
