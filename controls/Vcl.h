// SPDX-License-Identifier: GPL-3.0-or-later
// What the forms share: colour names, fonts and the form properties that a
// Designer .ui file cannot say directly.
#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace lfgen::vcl {

// A colour by its toolkit name ("clNavy", "clBtnFace", ...), as "#rrggbb",
// or as a decimal colour value (0x00BBGGRR, as 4194304 for RGB (0, 0, 64)).
// System colours come from the application palette when called.
// An unknown name gives an invalid QColor.
QColor ColorByName(const QString& name);

// Maps the designed font families onto installed metric-compatible ones
// ("MS Sans Serif", "Courier New", "Arial Rounded MT Bold"). Idempotent.
void InstallFontSubstitutes();

// Applies the form properties of a loaded form to `root` and every widget
// below it. The .ui files keep them as dynamic properties:
//   FontHeight (int)    character height in pixels of the widget's own font
//   FontColor (string)  colour of the widget's text, a name for ColorByName
//   Color (string)      background colour, a name for ColorByName
// A widget without them inherits from its parent, as a control whose font and
// colour follow its parent's. Colours are looked up again whenever the
// application palette changes (the desktop's colour scheme), so system
// colours follow it while the program runs.
void ApplyFormProperties(QWidget* root);

// Sets a widget's FontColor to the colour named `name` (see above), which a
// system colour's name keeps following.
void SetFontColor(QWidget* widget, const QString& name);

}  // namespace lfgen::vcl
