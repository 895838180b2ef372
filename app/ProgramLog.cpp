// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramLog_p.h"

#include <QString>

#include "output/Report.h"

namespace lfgen {

Q_LOGGING_CATEGORY(lcSound, "lfgen.sound", QtInfoMsg)

void InstallProgramLog() {
  // QT_MESSAGE_PATTERN, when set, still takes precedence.
  qSetMessagePattern(QStringLiteral("lfgen: %{message}"));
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
