// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/Panel.h"

#include <QPainter>

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  // Auto-fill paints the palette background first, so the panel is opaque.
  setAutoFillBackground(true);
  // Going through the setter gives the default the same frame style that a later write would.
  SetBevelOuter(QStringLiteral("bvRaised"));
}

void TPanel::SetBevelOuter(const QString& value) {
  bevel_outer_ = value;
  if (value == QLatin1String("bvRaised")) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
  } else if (value == QLatin1String("bvLowered")) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
  } else {
    // Any other value, "bvNone" or an empty string alike, removes the frame.
    setFrameStyle(QFrame::NoFrame);
  }
  setLineWidth(1);
  update();
}

void TPanel::SetCaption(const QString& value) {
  // An equal caption returns early with no repaint.
  if (value == caption_) return;
  caption_ = value;
  update();
}

void TPanel::paintEvent(QPaintEvent* event) {
  // The frame is painted first. The caption is then centred on one line inside contentsRect, so it
  // stays within the bevel.
  QFrame::paintEvent(event);
  if (caption_.isEmpty()) return;
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}
