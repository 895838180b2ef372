// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/Bevel.h"

#include <QPainter>

#include "controls/Vcl.h"

TBevel::TBevel(QWidget* parent) : QWidget(parent) {}

void TBevel::SetShape(const QString& value) {
  shape_ = value;
  update();
}

void TBevel::SetStyle(const QString& value) {
  style_ = value;
  update();
}

void TBevel::paintEvent(QPaintEvent*) {
  const QColor shadow = lfgen::vcl::ColorByName("clBtnShadow");
  const QColor highlight = lfgen::vcl::ColorByName("clBtnHighlight");
  const bool raised = style_ == "bsRaised";
  const QColor first = raised ? highlight : shadow;
  const QColor second = raised ? shadow : highlight;
  const int w = width();
  const int h = height();

  // Each line is two one-pixel rows (or columns) on the edge of the box: the
  // etched groove's dark side above (or left of) its light side when lowered.
  QPainter canvas(this);
  if (shape_ == "bsTopLine") {
    canvas.fillRect(0, 0, w, 1, first);
    canvas.fillRect(0, 1, w, 1, second);
  } else if (shape_ == "bsBottomLine") {
    canvas.fillRect(0, h - 2, w, 1, first);
    canvas.fillRect(0, h - 1, w, 1, second);
  } else if (shape_ == "bsLeftLine") {
    canvas.fillRect(0, 0, 1, h, first);
    canvas.fillRect(1, 0, 1, h, second);
  } else if (shape_ == "bsRightLine") {
    canvas.fillRect(w - 2, 0, 1, h, first);
    canvas.fillRect(w - 1, 0, 1, h, second);
  }
}
