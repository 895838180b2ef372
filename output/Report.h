// SPDX-License-Identifier: GPL-3.0-or-later
// How the sound output says why it failed, and that it works again: one line
// per change of state (a device that cannot be used, a server lost or
// stalled and waited for, the sound back), never one per buffer or retry.
// The lines go to the hook that the program sets (the window part passes
// them on to Qt's logging); without a hook, Info and Warning lines go to
// standard error after "lfgen: ". Debug lines (each retry while waiting)
// only reach a hook.
#pragma once

#include <functional>
#include <string>

namespace lfgen {

enum class TReportLevel { rlDebug, rlInfo, rlWarning };

using TReportHook = std::function<void(TReportLevel level, const std::string& line)>;

// Any thread; nullptr puts standard error back.
void SetReportHook(TReportHook hook);

// Any thread, also with a device's lock held: the hook must not call into
// the sound output.
void Report(TReportLevel level, const std::string& line);

// Seconds as the lines show them: "2.3 s".
std::string SecondsText(double seconds);

}  // namespace lfgen
