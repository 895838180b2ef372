// SPDX-License-Identifier: GPL-3.0-or-later
// TBevel: an etched line along one edge of its box, drawn in the 3-D shadow and
// highlight colours. Draws no background.
#pragma once

#include <QString>
#include <QWidget>

class TBevel : public QWidget {
  Q_OBJECT
  // "bsTopLine" (the default), "bsBottomLine", "bsLeftLine", "bsRightLine" or
  // "bsSpacer" (draws nothing).
  Q_PROPERTY(QString Shape READ Shape WRITE SetShape)
  // "bsLowered" (the default): a shadow row (column) with a highlight row
  // below (right of) it; "bsRaised": the colours swapped.
  Q_PROPERTY(QString Style READ Style WRITE SetStyle)

 public:
  explicit TBevel(QWidget* parent = nullptr);

  QString Shape() const { return shape_; }
  void SetShape(const QString& value);
  QString Style() const { return style_; }
  void SetStyle(const QString& value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString shape_ = "bsTopLine";
  QString style_ = "bsLowered";
};
