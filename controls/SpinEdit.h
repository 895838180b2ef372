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

  int MinValue() const { return min_value_; }
  void SetMinValue(int value) { min_value_ = value; }
  int MaxValue() const { return max_value_; }
  void SetMaxValue(int value) { max_value_ = value; }
  int Increment() const { return increment_; }
  void SetIncrement(int value) { increment_ = value; }
  // The text as a whole number (leading spaces and a sign allowed; beyond the
  // 32-bit range it saturates), MinValue when it is not one, then clamped to
  // MinValue..MaxValue (unless both are equal).
  int Value() const;
  // Text := the clamped value.
  void SetValue(int value);
  QString Text() const;
  void SetText(const QString& value);
  QLineEdit* Editor() const { return editor_; }
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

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

  QLineEdit* editor_;
  QToolButton* up_;
  QToolButton* down_;
  int min_value_ = 0;
  int max_value_ = 0;
  int increment_ = 1;
};
