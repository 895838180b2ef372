// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/RadioGroup.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>
#include <algorithm>

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this)) {
  group_->setExclusive(true);
  // clicked comes from the mouse and from the arrow keys (which click the
  // next button of an exclusive group), never from setChecked.
  connect(group_, &QButtonGroup::idClicked, this, &TRadioGroup::ButtonClicked);
}

void TRadioGroup::SetItems(const QStringList& value) {
  items_ = value;
  for (QRadioButton* b : buttons_) {
    group_->removeButton(b);
    delete b;
  }
  buttons_.clear();
  for (int i = 0; i < items_.size(); ++i) {
    auto* b = new QRadioButton(items_[i], this);
    group_->addButton(b, i);
    buttons_.append(b);
    b->setVisible(true);
  }
  // An index set before the items (as a form may do) takes effect now.
  if (!buttons_.isEmpty()) {
    const int index = std::min(item_index_, static_cast<int>(buttons_.size()) - 1);
    item_index_ = -2;
    SetItemIndex(index);
  }
  Arrange();
}

void TRadioGroup::SetItemIndex(int value) {
  if (buttons_.isEmpty()) {
    item_index_ = std::max(value, -1);
    return;
  }
  value = std::clamp(value, -1, static_cast<int>(buttons_.size()) - 1);
  if (value == item_index_) return;
  item_index_ = value;
  if (value >= 0) {
    buttons_[value]->setChecked(true);
  } else {
    group_->setExclusive(false);
    for (QRadioButton* b : buttons_) b->setChecked(false);
    group_->setExclusive(true);
  }
  KeepTabStopOnSelection();
}

void TRadioGroup::KeepTabStopOnSelection() {
  // Tab and Shift+Tab enter the group at its selected item (the first when
  // none is), as a dialog's radio buttons do. Qt itself moves the tab stop
  // only to the item that last had the focus, so Shift+Tab would land on the
  // last item and a selection from code would not move it.
  const int stop = std::max(item_index_, 0);
  for (int i = 0; i < buttons_.size(); ++i) {
    const Qt::FocusPolicy policy = buttons_[i]->focusPolicy();
    buttons_[i]->setFocusPolicy(i == stop ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                          : Qt::FocusPolicy(policy & ~Qt::TabFocus));
  }
}

void TRadioGroup::SetColumns(int value) {
  columns_ = std::max(value, 1);
  Arrange();
}

void TRadioGroup::ButtonClicked(int index) {
  if (index == item_index_) return;
  item_index_ = index;
  KeepTabStopOnSelection();
  emit OnClick(this);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  Arrange();
}

void TRadioGroup::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange) Arrange();
}

void TRadioGroup::Arrange() {
  const int count = static_cast<int>(buttons_.size());
  if (count == 0) return;
  // Items fill the columns top to bottom below the caption line; the rows
  // share the height left under it, the remainder split above and below.
  const int textHeight = fontMetrics().height();
  const int perColumn = (count + columns_ - 1) / columns_;
  const int buttonWidth = (width() - 10) / columns_;
  const int free = height() - textHeight - 5;
  const int buttonHeight = free / perColumn;
  const int topMargin = textHeight + 1 + (free % perColumn) / 2;
  for (int i = 0; i < count; ++i) {
    buttons_[i]->setGeometry((i / perColumn) * buttonWidth + 8,
                             (i % perColumn) * buttonHeight + topMargin, buttonWidth, buttonHeight);
  }
}
