// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/RadioGroup.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>
#include <algorithm>

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), FGroup(new QButtonGroup(this)) {
  FGroup->setExclusive(true);
  // clicked comes from the mouse and from the arrow keys (which click the
  // next button of an exclusive group), never from setChecked.
  connect(FGroup, &QButtonGroup::idClicked, this, &TRadioGroup::ButtonClicked);
}

void TRadioGroup::SetItems(const QStringList& value) {
  FItems = value;
  for (QRadioButton* b : FButtons) {
    FGroup->removeButton(b);
    delete b;
  }
  FButtons.clear();
  for (int i = 0; i < FItems.size(); ++i) {
    auto* b = new QRadioButton(FItems[i], this);
    FGroup->addButton(b, i);
    FButtons.append(b);
    b->setVisible(true);
  }
  // An index set before the items (as a form may do) takes effect now.
  if (!FButtons.isEmpty()) {
    const int index = std::min(FItemIndex, static_cast<int>(FButtons.size()) - 1);
    FItemIndex = -2;
    SetItemIndex(index);
  }
  Arrange();
}

void TRadioGroup::SetItemIndex(int value) {
  if (FButtons.isEmpty()) {
    FItemIndex = std::max(value, -1);
    return;
  }
  value = std::clamp(value, -1, static_cast<int>(FButtons.size()) - 1);
  if (value == FItemIndex) return;
  FItemIndex = value;
  if (value >= 0) {
    FButtons[value]->setChecked(true);
  } else {
    FGroup->setExclusive(false);
    for (QRadioButton* b : FButtons) b->setChecked(false);
    FGroup->setExclusive(true);
  }
}

void TRadioGroup::SetColumns(int value) {
  FColumns = std::max(value, 1);
  Arrange();
}

void TRadioGroup::ButtonClicked(int index) {
  if (index == FItemIndex) return;
  FItemIndex = index;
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
  const int count = static_cast<int>(FButtons.size());
  if (count == 0) return;
  // Items fill the columns top to bottom below the caption line; the rows
  // share the height left under it, the remainder split above and below.
  const int textHeight = fontMetrics().height();
  const int perColumn = (count + FColumns - 1) / FColumns;
  const int buttonWidth = (width() - 10) / FColumns;
  const int free = height() - textHeight - 5;
  const int buttonHeight = free / perColumn;
  const int topMargin = textHeight + 1 + (free % perColumn) / 2;
  for (int i = 0; i < count; ++i) {
    FButtons[i]->setGeometry((i / perColumn) * buttonWidth + 8,
                             (i % perColumn) * buttonHeight + topMargin, buttonWidth, buttonHeight);
  }
}
