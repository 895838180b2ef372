// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator tests share besides the window fixture: mouse and key
// helpers for the scroll bars, radio buttons and edits, and readable values
// in failure messages.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTest>
#include <cstdlib>
#include <ostream>

#include "controls/ScrollBar.h"

// Readable values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QColor& color, std::ostream* out) {
  *out << color.name(QColor::HexArgb).toStdString();
}

namespace lfgen::test {

// The style's view of a scroll bar, as the bar itself builds it.
inline QStyleOptionSlider ScrollBarOption(const QScrollBar* bar) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_None;
  option.activeSubControls = QStyle::SC_None;
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.upsideDown = bar->invertedAppearance();
  if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
  return option;
}

inline QRect ScrollBarPart(const QScrollBar* bar, QStyle::SubControl part) {
  const QStyleOptionSlider option = ScrollBarOption(bar);
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

// Drags the thumb of a vertical bar with the mouse to the pixel whose
// position is nearest to `wanted`, and releases it there. Returns the
// position that the bar proposes for that pixel.
inline int DragThumbNear(QScrollBar* bar, int wanted) {
  const QRect groove = ScrollBarPart(bar, QStyle::SC_ScrollBarGroove);
  const QRect slider = ScrollBarPart(bar, QStyle::SC_ScrollBarSlider);
  const int sliderMin = groove.y();
  const int sliderMax = groove.bottom() - slider.height() + 1;
  const QStyleOptionSlider option = ScrollBarOption(bar);
  int bestTop = sliderMin;
  int bestValue = bar->minimum();
  for (int top = sliderMin; top <= sliderMax; ++top) {
    const int value = QStyle::sliderValueFromPosition(
        bar->minimum(), bar->maximum(), top - sliderMin, sliderMax - sliderMin, option.upsideDown);
    if (std::abs(value - wanted) < std::abs(bestValue - wanted)) {
      bestValue = value;
      bestTop = top;
    }
  }
  const QPoint grab = slider.center();
  const QPoint target(grab.x(), bestTop + (grab.y() - slider.y()));
  QTest::mousePress(bar, Qt::LeftButton, {}, grab);
  QTest::mouseMove(bar, QPoint(grab.x(), (grab.y() + target.y()) / 2));
  QTest::mouseMove(bar, target);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, target);
  return bestValue;
}

// Moves a bar to `target`: page keys while a page fits, then clicks on its
// arrow buttons.
inline void MoveBarTo(TScrollBar* bar, int target) {
  for (int guard = 0; bar->Position() != target && guard < 2000; ++guard) {
    const int distance = target - bar->Position();
    if (distance >= bar->LargeChange()) {
      QTest::keyClick(bar, Qt::Key_PageDown);
    } else if (-distance >= bar->LargeChange()) {
      QTest::keyClick(bar, Qt::Key_PageUp);
    } else {
      const QStyle::SubControl arrow =
          distance > 0 ? QStyle::SC_ScrollBarAddLine : QStyle::SC_ScrollBarSubLine;
      QTest::mouseClick(bar, Qt::LeftButton, {}, ScrollBarPart(bar, arrow).center());
    }
  }
}

// A mouse click on a radio button's indicator.
inline void ClickRadio(QRadioButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  const QRect indicator =
      button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
  QTest::mouseClick(button, Qt::LeftButton, {}, indicator.center());
}

// Replaces the whole text of an edit by typing, as a user does: click into
// it, select all, then type (an empty `text` deletes the selection).
inline void TypeOver(QLineEdit* edit, const QString& text) {
  QTest::mouseClick(edit, Qt::LeftButton);
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClick(edit, Qt::Key_End, Qt::ShiftModifier);
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Delete);
  } else {
    QTest::keyClicks(edit, text);
  }
}

}  // namespace lfgen::test
