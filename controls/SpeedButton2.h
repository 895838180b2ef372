// SPDX-License-Identifier: GPL-3.0-or-later
// A toggle speed button whose caption names its state.
#pragma once

#include "controls/SpeedButton.h"

class TSpeedButton2 : public TSpeedButton {
  Q_OBJECT
  Q_PROPERTY(QString CaptionDown READ CaptionDown WRITE SetCaptionDown)
  Q_PROPERTY(QString CaptionUp READ CaptionUp WRITE SetCaptionUp)

 public:
  // AllowAllUp true, GroupIndex 1, Caption "0", CaptionDown "1", CaptionUp "0".
  explicit TSpeedButton2(QWidget* parent = nullptr);

  // Plain field access: the face keeps its caption until the next click.
  QString CaptionDown() const { return caption_down_; }
  void SetCaptionDown(const QString& value) { caption_down_ = value; }
  QString CaptionUp() const { return caption_up_; }
  void SetCaptionUp(const QString& value) { caption_up_ = value; }

  // Caption := CaptionDown or CaptionUp for the current Down, then OnClick.
  void Click() override;

 private:
  QString caption_down_;
  QString caption_up_;
};
