// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/SpeedButton.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

void TSpeedButton::SetDown(bool value) {
  if (FGroupIndex == 0) value = false;
  if (value == FDown) return;
  if (FDown && !FAllowAllUp) return;
  FDown = value;
  if (FDown) ReleaseGroup();
  update();
}

void TSpeedButton::ReleaseGroup() {
  QWidget* owner = parentWidget();
  if (owner == nullptr || FGroupIndex == 0) return;
  const auto siblings = owner->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly);
  for (TSpeedButton* other : siblings) {
    if (other != this && other->FGroupIndex == FGroupIndex && other->FDown) {
      // Released without a click: its caption and handler are untouched.
      other->FDown = false;
      other->update();
    }
  }
}

void TSpeedButton::SetGroupIndex(int value) {
  if (value == FGroupIndex) return;
  FGroupIndex = value;
  if (FGroupIndex == 0) {
    FDown = false;
  } else if (FDown) {
    ReleaseGroup();
  }
  update();
}

void TSpeedButton::SetFlat(bool value) {
  FFlat = value;
  update();
}

void TSpeedButton::SetTransparent(bool value) {
  FTransparent = value;
  update();
}

void TSpeedButton::SetCaption(const QString& value) {
  if (value == text()) return;
  setText(value);  // also registers the "&" accelerator
}

void TSpeedButton::SetGlyph(const QPixmap& value) {
  if (value.isNull()) {
    FGlyph = QPixmap();
  } else {
    QImage image = value.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu) line[x] = 0;
      }
    }
    FGlyph = QPixmap::fromImage(image);
  }
  updateGeometry();
  update();
}

void TSpeedButton::Click() {
  emit OnClick(this);
}

QSize TSpeedButton::sizeHint() const {
  const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
  int w = textSize.width() + 8;
  int h = textSize.height() + 6;
  if (!FGlyph.isNull()) {
    w += FGlyph.width() + (text().isEmpty() ? 0 : 4);
    h = qMax(h, FGlyph.height() + 4);
  }
  return QSize(qMax(w, 23), qMax(h, 22));
}

void TSpeedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool pressed = FDragging && FPressedLook;
  const bool sunken = FDown || pressed;
  const bool hover = testAttribute(Qt::WA_UnderMouse) && isEnabled();

  if (!FTransparent) p.fillRect(rect(), palette().color(QPalette::Button));

  QStyleOptionToolButton opt;
  opt.initFrom(this);
  opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  opt.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
  if (FDown) opt.state |= QStyle::State_On;
  if (hover) opt.state |= QStyle::State_MouseOver;
  if (FFlat) opt.state |= QStyle::State_AutoRaise;
  // A flat button shows its frame only while hovered or pressed in.
  if (!FFlat || sunken || hover) style()->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &p, this);

  // Glyph left of the caption, both centred together; pressed in shifts by one.
  const QString caption = text();
  const QSize textSize =
      caption.isEmpty() ? QSize() : fontMetrics().size(Qt::TextShowMnemonic, caption);
  const int spacing = (!FGlyph.isNull() && !caption.isEmpty()) ? 4 : 0;
  const int glyphW = FGlyph.isNull() ? 0 : FGlyph.width();
  const int total = glyphW + spacing + textSize.width();
  const int shift = sunken ? 1 : 0;
  int x = (width() - total) / 2 + shift;
  if (!FGlyph.isNull()) {
    QPixmap glyph = FGlyph;
    if (!isEnabled()) glyph = style()->generatedIconPixmap(QIcon::Disabled, FGlyph, &opt);
    p.drawPixmap(x, (height() - FGlyph.height()) / 2 + shift, glyph);
    x += glyphW + spacing;
  }
  if (!caption.isEmpty()) {
    const QRect textRect(x, (height() - textSize.height()) / 2 + shift, textSize.width(),
                         textSize.height());
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, caption);
  }
}

void TSpeedButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  FDragging = true;
  FPressedLook = true;
  update();
}

void TSpeedButton::mouseMoveEvent(QMouseEvent* event) {
  if (!FDragging) return;
  const bool inside = rect().contains(event->position().toPoint());
  if (inside != FPressedLook) {
    FPressedLook = inside;
    update();
  }
}

void TSpeedButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !FDragging) return;
  FDragging = false;
  FPressedLook = false;
  const bool inside = rect().contains(event->position().toPoint());
  // The toggle comes first, so the click sees the new state.
  if (inside && FGroupIndex != 0) SetDown(!FDown);
  update();
  if (inside) Click();
}

void TSpeedButton::keyPressEvent(QKeyEvent* event) {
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
      update();
      break;
    default:
      break;
  }
  return QAbstractButton::event(event);
}
