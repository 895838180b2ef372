// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/Edit.h"

#include <QMouseEvent>

// The lambda ignores textChanged's argument and passes the edit itself as Sender.
TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this] { emit OnChange(this); });
}

void TEdit::SetText(const QString& value) {
  // Only a differing value reaches setText, so writing back the current text leaves the edit as it
  // is.
  if (value != text()) setText(value);
}

QColor TEdit::Color() const {
  return palette().color(QPalette::Base);
}

void TEdit::SetColor(const QColor& value) {
  QPalette p = palette();
  p.setColor(QPalette::Base, value);
  setPalette(p);
}

void TEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  // The base handler runs first, so caret placement and selection work as usual; the flag only
  // pairs this press with its release.
  if (event->button() == Qt::LeftButton) clicked_ = true;
}

void TEdit::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  // A left release counts only after a left press here and only while the pointer is still inside.
  // Dragging out and releasing cancels the click but still clears the flag.
  if (event->button() != Qt::LeftButton || !clicked_) return;
  clicked_ = false;
  if (rect().contains(event->position().toPoint())) emit OnClick(this);
}
