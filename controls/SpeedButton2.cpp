// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/SpeedButton2.h"

TSpeedButton2::TSpeedButton2(QWidget* parent) : TSpeedButton(parent) {
  SetAllowAllUp(true);
  SetGroupIndex(1);
  SetCaption(QStringLiteral("0"));
  caption_down_ = QStringLiteral("1");
  caption_up_ = QStringLiteral("0");
}

// Down was toggled by the release before this runs, so the caption matches the new state before
// OnClick handlers see it.
void TSpeedButton2::Click() {
  SetCaption(Down() ? caption_down_ : caption_up_);
  TSpeedButton::Click();
}
