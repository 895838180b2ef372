// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/StaticText.h"

TStaticText::TStaticText(QWidget* parent) : QLabel(parent) {
  // Plain text, so markup characters in a caption are shown as written.
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetBorderStyle(QStringLiteral("sbsSunken"));
}

void TStaticText::SetCaption(const QString& value) {
  if (value != text()) setText(value);
}

// Any other string gives no frame, yet it is still stored and returned by BorderStyle.
void TStaticText::SetBorderStyle(const QString& value) {
  border_style_ = value;
  if (value == QLatin1String("sbsSunken")) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
  } else if (value == QLatin1String("sbsSingle")) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
  } else {
    setFrameStyle(QFrame::NoFrame);
  }
  setLineWidth(1);
}
