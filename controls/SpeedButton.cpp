// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/SpeedButton.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>

// NoFocus keeps a click from taking the focus away from another control. WA_Hover makes Qt send
// HoverEnter and HoverLeave, which event() turns into repaints for the hover frame.
TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

void TSpeedButton::SetDown(bool value) {
  if (group_index_ == 0) value = false;
  if (value == down_) return;
  // Once a grouped button is down and AllowAllUp is false, SetDown(false) stops here. So in group
  // 2 after SetDown(true), only another button going down can pop this one up.
  if (down_ && !allow_all_up_) return;
  down_ = value;
  if (down_) ReleaseGroup();
  update();
}

// Only direct children of the same parent are scanned. Buttons with equal GroupIndex under
// different parents never release each other.
void TSpeedButton::ReleaseGroup() {
  QWidget* owner = parentWidget();
  if (owner == nullptr || group_index_ == 0) return;
  const auto siblings = owner->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly);
  for (TSpeedButton* other : siblings) {
    if (other != this && other->group_index_ == group_index_ && other->down_) {
      // Released without a click: its caption and handler are untouched.
      other->down_ = false;
      other->update();
    }
  }
}

// Moving to group 0 pops the button up without checking AllowAllUp. Joining a group while down
// releases that group's other down buttons, so at most one stays down.
void TSpeedButton::SetGroupIndex(int value) {
  if (value == group_index_) return;
  group_index_ = value;
  if (group_index_ == 0) {
    down_ = false;
  } else if (down_) {
    ReleaseGroup();
  }
  update();
}

void TSpeedButton::SetFlat(bool value) {
  flat_ = value;
  update();
}

void TSpeedButton::SetTransparent(bool value) {
  transparent_ = value;
  update();
}

void TSpeedButton::SetCaption(const QString& value) {
  if (value == text()) return;
  setText(value);  // also registers the "&" accelerator
}

void TSpeedButton::SetGlyph(const QPixmap& value) {
  if (value.isNull()) {
    glyph_ = QPixmap();
  } else {
    QImage image = value.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        // The mask ignores alpha: any pixel whose red, green and blue are all 255 becomes fully
        // transparent. For example, 0xFFFFFFFF becomes 0 and 0xFFFFFFFE stays.
        if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu) line[x] = 0;
      }
    }
    glyph_ = QPixmap::fromImage(image);
  }
  // sizeHint depends on the glyph's size, so the layout must ask again.
  updateGeometry();
  update();
}

// Virtual, so a subclass can change its state before OnClick reaches the connected handlers.
void TSpeedButton::Click() {
  emit OnClick(this);
}

QSize TSpeedButton::sizeHint() const {
  const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
  // Example: text 30x14 gives w 38 and h 20. A 16x16 glyph adds 16+4, giving w 58 and h max(20,
  // 20) = 20. The minimum then makes the result 58x22.
  int w = textSize.width() + 8;
  int h = textSize.height() + 6;
  if (!glyph_.isNull()) {
    w += glyph_.width() + (text().isEmpty() ? 0 : 4);
    h = qMax(h, glyph_.height() + 4);
  }
  return QSize(qMax(w, 23), qMax(h, 22));
}

void TSpeedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The button looks pressed only while the left button is held and the pointer is inside. Down
  // buttons are sunken regardless.
  const bool pressed = dragging_ && pressed_look_;
  const bool sunken = down_ || pressed;
  const bool hover = testAttribute(Qt::WA_UnderMouse) && isEnabled();

  if (!transparent_) p.fillRect(rect(), palette().color(QPalette::Button));

  QStyleOptionToolButton opt;
  opt.initFrom(this);
  // Focus and hover from initFrom are dropped, so hover is drawn only from the test above, which
  // also requires the button to be enabled.
  opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  opt.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
  if (down_) opt.state |= QStyle::State_On;
  if (hover) opt.state |= QStyle::State_MouseOver;
  if (flat_) opt.state |= QStyle::State_AutoRaise;
  // A flat button shows its frame only while hovered or pressed in.
  if (!flat_ || sunken || hover) style()->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &p, this);

  // Glyph left of the caption, both centred together; pressed in shifts by one.
  const QString caption = text();
  const QSize textSize =
      caption.isEmpty() ? QSize() : fontMetrics().size(Qt::TextShowMnemonic, caption);
  const int spacing = (!glyph_.isNull() && !caption.isEmpty()) ? 4 : 0;
  const int glyphW = glyph_.isNull() ? 0 : glyph_.width();
  const int total = glyphW + spacing + textSize.width();
  const int shift = sunken ? 1 : 0;
  // Example: width 58, glyph 16, spacing 4 and text 30 give total 50, so x = 4, or 5 while sunken.
  int x = (width() - total) / 2 + shift;
  if (!glyph_.isNull()) {
    QPixmap glyph = glyph_;
    // A disabled button shows the style's greyed version of the glyph.
    if (!isEnabled()) glyph = style()->generatedIconPixmap(QIcon::Disabled, glyph_, &opt);
    p.drawPixmap(x, (height() - glyph_.height()) / 2 + shift, glyph);
    x += glyphW + spacing;
  }
  if (!caption.isEmpty()) {
    const QRect textRect(x, (height() - textSize.height()) / 2 + shift, textSize.width(),
                         textSize.height());
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // TextShowMnemonic hides the "&" and underlines the character after it.
    p.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, caption);
  }
}

void TSpeedButton::mousePressEvent(QMouseEvent* event) {
  // Only the left button starts a drag. Other buttons are ignored so they reach the parent.
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  dragging_ = true;
  pressed_look_ = true;
  update();
}

void TSpeedButton::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  // Leaving the rectangle redraws the button raised, and coming back redraws it pressed. It
  // repaints only when this changes.
  const bool inside = rect().contains(event->position().toPoint());
  if (inside != pressed_look_) {
    pressed_look_ = inside;
    update();
  }
}

void TSpeedButton::mouseReleaseEvent(QMouseEvent* event) {
  // A release of another button, or one with no drag started here, does nothing.
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  pressed_look_ = false;
  // Releasing outside cancels the press: no toggle and no click.
  const bool inside = rect().contains(event->position().toPoint());
  // The toggle comes first, so the click sees the new state.
  if (inside && group_index_ != 0) SetDown(!down_);
  update();
  if (inside) Click();
}

void TSpeedButton::keyPressEvent(QKeyEvent* event) {
  // These go straight to QWidget's handlers and skip QAbstractButton's, so keys never press or
  // click the button.
  QWidget::keyPressEvent(event);
}

void TSpeedButton::keyReleaseEvent(QKeyEvent* event) {
  QWidget::keyReleaseEvent(event);
}

bool TSpeedButton::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Shortcut:
      // The caption's accelerator clicks without toggling.
      if (isEnabled()) Click();
      return true;
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
      // Repaint so a flat button shows or hides its frame as the pointer crosses it.
      update();
      break;
    default:
      break;
  }
  return QAbstractButton::event(event);
}
