// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/SpeedButton2.h"

TSpeedButton2::TSpeedButton2(QWidget* parent) : TSpeedButton(parent) {
  SetAllowAllUp(true);
  SetGroupIndex(1);
  SetCaption(QStringLiteral("0"));
  FCaptionDown = QStringLiteral("1");
  FCaptionUp = QStringLiteral("0");
}

void TSpeedButton2::Click() {
  SetCaption(Down() ? FCaptionDown : FCaptionUp);
  TSpeedButton::Click();
}
