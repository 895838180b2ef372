// SPDX-License-Identifier: GPL-3.0-or-later
// A static text with a sunken border.
#pragma once

#include <QLabel>

class TStaticText : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(QString BorderStyle READ BorderStyle WRITE SetBorderStyle)

 public:
  explicit TStaticText(QWidget* parent = nullptr);

  QString Caption() const { return text(); }
  // Repaints only when the text changes.
  void SetCaption(const QString& value);
  // "sbsSunken" (the default here), "sbsSingle" or "sbsNone".
  QString BorderStyle() const { return border_style_; }
  void SetBorderStyle(const QString& value);

 private:
  QString border_style_;
};
