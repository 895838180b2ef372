// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/Label3D.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "controls/Vcl.h"

TLabel3D::TLabel3D(QWidget* parent) : QLabel(parent) {
  // The fields directly: no repaint is due before the widget is shown.
  style_ = lsLowered;
  glub_ = 1;
}

void TLabel3D::SetStyle(TLabel3DStyle value) {
  style_ = value;
  update();
}

void TLabel3D::SetGlub(TLabel3DGlub value) {
  glub_ = std::min(value, kMaxGlub);
  update();
}

void TLabel3D::SetShowAccelChar(bool value) {
  show_accel_char_ = value;
  update();
}

void TLabel3D::SetTransparent(bool value) {
  transparent_ = value;
  update();
}

void TLabel3D::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  if (!transparent_) canvas.fillRect(rect(), palette().color(backgroundRole()));
  DrawText3D(canvas);
}

void TLabel3D::DrawText3D(QPainter& canvas) {
  QRect r = rect();

  // The same flags for every pass, so that wrapped lines break at the same
  // places. Words always wrap and the text always starts at the top.
  int flags = Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignTop;
  const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment());
  if (horizontal & Qt::AlignRight) {
    flags |= Qt::AlignRight;
  } else if (horizontal & Qt::AlignHCenter) {
    flags |= Qt::AlignHCenter;
  } else {
    flags |= Qt::AlignLeft;
  }
  if (show_accel_char_) flags |= Qt::TextShowMnemonic;

  canvas.setFont(font());
  const QString caption = text();
  const int g = glub_;

  if (isEnabled()) {
    canvas.setPen(lfgen::vcl::ColorByName(style_ == lsLowered ? "clBtnShadow" : "clBtnHighlight"));
    r.translate(-g, -g);
    canvas.drawText(r, flags, caption);
    canvas.setPen(lfgen::vcl::ColorByName(style_ == lsRaised ? "clBtnShadow" : "clBtnHighlight"));
    r.translate(2 * g, 2 * g);
    canvas.drawText(r, flags, caption);
    r.translate(-g, -g);
    canvas.setPen(palette().color(foregroundRole()));
  } else {
    canvas.setPen(lfgen::vcl::ColorByName("clGrayText"));
  }
  canvas.drawText(r, flags, caption);
}
