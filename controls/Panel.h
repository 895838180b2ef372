// SPDX-License-Identifier: GPL-3.0-or-later
// An opaque panel with an outer bevel and an optional centred caption.
#pragma once

#include <QFrame>
#include <QString>

class TPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString BevelOuter READ BevelOuter WRITE SetBevelOuter)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

 public:
  // BevelOuter "bvRaised", empty caption.
  explicit TPanel(QWidget* parent = nullptr);

  QString BevelOuter() const { return bevel_outer_; }  // "bvNone" | "bvRaised" | "bvLowered"
  void SetBevelOuter(const QString& value);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString bevel_outer_;
  QString caption_;
};
