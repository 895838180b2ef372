// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's failures are said: standard error (which the desktop
// session's journal keeps), one line each, "lfgen: " first. The sound
// output's reports (Report.h) go out in the logging category "lfgen.sound",
// so QT_LOGGING_RULES can quiet them ("lfgen.sound.info=false") or widen
// them ("lfgen.sound.debug=true" adds each retry while a server is awaited).
// Only the categories "lfgen" and "lfgen.*" carry the prefix: Qt's own
// messages keep Qt's form, and the few that are harmless here are not said.
#pragma once

#include <QLoggingCategory>

namespace lfgen {

Q_DECLARE_LOGGING_CATEGORY(lcSound)

// The message handler and the sound output's report hook; once, at start.
void InstallProgramLog();

}  // namespace lfgen
