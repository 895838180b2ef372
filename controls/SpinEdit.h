// SPDX-License-Identifier: GPL-3.0-or-later
// A numeric edit with up/down arrow buttons.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

class TSpinEdit : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
  Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
  Q_PROPERTY(int Value READ Value WRITE SetValue)
  Q_PROPERTY(int Increment READ Increment WRITE SetIncrement)
  Q_PROPERTY(QString Text READ Text WRITE SetText)

 public:
  // MinValue 0, MaxValue 0 (no limit), Increment 1, text "0".
  explicit TSpinEdit(QWidget* parent = nullptr);

  int MinValue() const { return FMinValue; }
  void SetMinValue(int value) { FMinValue = value; }
  int MaxValue() const { return FMaxValue; }
  void SetMaxValue(int value) { FMaxValue = value; }
  int Increment() const { return FIncrement; }
  void SetIncrement(int value) { FIncrement = value; }
  // The text as a whole number (leading spaces and a sign allowed; beyond the
  // 32-bit range it saturates), MinValue when it is not one, then clamped to
  // MinValue..MaxValue (unless both are equal).
  int Value() const;
  // Text := the clamped value.
  void SetValue(int value);
  QString Text() const;
  void SetText(const QString& value);
  QLineEdit* Editor() const { return FEditor; }
  QToolButton* UpButton() const { return FUp; }
  QToolButton* DownButton() const { return FDown; }

  // Clamps value to MinValue..MaxValue (no limit when both are equal).
  int CheckValue(int value) const;

 signals:
  void OnChange(QObject* Sender);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Step(int delta);
  void Arrange();

  QLineEdit* FEditor;
  QToolButton* FUp;
  QToolButton* FDown;
  int FMinValue = 0;
  int FMaxValue = 0;
  int FIncrement = 1;
};
