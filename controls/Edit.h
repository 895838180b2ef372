// SPDX-License-Identifier: GPL-3.0-or-later
// A single-line edit with change and click events and a background colour.
#pragma once

#include <QColor>
#include <QLineEdit>

class TEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString Text READ Text WRITE SetText)

 public:
  explicit TEdit(QWidget* parent = nullptr);

  QString Text() const { return text(); }
  void SetText(const QString& value);
  // Background colour (palette Base).
  QColor Color() const;
  void SetColor(const QColor& value);

 signals:
  // Every change of the text: keystroke, paste, cut or from code.
  void OnChange(QObject* Sender);
  // A left mouse click (press and release) inside the edit.
  void OnClick(QObject* Sender);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool clicked_ = false;
};
