// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/ScrollBar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <algorithm>

TScrollBar::TScrollBar(QWidget* parent) : TScrollBar(Qt::Horizontal, parent) {}

TScrollBar::TScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
  Init();
}

void TScrollBar::Init() {
  // Takes the focus by tab and by click, so Home/End/arrows work on it.
  setFocusPolicy(Qt::StrongFocus);
  setSingleStep(1);
  setPageStep(1);
  UpdateRange();
  setValue(0);
  // actionTriggered comes after the proposal is in sliderPosition and before
  // it becomes the value: the place to let the handler rewrite it.
  connect(this, &QAbstractSlider::actionTriggered, this, &TScrollBar::OnAction);
  connect(this, &QAbstractSlider::sliderPressed, this, [this] { track_pos_ = sliderPosition(); });
  connect(this, &QAbstractSlider::sliderReleased, this, &TScrollBar::OnReleased);
  connect(this, &QAbstractSlider::valueChanged, this, [this] { emit OnChange(this); });
}

void TScrollBar::UpdateRange() {
  const int last = max_ - std::max(page_size_ - 1, 0);
  setting_range_ = true;
  setRange(min_, std::max(min_, last));
  setting_range_ = false;
}

void TScrollBar::sliderChange(SliderChange change) {
  // A range set through QAbstractSlider (minimum, maximum) counts as Min/Max.
  if (change == SliderRangeChange && !setting_range_) {
    min_ = minimum();
    max_ = maximum() + std::max(page_size_ - 1, 0);
  }
  QScrollBar::sliderChange(change);
}

void TScrollBar::SetMin(int value) {
  min_ = value;
  UpdateRange();
}

void TScrollBar::SetMax(int value) {
  max_ = value;
  UpdateRange();
}

void TScrollBar::SetPageSize(int value) {
  page_size_ = std::max(value, 0);
  UpdateRange();
}

void TScrollBar::SetPosition(int value) {
  setValue(value);
}

int TScrollBar::Scroll(TScrollCode code, int proposal) {
  int position = std::clamp(proposal, minimum(), maximum());
  if (OnScroll) OnScroll(this, code, position);
  return position;
}

void TScrollBar::OnAction(int action) {
  TScrollCode code;
  switch (action) {
    case SliderSingleStepSub:
      code = scLineUp;
      break;
    case SliderSingleStepAdd:
      code = scLineDown;
      break;
    case SliderPageStepSub:
      code = scPageUp;
      break;
    case SliderPageStepAdd:
      code = scPageDown;
      break;
    case SliderToMinimum:
      code = scTop;
      break;
    case SliderToMaximum:
      code = scBottom;
      break;
    case SliderMove:
      // The thumb follows the mouse; its release reports scPosition.
      if (!isSliderDown() && sliderPosition() == value()) return;
      code = scTrack;
      track_pos_ = sliderPosition();
      break;
    default:
      return;
  }
  setSliderPosition(Scroll(code, sliderPosition()));
}

void TScrollBar::OnReleased() {
  // Where the user let go of the thumb, whatever the handler made of the
  // track positions on the way.
  setValue(Scroll(scPosition, track_pos_));
}

void TScrollBar::EndScroll() {
  setValue(Scroll(scEndScroll, value()));
}

void TScrollBar::mousePressEvent(QMouseEvent* event) {
  const bool scrolls = event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton;
  if (scrolls && minimum() != maximum() && isEnabled()) {
    in_action_ = true;
  }
  QScrollBar::mousePressEvent(event);
}

void TScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  QScrollBar::mouseReleaseEvent(event);
  if (in_action_ && event->buttons() == Qt::NoButton) {
    in_action_ = false;
    EndScroll();
  }
}

namespace {

bool IsScrollKey(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TScrollBar::keyPressEvent(QKeyEvent* event) {
  // Qt inverts a scroll bar's keys for the wheel's sake, which would make Right
  // lower a horizontal bar: Left and Up step back, Right and Down forward.
  if (orientation() == Qt::Horizontal && event->modifiers() == Qt::NoModifier) {
    const int key = event->key();
    if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down) {
      const bool back = key == Qt::Key_Left || key == Qt::Key_Up;
      triggerAction(back ? SliderSingleStepSub : SliderSingleStepAdd);
      event->accept();
      return;
    }
  }
  QScrollBar::keyPressEvent(event);
}

void TScrollBar::keyReleaseEvent(QKeyEvent* event) {
  if (IsScrollKey(event->key()) && event->modifiers() == Qt::NoModifier) {
    if (!event->isAutoRepeat()) EndScroll();
    event->accept();
    return;
  }
  QScrollBar::keyReleaseEvent(event);
}

void TScrollBar::wheelEvent(QWheelEvent* event) {
  // Each notch is a few line steps (up or left lowers the position), then the
  // end of the scroll, as the keys do.
  const QPoint angle = event->angleDelta();
  const int delta = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
  wheel_accum_ += delta;
  const int notches = wheel_accum_ / 120;
  wheel_accum_ -= notches * 120;
  if (notches == 0 || !isEnabled()) {
    event->accept();
    return;
  }
  const int lines = std::abs(notches) * std::max(QApplication::wheelScrollLines(), 1);
  for (int i = 0; i < lines; ++i) {
    triggerAction(notches > 0 ? SliderSingleStepSub : SliderSingleStepAdd);
  }
  EndScroll();
  event->accept();
}

int TScrollBar::PositionAtPixel(QPoint pixel) const {
  // The position whose thumb starts at the pixel, as the bar's own
  // "Scroll here" works it out.
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove =
      style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
  const QRect slider =
      style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  bool upsideDown = option.upsideDown;
  int pos, first, last;
  if (orientation() == Qt::Horizontal) {
    pos = pixel.x();
    first = groove.x();
    last = groove.right() - slider.width() + 1;
    if (layoutDirection() == Qt::RightToLeft) upsideDown = !upsideDown;
  } else {
    pos = pixel.y();
    first = groove.y();
    last = groove.bottom() - slider.height() + 1;
  }
  return QStyle::sliderValueFromPosition(minimum(), maximum(), pos - first, last - first,
                                         upsideDown);
}

void TScrollBar::contextMenuEvent(QContextMenuEvent* event) {
  // Qt's own menu sets the value of "Scroll here" directly, past OnScroll.
  // This one offers the same items, and every one of them is a scroll action
  // that OnScroll sees, ended by scEndScroll as a mouse or key action is.
  if (!style()->styleHint(QStyle::SH_ScrollBar_ContextMenu, nullptr, this)) {
    QScrollBar::contextMenuEvent(event);
    return;
  }
  const bool horizontal = orientation() == Qt::Horizontal;
  QMenu menu(this);
  QAction* here = menu.addAction(QScrollBar::tr("Scroll here"));
  menu.addSeparator();
  QAction* top = menu.addAction(horizontal ? QScrollBar::tr("Left edge") : QScrollBar::tr("Top"));
  QAction* bottom =
      menu.addAction(horizontal ? QScrollBar::tr("Right edge") : QScrollBar::tr("Bottom"));
  menu.addSeparator();
  QAction* pageUp =
      menu.addAction(horizontal ? QScrollBar::tr("Page left") : QScrollBar::tr("Page up"));
  QAction* pageDown =
      menu.addAction(horizontal ? QScrollBar::tr("Page right") : QScrollBar::tr("Page down"));
  menu.addSeparator();
  QAction* lineUp =
      menu.addAction(horizontal ? QScrollBar::tr("Scroll left") : QScrollBar::tr("Scroll up"));
  QAction* lineDown =
      menu.addAction(horizontal ? QScrollBar::tr("Scroll right") : QScrollBar::tr("Scroll down"));
  const int atPixel = PositionAtPixel(event->pos());
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == nullptr) return;
  if (chosen == here) {
    // Where the thumb would be released after a drag to that place.
    setValue(Scroll(scPosition, atPixel));
  } else if (chosen == top) {
    triggerAction(SliderToMinimum);
  } else if (chosen == bottom) {
    triggerAction(SliderToMaximum);
  } else if (chosen == pageUp) {
    triggerAction(SliderPageStepSub);
  } else if (chosen == pageDown) {
    triggerAction(SliderPageStepAdd);
  } else if (chosen == lineUp) {
    triggerAction(SliderSingleStepSub);
  } else if (chosen == lineDown) {
    triggerAction(SliderSingleStepAdd);
  }
  EndScroll();
}
