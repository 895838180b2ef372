// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramLog_p.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdio>
#include <string_view>

#include "output/Report.h"

namespace lfgen {

Q_LOGGING_CATEGORY(lcSound, "lfgen.sound", QtInfoMsg)

namespace {

// Qt's own handler: it writes Qt's messages in Qt's form (or as
// QT_MESSAGE_PATTERN says).
QtMessageHandler qt_handler = nullptr;
bool pattern_given = false;

bool IsProgramCategory(const char* category) {
  const std::string_view name = category ? category : "";
  return name == "lfgen" || name.starts_with("lfgen.");
}

// Qt's warnings that tell of nothing wrong for this program, by their start.
constexpr QStringView kHarmless[] = {
    // Qt takes a private directory of its own (/tmp/runtime-USER) instead;
    // lfgen keeps no files, and a sound server that cannot be found for want
    // of it is said in lfgen's own line.
    u"QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ",
    // The offscreen, minimal, VNC and framebuffer platforms have no window
    // manager to tell the window's fixed size to.
    u"This plugin does not support propagateSizeHints()",
};

bool IsHarmless(const QString& message) {
  for (const QStringView start : kHarmless) {
    if (message.startsWith(start)) return true;
  }
  return false;
}

void SayMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg && IsProgramCategory(context.category)) {
    if (!pattern_given) {
      // The whole line in one write, so that lines of two threads never mix.
      const QByteArray line = "lfgen: " + message.toLocal8Bit() + '\n';
      std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
      std::fflush(stderr);
      return;
    }
  } else if (type == QtWarningMsg && IsHarmless(message)) {
    return;
  }
  qt_handler(type, context, message);
}

}  // namespace

void InstallProgramLog() {
  // QT_MESSAGE_PATTERN, when set, formats every line, lfgen's too.
  pattern_given = qEnvironmentVariableIsSet("QT_MESSAGE_PATTERN");
  qt_handler = qInstallMessageHandler(SayMessage);
  SetReportHook([](TReportLevel level, const std::string& line) {
    const QString text = QString::fromStdString(line);
    switch (level) {
      case TReportLevel::rlDebug:
        qCDebug(lcSound).noquote() << text;
        break;
      case TReportLevel::rlInfo:
        qCInfo(lcSound).noquote() << text;
        break;
      case TReportLevel::rlWarning:
        qCWarning(lcSound).noquote() << text;
        break;
    }
  });
}

}  // namespace lfgen
