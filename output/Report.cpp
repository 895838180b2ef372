// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/Report.h"

#include <cstdio>
#include <mutex>

namespace lfgen {
namespace {

// Keeps one process-wide report hook behind a mutex: Report copies it under the lock and calls the
// copy, and with no hook set it writes Info and Warning lines to standard error.
std::mutex g_mutex;
TReportHook g_hook;

}  // namespace

void SetReportHook(TReportHook hook) {
  std::lock_guard lock(g_mutex);
  g_hook = std::move(hook);
}

void Report(TReportLevel level, const std::string& line) {
  TReportHook hook;
  {
    std::lock_guard lock(g_mutex);
    // The hook is called after the lock is released, so a hook that calls SetReportHook does not
    // deadlock on this non-recursive mutex.
    hook = g_hook;
  }
  if (hook) {
    hook(level, line);
  } else if (level != TReportLevel::rlDebug) {
    const std::string text = "lfgen: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace lfgen
