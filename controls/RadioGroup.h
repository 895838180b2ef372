// SPDX-License-Identifier: GPL-3.0-or-later
// A group box with its items as radio buttons, laid out in columns.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
  Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
  Q_PROPERTY(int Columns READ Columns WRITE SetColumns)

 public:
  explicit TRadioGroup(QWidget* parent = nullptr);

  QStringList Items() const { return items_; }
  void SetItems(const QStringList& value);
  // -1 when no item is selected.
  int ItemIndex() const { return item_index_; }
  // From code: no OnClick.
  void SetItemIndex(int value);
  int Columns() const { return columns_; }
  void SetColumns(int value);
  QRadioButton* Button(int index) const { return buttons_.value(index); }

 signals:
  // The user selected another item (mouse or arrow keys).
  void OnClick(QObject* Sender);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Arrange();
  void ButtonClicked(int index);
  void KeepTabStopOnSelection();

  QStringList items_;
  QList<QRadioButton*> buttons_;
  QButtonGroup* group_;
  int item_index_ = -1;
  int columns_ = 1;
};
