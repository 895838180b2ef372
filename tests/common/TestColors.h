// SPDX-License-Identifier: GPL-3.0-or-later
// The system colours that the test program installs (see TestPalette.cpp).
#pragma once

#include <QColor>

namespace about_test {

inline const QColor kShadow{160, 0, 0};       // clBtnShadow
inline const QColor kHighlight{0, 160, 0};    // clBtnHighlight
inline const QColor kGrayText{0, 0, 160};     // clGrayText
inline const QColor kBtnFace{200, 200, 200};  // clBtnFace
inline const QColor kWindowText{16, 32, 48};  // clWindowText, unlike clBlack

}  // namespace about_test
