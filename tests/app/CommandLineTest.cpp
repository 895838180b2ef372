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
#include "app/LfgenVersion.h"
#include "output/ServiceThread.h"
#include "output/WaveOut.h"
#include "tests/common/WindowTestSupport.h"
#include "ui/Unit1.h"

namespace {

using lfgen::TCommandAction;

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
    std::vector<const char*> argv{"lfgen"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string trace;
    for (const char* a : c.args) trace += std::string(" [") + a + "]";
    SCOPED_TRACE(trace);
    const lfgen::TCommandLine command =
        lfgen::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.error, "");
  }
}

std::string Contents(std::FILE* file) {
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
  EXPECT_EQ(help.rfind("Usage: lfgen [t] [--scpi[=PORT]] [--scpi-bind ADDRESS]\n", 0), 0u) << help;
  for (const char* text : {"A first argument exactly \"t\" opens the test layout",
                           "opens the compact layout", "      --help     ", "      --version  "}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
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
  lfgen::SetWaveDevice(device);
  auto form = std::make_unique<TForm1>(nullptr, QStringList{QStringLiteral("lfgen")});
  EXPECT_EQ(form->windowTitle().mid(2, 4), QString::fromLatin1(lfgen::kVersion));
  EXPECT_TRUE(lfgen::test::EndOutputThread(*device));
  form.reset();
  ServiceThread = nullptr;
  lfgen::SetWaveDevice(nullptr);
  EXPECT_EQ(lfgen::VersionText().rfind(std::string("lfgen ") + lfgen::kVersion + "\n", 0), 0u);
}

struct TRun {
  int status = -1;
  QString out;
  QString err;
};

// Runs the real program with no display of any kind in its environment.
TRun RunWithoutDisplay(const QStringList& args, const QString& stdoutFile = QString()) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"}) {
    env.remove(QString::fromLatin1(name));
  }
  QProcess process;
  process.setProcessEnvironment(env);
  if (!stdoutFile.isEmpty()) process.setStandardOutputFile(stdoutFile);
  process.start(QStringLiteral(LFGEN_BINARY), args);
  TRun run;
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

TEST(ProgramOptions, AFailedWriteIsAnError) {
  const TRun run = RunWithoutDisplay({"--version"}, QStringLiteral("/dev/full"));
  EXPECT_EQ(run.status, 2);
}

}  // namespace
