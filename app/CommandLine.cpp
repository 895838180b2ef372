// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <QHostAddress>
#include <string_view>

#include "engine/SignalKinds.h"
#include "lfgen/Version.h"

namespace lfgen {

namespace {

// The program's own options. Each is written out whole (no abbreviations, no
// clustering): anything else is the window's or Qt's, so the table cannot be
// getopt's nor QCommandLineParser's, which reorder, take Qt's -platform for
// short options or refuse what they do not know.
enum class TOption { oHelp, oVersion, oScpi, oScpiBind };
enum class TValue {
  vNone,  // --name only; --name=... is not this option
  // --name or --name=VALUE, or --name VALUE when the next argument is a
  // number (as its sign or first digit shows): "--scpi 5000" means the
  // port, and the window would ignore a number anyway
  vOptional,
  vRequired,  // --name VALUE or --name=VALUE
};
struct TOptionRow {
  std::string_view name;
  TValue value;
  TOption option;
  std::string_view needs;  // vRequired: what the value is, for the error without it
};
// clang-format off
constexpr TOptionRow kOptions[] = {
    {"--help",      TValue::vNone,     TOption::oHelp,     {}},
    {"--version",   TValue::vNone,     TOption::oVersion,  {}},
    {"--scpi",      TValue::vOptional, TOption::oScpi,     {}},
    {"--scpi-bind", TValue::vRequired, TOption::oScpiBind, "an address"},
};
// clang-format on

// The option that `arg` is, with its value when written --name=VALUE.
const TOptionRow* FindOption(const char* arg, const char*& value) {
  const std::string_view text = arg;
  for (const TOptionRow& row : kOptions) {
    if (text == row.name) return &row;
    if (row.value != TValue::vNone && text.size() > row.name.size() && text.starts_with(row.name) &&
        text[row.name.size()] == '=') {
      value = arg + row.name.size() + 1;
      return &row;
    }
  }
  return nullptr;
}

// What an optional value that is written apart from its option looks like.
bool LooksLikeNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

bool ReadPort(std::string_view text, quint16& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<quint16>(value);
  return true;
}

}  // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  TCommandLine command;
  if (argc > 0) command.others.push_back(0);
  // Only the first bad value is told.
  const auto fail = [&command](std::string error) {
    if (command.error.empty()) command.error = std::move(error);
  };
  bool bindGiven = false;
  bool options = true;  // until "--"
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") options = false;
    const char* value = nullptr;  // the option's value, when given
    const TOptionRow* row = options ? FindOption(argv[i], value) : nullptr;
    if (!row) {
      command.others.push_back(i);
      continue;
    }
    if (row->value == TValue::vRequired && !value) {
      if (i + 1 >= argc) {
        fail(std::string(row->name) + " needs " + std::string(row->needs));
        continue;
      }
      value = argv[++i];
    } else if (row->value == TValue::vOptional && !value && i + 1 < argc &&
               LooksLikeNumber(argv[i + 1])) {
      value = argv[++i];
    }
    switch (row->option) {
      case TOption::oHelp:
        return {TCommandAction::caHelp, ""};
      case TOption::oVersion:
        return {TCommandAction::caVersion, ""};
      case TOption::oScpi:
        command.scpi.enabled = true;
        command.scpi.port = scpi::kDefaultPort;
        if (value && !ReadPort(value, command.scpi.port)) {
          fail(std::string("--scpi=PORT: the port must be a whole number from 0 to ") +
               "65535 (0: any free port), not \"" + value + "\"");
        }
        break;
      case TOption::oScpiBind: {
        bindGiven = true;
        const QHostAddress address(QString::fromLocal8Bit(value));
        if (address.isNull()) {
          fail(std::string("--scpi-bind: \"") + value + "\" is not an IPv4 or IPv6 address");
        } else {
          command.scpi.bind = address;
        }
        break;
      }
    }
  }
  if (bindGiven && !command.scpi.enabled) fail("--scpi-bind needs --scpi[=PORT]");
  if (!command.error.empty()) command.action = TCommandAction::caError;
  return command;
}

void LeaveOthers(const TCommandLine& command, int& argc, char** argv) {
  int kept = 0;
  for (const int i : command.others) argv[kept++] = argv[i];
  if (kept < argc) argv[kept] = nullptr;
  argc = kept;
}

QString LayoutArgument(int argc, const char* const* argv) {
  // As QCoreApplication::arguments() spells an argument.
  return argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
}

std::string HelpText() {
  return "Usage: lfgen [t] [--scpi[=PORT]] [--scpi-bind ADDRESS]\n"
         "  or:  lfgen --help | --version\n"
         "Two-channel audio test-signal generator: a window that plays a sine, a\n"
         "band-limited square wave, uniform or Gaussian noise or a linear sweep, 0 to\n"
         "22000 Hz, as 16-bit stereo at 48000 frames per second on the sound server's\n"
         "default output.\n"
         "\n"
         "The first argument that is not an option, neither one of those below nor one\n"
         "of Qt's (such as -platform NAME), chooses the layout, wherever the options\n"
         "stand: exactly \"t\" opens the test layout, where the window keeps its full\n"
         "designed size, with a test area beside the controls; any other, or none,\n"
         "opens the compact layout at the top-left corner of the screen. Further\n"
         "arguments are ignored.\n"
         "\n"
         "      --scpi[=PORT]        answer SCPI remote-control commands on TCP PORT\n"
         "                           (5025 when not given; --scpi PORT works too)\n"
         "      --scpi-bind ADDRESS  listen on ADDRESS instead of the loopback address\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "\n"
         "Esc or the Exit button ends the program.\n"
         "\n"
         "The right channel plays one of the kinds below: the window's radio group has\n"
         "items for some of them, the SCPI command FUNCtion (with --scpi) takes the\n"
         "first name of each, lfgen-render --kind the second.\n"
         "\n"
         "Signal kinds:\n" +
         KindHelpLines(
             [](const TKindInfo& k) { return std::string(k.scpi) + ", " + std::string(k.name); },
             [](const TKindInfo& k) {
               return k.radio_item < 0 ? std::string()
                                       : "; window item " + std::to_string(k.radio_item + 1);
             },
             24);
}

std::string VersionText() {
  return std::string("lfgen ") + kVersion + "\n" + kVersionNotice;
}

namespace {

bool Write(std::FILE* stream, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

}  // namespace

int AnswerCommandLine(const TCommandLine& command, std::FILE* out, std::FILE* err) {
  switch (command.action) {
    case TCommandAction::caHelp:
      return Write(out, HelpText()) ? 0 : 2;
    case TCommandAction::caVersion:
      return Write(out, VersionText()) ? 0 : 2;
    case TCommandAction::caError:
      Write(err, "lfgen: " + command.error + "\nTry 'lfgen --help' for more information.\n");
      return 2;
    case TCommandAction::caRun:
      break;
  }
  return 0;
}

}  // namespace lfgen
