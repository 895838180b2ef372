// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program in a child process: how it ends, what it plays into a
// private PulseAudio server, and how it carries on without a sound server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/ChildProgram.h"
#include "tests/common/PrivatePulse.h"
#include "tests/common/RecordedChannel.h"

namespace {

using lfgen::test::MeasureChannel;
using lfgen::test::RunChildProgram;
using lfgen::test::TChildResult;
using lfgen::test::TRecordedChannel;

void ExpectEndedWithZero(const TChildResult& r) {
  EXPECT_TRUE(r.finished) << r.output.toStdString();
  EXPECT_FALSE(r.crashed) << r.output.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.output.toStdString();
  EXPECT_FALSE(r.output.contains("fell-through")) << r.output.toStdString();
}

TEST(ProgramEnd, EscAndExitButtonsEndWithZero) {
  struct Case {
    const char* action;
    QStringList args;
  };
  const Case cases[] = {
      {"esc", {}},   {"esc", {"t"}},   {"escedit", {}},
      {"exit5", {}}, {"exit5", {"t"}}, {"exit1", {"t"}},
  };
  for (const Case& c : cases) {
    // With an output thread that plays (a usable device) and with one that
    // waits for a device (none can be used).
    for (const char* device : {"memory", "nodevice"}) {
      SCOPED_TRACE(std::string(c.action) + " " + c.args.join(' ').toStdString() + " " + device);
      const TChildResult r = RunChildProgram(c.action, device, c.args);
      ExpectEndedWithZero(r);
      EXPECT_TRUE(r.output.contains(QString("ready=") + c.action)) << r.output.toStdString();
      EXPECT_TRUE(r.output.contains("thread=1")) << r.output.toStdString();
    }
  }
}

// Xvfb, a real X server of the test's own, on a free display; it ends with
// the object. ok() is false (error() says why) when it did not start.
class TXServer {
 public:
  TXServer() {
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    if (!server_.waitForStarted(10000)) {
      error_ = "Xvfb did not start: " + server_.errorString().toStdString();
      return;
    }
    // The display number, once the server takes connections.
    while (!server_.canReadLine() && server_.waitForReadyRead(10000)) {
    }
    bool ok = false;
    display_ = QString::fromLatin1(server_.readLine()).trimmed().toInt(&ok);
    if (!ok) error_ = "Xvfb told no display: " + server_.readAllStandardError().toStdString();
  }
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;
  ~TXServer() {
    server_.terminate();
    if (!server_.waitForFinished(10000)) server_.kill();
    server_.waitForFinished(10000);
  }
  bool ok() const { return error_.empty(); }
  std::string error() const { return error_; }
  QString display() const { return ":" + QString::number(display_); }

 private:
  QProcess server_;
  std::string error_;
  int display_ = -1;
};

// Esc and Alt+X while the About window has the focus do nothing (Qt would
// otherwise run the owning main window's Esc and "E&xit", which end the
// program); Enter closes the About window, and Esc in the main window then
// ends the program as always. The real main window owns the About window,
// on the offscreen platform and on a real X server.
TEST(ProgramEnd, EscAndAltXInTheAboutWindowDoNothing) {
  TXServer x;
  ASSERT_TRUE(x.ok()) << x.error();
  QProcessEnvironment onX = QProcessEnvironment::systemEnvironment();
  onX.insert("QT_QPA_PLATFORM", "xcb");
  onX.insert("DISPLAY", x.display());
  onX.remove("WAYLAND_DISPLAY");
  QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
  offscreen.insert("QT_QPA_PLATFORM", "offscreen");
  for (const auto& [platform, env] : {std::pair{"offscreen", offscreen}, std::pair{"xcb", onX}}) {
    SCOPED_TRACE(platform);
    const TChildResult r = RunChildProgram("aboutkeys", "memory", {}, env);
    ExpectEndedWithZero(r);
    EXPECT_TRUE(r.output.contains("aboutactive=1\naboutshown=1\naboutshown=0\n"))
        << r.output.toStdString() << r.errors.toStdString();
    EXPECT_FALSE(r.output.contains("active=0")) << r.output.toStdString();
  }
}

// The desktop entry's StartupWMClass, by which X11 desktops link the
// windows to their menu entry, is the class of every window of the program,
// whatever name its executable was started by (here the test's own).
TEST(ProgramStart, WindowClassIsTheDesktopEntrysStartupWMClass) {
  QFile entry(LFGEN_SOURCE_DIR "/app/org.example.lfgen.desktop");
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
  QString wmClass;
  for (const QString& line : QString::fromUtf8(entry.readAll()).split('\n')) {
    if (line.startsWith("StartupWMClass=")) wmClass = line.section('=', 1);
  }
  EXPECT_EQ(wmClass.toStdString(), "lfgen");

  TXServer x;
  ASSERT_TRUE(x.ok()) << x.error();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", x.display());
  env.remove("WAYLAND_DISPLAY");
  env.remove("RESOURCE_NAME");
  const TChildResult r = RunChildProgram("wmclass", "memory", {}, env);
  ExpectEndedWithZero(r);
  // WM_CLASS holds the instance name (the executable's) and the class.
  const QString line = "wmclass=WM_CLASS(STRING) = \"" +
                       QFileInfo(QCoreApplication::applicationFilePath()).fileName() + "\", \"" +
                       wmClass + "\"\n";
  EXPECT_EQ(r.output.count(line), 2) << r.output.toStdString() << r.errors.toStdString();
}

TEST(ProgramEnd, ClosingTheWindowEndsWithZero) {
  for (const char* device : {"memory", "nodevice"}) {
    SCOPED_TRACE(device);
    const TChildResult r = RunChildProgram("close", device, {});
    ExpectEndedWithZero(r);
    EXPECT_TRUE(r.output.contains("ready=close")) << r.output.toStdString();
  }
}

TEST(ProgramStart, NoDeviceShowsTheMessageAndGoesOn) {
  const TChildResult r = RunChildProgram("work", "nodevice", {});
  ExpectEndedWithZero(r);
  const QString out = r.output;
  EXPECT_TRUE(out.contains(QString::fromUtf8("box=Ошибка аудиоустройства\n"))) << out.toStdString();
  EXPECT_TRUE(out.contains("modal=1\nbuttons=1\nok=OK\n")) << out.toStdString();
  // The output thread waits for a device.
  EXPECT_TRUE(out.contains("thread=1")) << out.toStdString();
  EXPECT_TRUE(out.contains("hint=0")) << out.toStdString();
  EXPECT_FALSE(out.contains("display=88888")) << out.toStdString();
  // Why, on standard error, once.
  const QString why = "lfgen: no sound device can be used (not usable); waiting for one\n";
  EXPECT_EQ(r.errors.count(why), 1) << r.errors.toStdString();
  EXPECT_FALSE(r.errors.contains("found a sound device")) << r.errors.toStdString();
}

// "lfgen:" starts lfgen's own lines only. Qt's messages keep Qt's form, and
// the harmless ones (a missing XDG_RUNTIME_DIR, a platform that cannot pass
// the fixed size on, as offscreen) are not said at all.
TEST(ProgramLog, OnlyTheProgramsOwnLinesCarryItsName) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("XDG_RUNTIME_DIR");
  env.remove("QT_MESSAGE_PATTERN");
  env.remove("QT_LOGGING_RULES");
  const QString device = "no sound device can be used (not usable)";
  struct Case {
    const char* trace;
    QStringList args;
    const char* pattern;  // QT_MESSAGE_PATTERN, or none
    QString first;        // the first line
    QString prefix;       // every line but the first
  };
  const Case cases[] = {
      {"plain", {}, nullptr, "lfgen: " + device, "lfgen: "},
      // QT_MESSAGE_PATTERN formats every line, lfgen's too.
      {"pattern", {}, "%{category}|%{message}", "lfgen.sound|" + device, "lfgen.sound|"},
      // A warning of Qt's that matters (a style that does not exist), in Qt's
      // own words; its second line lists the installed styles.
      {"Qt's own",
       {"-style", "no-such-style"},
       nullptr,
       "QApplication: invalid style override 'no-such-style' passed, ignoring it.",
       "lfgen: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    QProcessEnvironment caseEnv = env;
    if (c.pattern) caseEnv.insert("QT_MESSAGE_PATTERN", c.pattern);
    const TChildResult r = RunChildProgram("work", "nodevice", c.args, caseEnv);
    ExpectEndedWithZero(r);
    // The lines, without the indented rest of a message of several lines.
    QStringList lines = r.errors.split('\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) { return line.startsWith('\t'); });
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.takeFirst().startsWith(c.first)) << r.errors.toStdString();
    for (const QString& line : lines) EXPECT_TRUE(line.startsWith(c.prefix)) << line.toStdString();
    for (const char* harmless : {"XDG_RUNTIME_DIR", "propagateSizeHints"}) {
      EXPECT_FALSE(r.errors.contains(harmless)) << r.errors.toStdString();
    }
  }
}

// Peak of one channel, and the lengths between its rising zero crossings.
// Starts the real program on the offscreen platform, its output passed on.
void StartProgram(QProcess& program) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(LFGEN_BINARY, QStringList{});
}

TEST(ProgramSound, PlaysEightHundredHertzOnBothChannelsAtHalfVolume) {
  lfgen::test::PrivatePulse pulse;
  if (!pulse.ok()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
  pulse.StartRecording();

  QProcess program;
  StartProgram(program);
  ASSERT_TRUE(program.waitForStarted(60000));

  // Wait for sound, then for two seconds more of it.
  constexpr size_t kRate = 48000;
  std::vector<int16_t> frames;
  bool heard = false;
  for (int second = 0; second < 60 && !heard; ++second) {
    if (!pulse.WaitForFrames(kRate, std::chrono::seconds(30))) break;
    if (program.state() != QProcess::Running) break;
    frames = pulse.StopRecording();
    pulse.StartRecording();
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i] != 0) {
        heard = true;
        break;
      }
    }
  }
  ASSERT_TRUE(heard) << "the program played nothing";
  ASSERT_TRUE(pulse.WaitForFrames(3 * kRate, std::chrono::seconds(60)));
  frames = pulse.StopRecording();
  const bool stillRunning = program.state() == QProcess::Running;
  program.kill();
  program.waitForFinished(30000);
  ASSERT_TRUE(stillRunning) << "the program ended by itself";

  // Skip the start of the recording, then measure one second.
  const size_t start = kRate / 2;
  ASSERT_GE(frames.size() / 2, start + kRate);
  // Sample amplitude 20000 at device volume 0x8000 of 0xFFFF on each channel.
  const double expectedPeak = 20000.0 * 0x8000 / 0xFFFF;
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    // 800 Hz at 48000 Hz: 60 frames a period.
    const TRecordedChannel c = MeasureChannel(frames, start, kRate, ch, 60);
    EXPECT_NEAR(c.peak, expectedPeak, expectedPeak * 0.01);
    // A gap in the recording breaks a period or two; the stream's gap-free
    // timing is the sound tests' business, the frequency is this one's.
    EXPECT_GE(c.periods, 700);
    EXPECT_GE(c.exact, c.periods - 5) << "periods: " << c.periods;
  }
  // Both channels carry the same sine.
  int largest = 0;
  for (size_t i = start; i < start + kRate; ++i)
    largest = std::max(largest, std::abs(frames[2 * i] - frames[2 * i + 1]));
  EXPECT_LE(largest, 2);
}

// The queued sound lives in the server: the whole program stopped for 100 ms
// (well under the queued sound, at least one buffer of 170 ms) costs no
// sound. Every period of the 800 Hz sine across the stop is 60 samples.
TEST(ProgramSound, StoppedProgramCostsNoSound) {
  lfgen::test::PrivatePulse pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  pulse.StartRecording();
  QProcess program;
  StartProgram(program);
  ASSERT_TRUE(program.waitForStarted(60000));
  constexpr size_t kRate = 48000;
  // Sound, and a second of it.
  size_t first = 0;
  for (;;) {
    ASSERT_TRUE(pulse.WaitForFrames(pulse.RecordedFrames() + kRate / 4, std::chrono::seconds(30)));
    const std::vector<int16_t> so_far = pulse.Snapshot();
    const auto it = std::find_if(so_far.begin(), so_far.end(), [](int16_t v) { return v != 0; });
    if (it == so_far.end()) continue;
    first = static_cast<size_t>(it - so_far.begin()) / 2;
    if (so_far.size() / 2 >= first + kRate) break;
  }
  kill(static_cast<pid_t>(program.processId()), SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(static_cast<pid_t>(program.processId()), SIGCONT);
  ASSERT_TRUE(pulse.WaitForFrames(pulse.RecordedFrames() + 2 * kRate, std::chrono::seconds(60)));
  const std::vector<int16_t> frames = pulse.StopRecording();
  program.kill();
  program.waitForFinished(30000);
  const size_t count = frames.size() / 2 - first - 1;
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    const TRecordedChannel c = MeasureChannel(frames, first, count, ch, 60);
    EXPECT_GE(c.periods, 2000);
    EXPECT_EQ(c.exact, c.periods);
  }
}

TEST(ProgramSound, WithoutSoundServerShowsTheMessageAndKeepsWorking) {
  // A server address that nobody answers, and no autospawn of a server.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile config(dir.filePath("client.conf"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write("autospawn = no\n");
  config.close();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PULSE_SERVER", "unix:" + dir.filePath("no-server"));
  env.insert("PULSE_CLIENTCONFIG", config.fileName());
  env.insert("PULSE_RUNTIME_PATH", dir.path());
  env.insert("XDG_RUNTIME_DIR", dir.path());

  if (std::filesystem::exists("/dev/snd"))
    GTEST_SKIP() << "this machine has a sound card, which ALSA reaches without a server";
  const TChildResult r = RunChildProgram("work", "system", {}, env);
  ExpectEndedWithZero(r);
  const QString out = r.output;
  EXPECT_TRUE(out.contains(QString::fromUtf8("box=Ошибка аудиоустройства\n"))) << out.toStdString();
  EXPECT_TRUE(out.contains("ok=OK")) << out.toStdString();
  EXPECT_TRUE(out.contains("hint=0")) << out.toStdString();
  EXPECT_FALSE(out.contains("display=88888")) << out.toStdString();
  // The box keeps its text; standard error says why, with each device's
  // reason, in one line.
  const QString why = "lfgen: no sound device can be used (sound server: ";
  ASSERT_EQ(r.errors.count(why), 1) << r.errors.toStdString();
  const QString line = r.errors.mid(r.errors.indexOf(why)).section('\n', 0, 0);
  EXPECT_TRUE(line.contains("; PortAudio: ")) << line.toStdString();
  EXPECT_TRUE(line.endsWith("); waiting for one")) << line.toStdString();

  // The program's logging rules can quiet the line.
  env.insert("QT_LOGGING_RULES", "lfgen.sound.warning=false");
  const TChildResult quiet = RunChildProgram("work", "system", {}, env);
  ExpectEndedWithZero(quiet);
  EXPECT_FALSE(quiet.errors.contains("no sound device")) << quiet.errors.toStdString();
}

}  // namespace
