// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/Gauge.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "controls/Vcl.h"

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::SetKind(const QString& value) {
  kind_ = value;
  update();
}

void TGauge::SetMinValue(int value) {
  min_value_ = value;
  // Raising the minimum past the maximum drags the maximum along: with 0..100, SetMinValue(150)
  // gives 150..150 and Progress 150.
  if (max_value_ < min_value_) max_value_ = min_value_;
  progress_ = std::clamp(progress_, min_value_, max_value_);
  update();
}

void TGauge::SetMaxValue(int value) {
  max_value_ = value;
  // The mirror of SetMinValue: lowering the maximum below the minimum pulls the minimum down with
  // it, and Progress is clamped again.
  if (min_value_ > max_value_) min_value_ = max_value_;
  progress_ = std::clamp(progress_, min_value_, max_value_);
  update();
}

int TGauge::PercentDone() const {
  // The span and product are worked out in long long, so a range such as INT_MIN..INT_MAX cannot
  // overflow. Division truncates: with range 0..3 and Progress 1 the result is 33.
  const long long span = static_cast<long long>(max_value_) - min_value_;
  if (span <= 0) return 0;
  return static_cast<int>((static_cast<long long>(progress_) - min_value_) * 100 / span);
}

void TGauge::SetProgress(int value) {
  // The old percentage is taken before clamping. With range 0..1000, going from 1 to 5 stays at 0
  // %, so no repaint happens.
  const int before = PercentDone();
  value = std::clamp(value, min_value_, max_value_);
  if (value == progress_) return;
  progress_ = value;
  if (PercentDone() != before) update();
}

void TGauge::SetBackColor(const QString& value) {
  back_color_ = value;
  update();
}

void TGauge::SetForeColor(const QString& value) {
  fore_color_ = value;
  update();
}

void TGauge::SetShowText(bool value) {
  show_text_ = value;
  update();
}

void TGauge::SetBorderStyle(const QString& value) {
  border_style_ = value;
  update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor back = lfgen::vcl::ColorByName(back_color_);
  const QColor fore = lfgen::vcl::ColorByName(fore_color_);
  // Color is read as a dynamic property and falls back to clBtnFace. Only the needle kind paints
  // it, behind the dial.
  const QVariant colorName = property("Color");
  const QColor face = lfgen::vcl::ColorByName(colorName.isValid() ? colorName.toString()
                                                                  : QStringLiteral("clBtnFace"));
  const int percent = PercentDone();

  QRect r = rect();
  if (border_style_ == QLatin1String("bsSingle")) {
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // The one-pixel border is drawn inside the widget, so the content area shrinks by one pixel on
    // each side.
    r.adjust(1, 1, -1, -1);
  }
  // A widget only 2 pixels wide or tall with a border has nothing left to draw.
  if (r.isEmpty()) return;
  p.setClipRect(r);

  if (kind_ == QLatin1String("gkNeedle")) {
    // A half-disc dial standing on the bottom edge; the needle turns from the
    // left (0 %) over the top to the right (100 %).
    p.fillRect(r, face);
    p.setPen(fore);
    p.setBrush(back);
    // The pie's box is twice the height, so only its upper half lands in r. Angles are in
    // sixteenths of a degree, and 0 to 180 degrees is the top half.
    p.drawPie(QRect(r.left(), r.top(), r.width() - 1, 2 * r.height() - 1), 0, 180 * 16);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    if (percent > 0) {
      const int middleX = r.width() / 2;
      const double angle = std::numbers::pi * percent / 100.0;
      const int baseY = r.height() - 1;
      // Example: r 101 by 51 at 50 % gives angle pi/2, middleX 50, baseY 50, x 50 and y 0, so the
      // needle points straight up.
      const int x = static_cast<int>(middleX - std::cos(angle) * middleX);
      const int y = static_cast<int>(baseY - std::sin(angle) * baseY);
      p.drawLine(r.left() + middleX, r.top() + baseY, r.left() + x, r.top() + y);
    }
  } else {
    // Horizontal bar: the done part in the fore colour from the left.
    p.fillRect(r, back);
    // Example: a content width of 200 at 37 % gives a bar 74 pixels wide.
    const int done = static_cast<int>(static_cast<long long>(r.width()) * percent / 100);
    const QRect bar(r.left(), r.top(), done, r.height());
    p.fillRect(bar, fore);
    if (show_text_) {
      const QString text = QStringLiteral("%1%").arg(percent);
      // The text is drawn inverted over the bar so it stays readable.
      p.setClipRect(r.adjusted(done, 0, 0, 0));
      p.setPen(fore);
      p.drawText(r, Qt::AlignCenter, text);
      p.setClipRect(bar);
      p.setPen(back);
      p.drawText(r, Qt::AlignCenter, text);
    }
    return;
  }
  // Only the needle kind reaches here, so its percentage is drawn over the dial.
  if (show_text_) {
    p.setPen(fore);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("%1%").arg(percent));
  }
}
