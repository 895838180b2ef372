// SPDX-License-Identifier: GPL-3.0-or-later
// The options read before any window exists, the answers to them, and the one
// version that --version, the package and the window caption share.
#include <gtest/gtest.h>

#include <QProcess>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "lfgen/Version.h"
#include "output/MemoryWaveDevice.h"
#include "output/ServiceThread.h"
#include "output/WaveOut.h"
#include "tests/common/WindowFixture.h"
#include "ui/Unit1.h"

namespace {

using lfgen::TCommandAction;

// Only the exact words "--help" and "--version" are options, and nothing after "--" is one. When
// both appear, the first one decides. Every other argument, with dashes or without, leaves the
// action at caRun with no error.
TEST(CommandLine, OptionsAreFoundAndEverythingElseIsLeftToTheWindow) {
  struct Case {
    std::vector<const char*> args;
    TCommandAction action;
  };
  const Case cases[] = {
      {{}, TCommandAction::caRun},
      {{"t"}, TCommandAction::caRun},
      {{"t", "x", "-y"}, TCommandAction::caRun},
      {{"T"}, TCommandAction::caRun},
      {{"-t"}, TCommandAction::caRun},
      {{"-h"}, TCommandAction::caRun},
      {{"--helpx"}, TCommandAction::caRun},
      {{"--help=1"}, TCommandAction::caRun},
      {{"--", "--help"}, TCommandAction::caRun},
      {{"t", "--", "--version"}, TCommandAction::caRun},
      {{"--help"}, TCommandAction::caHelp},
      {{"t", "x", "--help"}, TCommandAction::caHelp},
      {{"--help", "--version"}, TCommandAction::caHelp},
      {{"--version"}, TCommandAction::caVersion},
      {{"-y", "--version", "--help"}, TCommandAction::caVersion},
  };
  for (const Case& c : cases) {
    // The program name goes first, as in main's argv. argc counts it, and this vector carries no
    // terminating null.
    std::vector<const char*> argv{"lfgen"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string trace;
    // The brackets make an empty argument, or spaces inside one, visible in a failure's trace.
    for (const char* a : c.args) trace += std::string(" [") + a + "]";
    SCOPED_TRACE(trace);
    const lfgen::TCommandLine command =
        lfgen::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.error, "");
  }
}

// The arguments as ParseCommandLine takes them, the program name first.
std::vector<const char*> Argv(const std::vector<const char*>& args) {
  // The vector holds only the pointers. The callers pass string literals, which outlive it.
  std::vector<const char*> argv{"lfgen"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string Trace(const std::vector<const char*>& args) {
  std::string trace;
  for (const char* a : args) trace += std::string(" [") + a + "]";
  return trace;
}

// Every port error ends with the bad value in double quotes: "--scpi=abc" gives this prefix
// followed by "abc" in quotes.
const char kBadPort[] =
    "--scpi=PORT: the port must be a whole number from 0 to 65535 (0: any free port), not ";

// Only a bad value of one of the program's own options is an error; the first
// one found is told, and --help or --version still answer.
TEST(CommandLine, BadValuesOfTheProgramsOptionsAreErrors) {
  struct Case {
    std::vector<const char*> args;
    TCommandAction action;
    std::string error;
  };
  // The address is checked before the need for --scpi, so "--scpi-bind x --scpi" reports the
  // address. A repeated --scpi, as in the last case, is no error.
  const Case cases[] = {
      {{"--scpi=abc"}, TCommandAction::caError, kBadPort + std::string("\"abc\"")},
      {{"t", "--scpi=", "x"}, TCommandAction::caError, kBadPort + std::string("\"\"")},
      {{"--scpi=65536", "--scpi=-1"}, TCommandAction::caError, kBadPort + std::string("\"65536\"")},
      {{"--scpi", "--scpi-bind"}, TCommandAction::caError, "--scpi-bind needs an address"},
      {{"--scpi", "--scpi-bind=localhost"},
       TCommandAction::caError,
       "--scpi-bind: \"localhost\" is not an IPv4 or IPv6 address"},
      {{"--scpi-bind", "::1"}, TCommandAction::caError, "--scpi-bind needs --scpi[=PORT]"},
      {{"--scpi-bind", "x", "--scpi"},
       TCommandAction::caError,
       "--scpi-bind: \"x\" is not an IPv4 or IPv6 address"},
      // The option's value is the next argument, whatever it looks like.
      {{"--scpi", "--scpi-bind", "--help"},
       TCommandAction::caError,
       "--scpi-bind: \"--help\" is not an IPv4 or IPv6 address"},
      {{"--scpi=abc", "--help"}, TCommandAction::caHelp, ""},
      {{"--scpi-bind", "::1", "--version"}, TCommandAction::caVersion, ""},
      // Not the program's options: the window's, ignored as always.
      {{"--scpi-port=abc", "--scpix", "-scpi=abc", "--SCPI=abc"}, TCommandAction::caRun, ""},
      {{"--", "--scpi=abc"}, TCommandAction::caRun, ""},
      {{"--scpi=0", "--scpi-bind=::", "--scpi"}, TCommandAction::caRun, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c.args));
    const std::vector<const char*> argv = Argv(c.args);
    const lfgen::TCommandLine command =
        lfgen::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.error, c.error);
  }
}

// The program's options leave argv; what stays keeps its order, and its first
// argument chooses the window's layout.
TEST(CommandLine, TheOptionsLeaveAndTheRestKeepsItsOrder) {
  struct Case {
    std::vector<const char*> args;
    std::vector<std::string> rest;
    const char* layout;
  };
  // The layout is the first argument left, whatever it looks like; "-t" and "--" count too.
  const Case cases[] = {
      {{}, {}, ""},
      {{"t"}, {"t"}, "t"},
      {{"--scpi", "t", "x"}, {"t", "x"}, "t"},
      {{"--scpi-bind", "::1", "--scpi=0", "t"}, {"t"}, "t"},
      {{"-t", "--scpi", "t"}, {"-t", "t"}, "-t"},
      {{"x", "--scpi-bind=::1", "-style", "--scpi", "y"}, {"x", "-style", "y"}, "x"},
      {{"--", "t"}, {"--", "t"}, "--"},
      {{"t", "--", "--scpi"}, {"t", "--", "--scpi"}, "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c.args));
    // LeaveOthers edits argv in place, so the test builds writable strings and a null-terminated
    // char* array, as main receives them. argc does not count the null.
    std::vector<std::string> owned(c.args.begin(), c.args.end());
    std::vector<char*> argv{const_cast<char*>("lfgen")};
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size()) - 1;
    const lfgen::TCommandLine command = lfgen::ParseCommandLine(argc, argv.data());
    ASSERT_EQ(command.action, TCommandAction::caRun);
    // LeaveOthers takes the program's options out and lowers argc. The pointer at the new argc
    // must still be null.
    lfgen::LeaveOthers(command, argc, argv.data());
    std::vector<std::string> rest(argv.begin() + 1, argv.begin() + argc);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
    EXPECT_EQ(lfgen::LayoutArgument(argc, argv.data()), QString::fromUtf8(c.layout));
  }
}

// A port written apart from --scpi is its port, not the window's argument;
// anything else after --scpi is left to the window as before.
TEST(CommandLine, APortAfterScpiIsItsPort) {
  struct Case {
    std::vector<const char*> args;
    quint16 port;
    std::vector<std::string> rest;
  };
  // A port is taken only from the argument right after a bare --scpi. After "--scpi=1", after
  // another option or after "--", the number stays with the window. The port is kDefaultPort when
  // none is given.
  const Case cases[] = {
      {{"--scpi", "16321"}, 16321, {}},
      {{"--scpi", "0", "t"}, 0, {"t"}},
      {{"t", "--scpi", "16321", "x"}, 16321, {"t", "x"}},
      {{"--scpi", "t", "16321"}, lfgen::scpi::kDefaultPort, {"t", "16321"}},
      {{"--scpi=1", "2"}, 1, {"2"}},
      {{"--scpi", "--scpi-bind", "::1", "7"}, lfgen::scpi::kDefaultPort, {"7"}},
      {{"--scpi", "--", "16321"}, lfgen::scpi::kDefaultPort, {"--", "16321"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c.args));
    std::vector<std::string> owned(c.args.begin(), c.args.end());
    std::vector<char*> argv{const_cast<char*>("lfgen")};
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size()) - 1;
    const lfgen::TCommandLine command = lfgen::ParseCommandLine(argc, argv.data());
    ASSERT_EQ(command.action, TCommandAction::caRun) << command.error;
    EXPECT_TRUE(command.scpi.enabled);
    EXPECT_EQ(command.scpi.port, c.port);
    lfgen::LeaveOthers(command, argc, argv.data());
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.begin() + argc), c.rest);
  }
  // A number that is no port is told, as after "=".
  for (const char* bad : {"99999", "-1", "+5", "5025x"}) {
    SCOPED_TRACE(bad);
    const std::vector<const char*> argv = Argv({"--scpi", bad, "t"});
    const lfgen::TCommandLine command =
        lfgen::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(command.action, TCommandAction::caError);
    EXPECT_EQ(command.error, kBadPort + ("\"" + std::string(bad) + "\""));
  }
}

std::string Contents(std::FILE* file) {
  // After AnswerCommandLine writes, the file position is at the end. Rewinding lets the whole
  // contents be read back, 512 bytes at a time, until fread returns 0.
  std::rewind(file);
  std::string text;
  char chunk[512];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  return text;
}

TEST(CommandLine, AnswersGoToTheirStreamWithTheirStatus) {
  struct Case {
    lfgen::TCommandLine command;
    int status;
    std::string out;
    std::string err;
  };
  // Help and version go to `out` with status 0. An error goes to `err` only, with status 2,
  // prefixed with the program name and followed by the pointer to --help.
  const Case cases[] = {
      {{TCommandAction::caHelp, ""}, 0, lfgen::HelpText(), ""},
      {{TCommandAction::caVersion, ""}, 0, lfgen::VersionText(), ""},
      {{TCommandAction::caError, "--scpi: 'x' is not a port"},
       2,
       "",
       "lfgen: --scpi: 'x' is not a port\nTry 'lfgen --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command.action));
    // These are real FILE streams, so AnswerCommandLine writes exactly as it would to stdout and
    // stderr. Closing each one also removes it.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(lfgen::AnswerCommandLine(c.command, out, err), c.status);
    EXPECT_EQ(Contents(out), c.out);
    EXPECT_EQ(Contents(err), c.err);
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(CommandLine, HelpNamesTheLayoutArgumentAndTheOptions) {
  const std::string help = lfgen::HelpText();
  // rfind from position 0 is a starts-with test: the usage line must open the help.
  EXPECT_EQ(help.rfind("Usage: lfgen [t] [--scpi[=PORT]] [--scpi-bind ADDRESS]\n", 0), 0u) << help;
  // The layout argument is the first one that is not an option, as the
  // program takes it (see TheOptionsLeaveAndTheRestKeepsItsOrder).
  for (const char* text : {"The first argument that is not an option",
                           "wherever the options\nstand: exactly \"t\" opens the test layout",
                           "opens the compact layout", "--scpi PORT works too", "      --help     ",
                           "      --version  "}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  // Every line that ends in a newline must fit in 80 columns. Text after the last newline is not
  // measured.
  for (size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
}

// The window's caption and --version show the same version; the About window
// takes its version line from the same four characters of the caption.
TEST(Version, CaptionShowsTheProgramVersion) {
  EXPECT_STREQ(lfgen::kVersion, "2.02");
  // The real window, playing into memory; its output thread ends before it.
  auto device = std::make_shared<lfgen::TMemoryWaveDevice>();
  // The window plays into a memory device, so the test needs no sound hardware.
  lfgen::SetWaveDevice(device);
  auto form = std::make_unique<TForm1>();
  // mid(2, 4) takes the four characters after the first two, where "2.02" must stand.
  EXPECT_EQ(form->windowTitle().mid(2, 4), QString::fromLatin1(lfgen::kVersion));
  // The output thread must end before the form is destroyed. The global thread pointer and the
  // device are then cleared for the tests after this one.
  EXPECT_TRUE(lfgen::test::EndOutputThread(*device));
  form.reset();
  ServiceThread = nullptr;
  lfgen::SetWaveDevice(nullptr);
  EXPECT_EQ(lfgen::VersionText().rfind(std::string("lfgen ") + lfgen::kVersion + "\n", 0), 0u);
}

struct TRun {
  // The status stays -1 when the program did not end normally, so every check on the status fails
  // in that case.
  int status = -1;
  QString out;
  QString err;
};

// Runs the real program with no display of any kind in its environment.
TRun RunWithoutDisplay(const QStringList& args, const QString& stdoutFile = QString()) {
  // Every display variable is removed, so a run that reached for a display would fail instead of
  // answering. The options must answer before a display is needed.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"}) {
    env.remove(QString::fromLatin1(name));
  }
  QProcess process;
  process.setProcessEnvironment(env);
  if (!stdoutFile.isEmpty()) process.setStandardOutputFile(stdoutFile);
  process.start(QStringLiteral(LFGEN_BINARY), args);
  TRun run;
  // A run that takes over 30 seconds, or that crashes, is killed and waited for, and returns with
  // status -1.
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.status = process.exitCode();
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

TEST(ProgramOptions, AnswerWithoutADisplay) {
  struct Case {
    QStringList args;
    std::string out;
  };
  // The layout argument "t" before --help does not stop the help from answering. When both
  // --version and --help are given, the first one decides, as in the parser.
  const Case cases[] = {
      {{"--version"}, lfgen::VersionText()},
      {{"--help"}, lfgen::HelpText()},
      {{"t", "--help"}, lfgen::HelpText()},
      {{"-y", "--version", "--help"}, lfgen::VersionText()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const TRun run = RunWithoutDisplay(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.toStdString(), c.out);
    EXPECT_EQ(run.err.toStdString(), "");
  }
}

// A bad option is told once, with the way to the help, and the program ends
// before it needs a display.
TEST(ProgramOptions, BadOptionsPointToTheHelp) {
  // Each bad option stands alone on the command line. The program must end with status 2, print
  // nothing on stdout and print the message on stderr.
  const char* const cases[][2] = {
      {"--scpi=abc",
       "--scpi=PORT: the port must be a whole number from 0 to 65535 "
       "(0: any free port), not \"abc\""},
      {"--scpi-bind", "--scpi-bind needs an address"},
      {"--scpi-bind=::1", "--scpi-bind needs --scpi[=PORT]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    const TRun run = RunWithoutDisplay({QString::fromUtf8(c[0])});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out.toStdString(), "");
    EXPECT_EQ(run.err.toStdString(),
              std::string("lfgen: ") + c[1] + "\nTry 'lfgen --help' for more information.\n");
  }
}

TEST(ProgramOptions, AFailedWriteIsAnError) {
  // Every write to /dev/full fails for lack of space, so --version cannot print its answer. The
  // program must then exit with 2, not 0.
  const TRun run = RunWithoutDisplay({"--version"}, QStringLiteral("/dev/full"));
  EXPECT_EQ(run.status, 2);
}

}  // namespace
