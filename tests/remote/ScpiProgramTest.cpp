// SPDX-License-Identifier: GPL-3.0-or-later
// The real program with its SCPI server: the command line, the binding, and
// a VISA client (PyVISA with the pyvisa-py backend) changing what the sound
// server records.
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/CommandLine.h"
#include "remote/ScpiServer.h"
#include "tests/common/ChildProgram.h"
#include "tests/common/InstrumentFixture.h"
#include "tests/common/PrivatePulse.h"
#include "tests/common/RecordedChannel.h"

namespace {

using lfgen::test::MeasureChannel;
using lfgen::test::RunChildProgram;
using lfgen::test::SoundRuns;
using lfgen::test::TRecordedChannel;
using lfgen::test::WaitUntil;

// ---- Command line ---------------------------------------------------------------

// The server's options as the program's command line reads them, with the
// command line's error.
struct TReadOptions : lfgen::scpi::TScpiOptions {
  std::string error;
};
struct Parsed {
  TReadOptions options;
  std::vector<std::string> rest;
};
Parsed Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  const lfgen::TCommandLine command = lfgen::ParseCommandLine(argc, argv.data());
  lfgen::LeaveOthers(command, argc, argv.data());
  Parsed p;
  static_cast<lfgen::scpi::TScpiOptions&>(p.options) = command.scpi;
  p.options.error = command.error;
  for (int i = 0; i < argc; ++i) p.rest.push_back(argv[static_cast<size_t>(i)]);
  return p;
}

TEST(ScpiCommandLine, OptionsAreTakenOutAndTheRestStaysAsItWas) {
  Parsed p = Parse({"lfgen"});
  EXPECT_FALSE(p.options.enabled);
  p = Parse({"lfgen", "--scpi", "t"});
  EXPECT_TRUE(p.options.enabled);
  EXPECT_EQ(p.options.port, 5025);
  EXPECT_EQ(p.options.bind, QHostAddress(QHostAddress::LocalHost));
  // The window's first argument is "t" again: the test layout.
  EXPECT_EQ(p.rest, (std::vector<std::string>{"lfgen", "t"}));
  p = Parse({"lfgen", "t", "--scpi=6000", "--scpi-bind", "::1", "x"});
  EXPECT_EQ(p.options.port, 6000);
  EXPECT_EQ(p.options.bind, QHostAddress(QHostAddress::LocalHostIPv6));
  EXPECT_EQ(p.rest, (std::vector<std::string>{"lfgen", "t", "x"}));
  p = Parse({"lfgen", "--scpi-bind=0.0.0.0", "--scpi=0", "-t"});
  EXPECT_TRUE(p.options.error.empty());
  EXPECT_EQ(p.options.port, 0);
  EXPECT_EQ(p.options.bind, QHostAddress(QHostAddress::AnyIPv4));
  EXPECT_EQ(p.rest, (std::vector<std::string>{"lfgen", "-t"}));
}

TEST(ScpiCommandLine, BadOptionsEndWithCodeTwoBeforeAnyWindow) {
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress(QHostAddress::LocalHost), 0));
  const QString busy = QString::number(taken.serverPort());
  struct Case {
    QStringList args;
    QByteArray message;  // owns its text: one of them is built at run time
  };
  const Case cases[] = {
      {{"--scpi=abc"},
       "lfgen: --scpi=PORT: the port must be a whole number from 0 to 65535 "
       "(0: any free port), not \"abc\"\n"},
      {{"--scpi=65536"}, "not \"65536\""},
      {{"--scpi="}, "not \"\""},
      {{"--scpi=-1"}, "not \"-1\""},
      {{"--scpi", "--scpi-bind"}, "lfgen: --scpi-bind needs an address\n"},
      {{"--scpi", "--scpi-bind", "localhost"},
       "lfgen: --scpi-bind: \"localhost\" is not an IPv4 or IPv6 address\n"},
      {{"--scpi-bind", "127.0.0.1"}, "lfgen: --scpi-bind needs --scpi[=PORT]\n"},
      {{"--scpi=" + busy},
       "lfgen: SCPI server: cannot listen on 127.0.0.1 port " + busy.toUtf8() + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(LFGEN_BINARY, c.args);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().contains(c.message));
    // The whole program run in a child: it never got to its window.
    const auto r = RunChildProgram("esc", "memory", c.args);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_FALSE(r.output.contains("thread=")) << r.output.toStdString();
  }
  // With a good option the program starts and ends as always.
  const auto r = RunChildProgram("esc", "memory", {"--scpi=0", "t"});
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.output.contains("thread=1")) << r.output.toStdString();
}

// Bound beyond loopback, the program says once that there is no
// authentication; on loopback it says nothing of the kind.
TEST(ScpiCommandLine, AnAddressBeyondLoopbackIsSaidToBeOpenToAll) {
  const QString open =
      "lfgen: SCPI server: anyone who can reach port %1 on this machine can drive the "
      "generator; there is no authentication\n";
  const std::pair<QStringList, bool> cases[] = {{{"--scpi=0"}, false},
                                                {{"--scpi=0", "--scpi-bind=::1"}, false},
                                                {{"--scpi=0", "--scpi-bind=0.0.0.0"}, true},
                                                {{"--scpi=0", "--scpi-bind=::"}, true}};
  const QRegularExpression listening("listening on \\S+ port (\\d+)\n");
  QTcpServer probe;  // on this machine only
  const bool ipv6 = probe.listen(QHostAddress(QHostAddress::LocalHostIPv6), 0);
  probe.close();
  for (const auto& [args, warned] : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    if (!ipv6 && args.join(' ').contains("::")) continue;  // a machine without IPv6
    const auto r = RunChildProgram("esc", "memory", args);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 0);
    const QRegularExpressionMatch port = listening.match(r.errors);
    ASSERT_TRUE(port.hasMatch()) << r.errors.toStdString();
    EXPECT_EQ(r.errors.count(open.arg(port.captured(1))), warned ? 1 : 0) << r.errors.toStdString();
    EXPECT_EQ(r.errors.count("authentication"), warned ? 1 : 0) << r.errors.toStdString();
  }
}

// ---- Binding --------------------------------------------------------------------

class ScpiBinding : public lfgen::test::InstrumentFixture {};

// How a connection from this machine to `address` ends: true when the
// server answers *IDN?, false when the connection is refused.
bool Answers(const QHostAddress& address, quint16 port, QString* how) {
  QTcpSocket socket;
  socket.setProxy(
      QNetworkProxy::NoProxy);  // straight to the address, whatever the environment says
  socket.connectToHost(address, port);
  WaitUntil([&] {
    return socket.state() == QAbstractSocket::ConnectedState ||
           socket.state() == QAbstractSocket::UnconnectedState;
  });
  if (socket.state() != QAbstractSocket::ConnectedState) {
    *how = socket.errorString();
    return false;
  }
  socket.write("*IDN?\n");
  WaitUntil([&] { return socket.canReadLine(); }, 5000);
  *how = QString::fromUtf8(socket.readLine());
  return how->startsWith("lfgen,");
}

TEST_F(ScpiBinding, TheDefaultRefusesEveryAddressButLoopback) {
  // A non-loopback address of this machine; traffic to it stays here.
  QHostAddress outside;
  for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !a.isLinkLocal()) {
      outside = a;
      break;
    }
  }
  if (outside.isNull()) GTEST_SKIP() << "this machine has no non-loopback IPv4 address";

  for (const bool everywhere : {false, true}) {
    SCOPED_TRACE(everywhere ? "--scpi-bind 0.0.0.0" : "default binding");
    std::vector<std::string> args = {"lfgen", "--scpi=0"};
    if (everywhere) args.push_back("--scpi-bind=0.0.0.0");
    const lfgen::scpi::TScpiOptions options = Parse(args).options;
    lfgen::scpi::TScpiServer server;
    QString error;
    ASSERT_TRUE(server.Listen(options.bind, options.port, &error)) << error.toStdString();
    server.Attach(form_.get());
    QString how;
    EXPECT_TRUE(Answers(QHostAddress(QHostAddress::LocalHost), server.Port(), &how))
        << how.toStdString();
    const bool answered = Answers(outside, server.Port(), &how);
    EXPECT_EQ(answered, everywhere)
        << outside.toString().toStdString() << ": " << how.toStdString();
    if (!everywhere) {
      EXPECT_EQ(how, "Connection refused");
    }
  }
}

// ---- A VISA client and the sound ------------------------------------------------

constexpr size_t kRate = 48000;

QString RunVisa(quint16 port, const char* step) {
  QProcess python;
  python.start("/usr/bin/python3",
               {QString(SCPI_TEST_DIR) + "/visa_session.py", QString::number(port), step});
  if (!python.waitForFinished(120000)) return "<python hangs>";
  const QString err = QString::fromUtf8(python.readAllStandardError());
  if (!err.isEmpty()) return "<python: " + err + ">";
  return QString::fromUtf8(python.readAllStandardOutput());
}

// Starts the real program on the offscreen platform with its SCPI server on
// a free port.
void StartScpiProgram(QProcess& program) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.start(LFGEN_BINARY, {"--scpi=0"});
}

// Waits until the program says where it listens (`match` then holds the port)
// or has ended; `said` gathers what it printed. False after a minute.
bool WaitForListening(QProcess& program, QByteArray& said, QRegularExpressionMatch& match) {
  const QRegularExpression listening("listening on 127\\.0\\.0\\.1 port (\\d+)\n");
  return WaitUntil(
      [&] {
        program.waitForReadyRead(50);
        said += program.readAllStandardError();
        match = listening.match(QString::fromUtf8(said));
        return match.hasMatch() || program.state() != QProcess::Running;
      },
      60000);
}

// Records `seconds` of sound from now and returns the last half second.
std::vector<int16_t> Listen(lfgen::test::PrivatePulse& pulse, double seconds) {
  pulse.StartRecording();
  const auto frames = static_cast<size_t>(seconds * kRate);
  EXPECT_TRUE(pulse.WaitForFrames(frames, std::chrono::seconds(60)));
  std::vector<int16_t> all = pulse.StopRecording();
  const size_t keep = kRate;  // half a second, stereo
  if (all.size() < keep) return {};
  return std::vector<int16_t>(all.end() - static_cast<long>(keep), all.end());
}

TEST(ScpiRemote, VisaClientSetsAndReadsBackAndTheSoundFollows) {
  if (!QFile::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  lfgen::test::PrivatePulse pulse;
  if (!pulse.ok()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();

  QProcess program;
  StartScpiProgram(program);
  ASSERT_TRUE(program.waitForStarted(60000));
  QByteArray said;
  QRegularExpressionMatch match;
  ASSERT_TRUE(WaitForListening(program, said, match)) << said.toStdString();
  ASSERT_TRUE(match.hasMatch()) << said.toStdString();
  const auto port = static_cast<quint16>(match.captured(1).toUInt());

  // Before: the start sound, 800 Hz on both channels.
  std::vector<int16_t> before = Listen(pulse, 1.5);
  ASSERT_FALSE(before.empty());
  for (int ch = 0; ch < 2; ++ch) {
    const TRecordedChannel c = MeasureChannel(before, 0, kRate / 2, ch, 60);
    EXPECT_GE(c.exact, 15) << "channel " << ch << " is not the 800 Hz start sine";
  }

  // 1000 Hz, square wave on output 1, -6 dB, on; read back as set.
  const QString set = RunVisa(port, "set");
  EXPECT_TRUE(set.contains("idn=lfgen,lfgen,0,2.02\n")) << set.toStdString();
  EXPECT_TRUE(set.contains("opc=1\n")) << set.toStdString();
  EXPECT_TRUE(set.contains("state=1000;SQU;-6.0;1\n")) << set.toStdString();
  EXPECT_TRUE(set.contains("error=0,\"No error\"\n")) << set.toStdString();
  std::vector<int16_t> after = Listen(pulse, 1.5);
  ASSERT_FALSE(after.empty());
  // -6 dB gives the amplitude 8229; the device volume stays at half scale.
  const double sinePeak = 8229.0 * 0x8000 / 0xFFFF;
  const TRecordedChannel sine = MeasureChannel(after, 0, kRate / 2, 1, 48);
  EXPECT_NEAR(sine.peak, sinePeak, sinePeak * 0.02);
  EXPECT_GE(sine.exact, sine.periods - 3);
  EXPECT_GE(sine.periods, 20);
  const TRecordedChannel square = MeasureChannel(after, 0, kRate / 2, 0, 48);
  EXPECT_GE(square.exact, square.periods - 3);
  EXPECT_GE(square.periods, 20);
  // A square wave spends most of its time near its peak, a sine does not.
  EXPECT_GT(square.loud, 0.75);
  EXPECT_LT(sine.loud, 0.55);

  // A refused value changes nothing.
  const QString bad = RunVisa(port, "bad");
  EXPECT_TRUE(bad.contains("state=1000\n")) << bad.toStdString();
  EXPECT_TRUE(bad.contains("error=-222,\"Data out of range\"\n")) << bad.toStdString();

  // *OPC? answers when the new frequency is heard: at the sink the
  // frequency has stepped by the time the gain set right after the answer
  // steps (before, the frequency came some 250 ms after the answer). A busy
  // machine only delays the answer and the gain, never the sound.
  {
    const QString prepare = RunVisa(port, "prepare");
    EXPECT_TRUE(prepare.contains("opc=1\n")) << prepare.toStdString();
    QTest::qWait(300);  // the level switched on has settled
    pulse.StartRecording();
    const QString heard = RunVisa(port, "heard");
    EXPECT_TRUE(heard.contains("opc=1\n")) << heard.toStdString();
    QTest::qWait(300);
    const std::vector<int16_t> recorded = pulse.StopRecording();
    const std::vector<size_t> steps = lfgen::test::FrequencySteps(recorded, 0);
    const std::vector<size_t> marks = lfgen::test::LevelSteps(recorded, 1);
    // (A period cut short where the frequency steps may count as a level
    // step as well: the gain's is the first.)
    ASSERT_EQ(steps.size(), 1u);
    ASSERT_FALSE(marks.empty());
    EXPECT_LE(steps[0], marks[0] + kRate / 10)
        << "the frequency stepped " << (double(steps[0]) - double(marks[0])) * 1000.0 / kRate
        << " ms after the gain set once *OPC? had answered";
  }

  // Off, and a reset from on: both channels fall silent.
  const std::pair<const char*, const char*> steps[] = {{"off", "state=0\n"},
                                                       {"reset", "state=0;800\n"}};
  for (const auto& [step, state] : steps) {
    SCOPED_TRACE(step);
    const QString off = RunVisa(port, step);
    EXPECT_TRUE(off.contains(state)) << off.toStdString();
    EXPECT_TRUE(off.contains("error=0,\"No error\"\n")) << off.toStdString();
    std::vector<int16_t> silent = Listen(pulse, 1.5);
    ASSERT_FALSE(silent.empty());
    int loudest = 0;
    for (int16_t s : silent) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    EXPECT_EQ(loudest, 0);
  }

  const bool running = program.state() == QProcess::Running;
  program.kill();
  program.waitForFinished(30000);
  EXPECT_TRUE(running) << "the program ended by itself";
}

// Amplitudes as a bench generator's driver writes them, in volts: before
// the calibration each is refused, saying what to do, and the sound stays
// as it was; once calibrated, 100 mV RMS plays as 100 mV RMS.
TEST(ScpiRemote, BenchDriverVoltsAreNeverPlayedAsDecibels) {
  if (!QFile::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  lfgen::test::PrivatePulse pulse;
  if (!pulse.ok()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
  QProcess program;
  StartScpiProgram(program);
  ASSERT_TRUE(program.waitForStarted(60000));
  QByteArray said;
  QRegularExpressionMatch match;
  WaitForListening(program, said, match);
  ASSERT_TRUE(match.hasMatch()) << said.toStdString();
  const auto port = static_cast<quint16>(match.captured(1).toUInt());

  // The device volume stays at half scale.
  auto heard = [](int amplitude) { return amplitude * double(0x8000) / 0xFFFF; };
  const std::vector<int16_t> before = Listen(pulse, 1.5);
  ASSERT_FALSE(before.empty());
  const TRecordedChannel start = MeasureChannel(before, 0, kRate / 2, 1, 60);
  EXPECT_NEAR(start.peak, heard(20000), heard(20000) * 0.02);

  const QString bare = "-221,\"Settings conflict;set CAL:VOLT or VOLT:UNIT DB\"\n";
  const QString volts = "-221,\"Settings conflict;set CAL:VOLT first\"\n";
  const QString refused = RunVisa(port, "driver");
  for (const QString& line :
       {"VOLT 5.000000=" + bare, "VOLT 0.050000=" + bare, "APPL:SIN 1000,0.5=" + bare,
        "VOLT:UNIT VRMS=" + volts, "VOLT 0.100000=" + bare,
        QString("VOLT:OFFS 0.000000=-113,\"Undefined header\"\n"), QString("VOLT?=9.91E37\n"),
        "error=" + bare, QString("state=VPP;800;1\n")}) {
    EXPECT_TRUE(refused.contains(line)) << line.toStdString() << " in\n" << refused.toStdString();
  }
  const std::vector<int16_t> after = Listen(pulse, 1.5);
  ASSERT_FALSE(after.empty());
  for (int ch = 0; ch < 2; ++ch) {
    const TRecordedChannel c = MeasureChannel(after, 0, kRate / 2, ch, 60);
    EXPECT_NEAR(c.peak, start.peak, start.peak * 0.005) << "channel " << ch;  // 0.1 dB: 1.2 %
    EXPECT_GE(c.exact, 15) << "channel " << ch << " is not the 800 Hz start sine";
  }

  // 0.1 V RMS of a full-scale 1 V RMS: the bar's -14.0 dB, a peak of 3276;
  // 5 V RMS is beyond full scale.
  const QString calibrated = RunVisa(port, "calibrated");
  for (const char* line :
       {"CAL:VOLT 1.000000=0,\"No error\"\n", "VOLT:UNIT VRMS=0,\"No error\"\n",
        "VOLT 0.100000=0,\"No error\"\n", "VOLT 5.000000=-222,\"Data out of range\"\n",
        "VOLT?=0.099976\n", "state=VRMS;800;1\n", "error=0,\"No error\"\n"}) {
    EXPECT_TRUE(calibrated.contains(line)) << line << " in\n" << calibrated.toStdString();
  }
  const std::vector<int16_t> tenth = Listen(pulse, 1.5);
  ASSERT_FALSE(tenth.empty());
  for (int ch = 0; ch < 2; ++ch) {
    const TRecordedChannel c = MeasureChannel(tenth, 0, kRate / 2, ch, 60);
    EXPECT_NEAR(c.peak, heard(3276), heard(3276) * 0.02) << "channel " << ch;
  }
  program.kill();
  program.waitForFinished(30000);
}

// Sends a line and returns the answer line, without its terminator.
std::string Ask(QTcpSocket& socket, const QByteArray& line) {
  socket.write(line + "\n");
  if (!WaitUntil([&] { return socket.canReadLine(); })) return "<no answer>";
  return socket.readLine().chopped(1).toStdString();
}

// The real program with its SCPI server on a free port, on the offscreen
// platform, started with posix_spawn: a QProcess started from this thread
// leaves ThreadSanitizer's view of it wrong for threads made afterwards (the
// private server's recorder, made anew when the server starts).
class TSpawnedProgram {
 public:
  TSpawnedProgram() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
    }
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = LFGEN_BINARY;
    std::string option = "--scpi=0";
    char* argv[] = {binary.data(), option.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    errors_ = fds[0];
    fcntl(errors_, F_SETFL, fcntl(errors_, F_GETFL) | O_NONBLOCK);
  }
  TSpawnedProgram(const TSpawnedProgram&) = delete;
  TSpawnedProgram& operator=(const TSpawnedProgram&) = delete;
  ~TSpawnedProgram() {
    if (Running()) kill(pid_, SIGKILL);
    if (pid_ > 0 && !ended_) waitpid(pid_, nullptr, 0);
    if (errors_ >= 0) close(errors_);
  }
  bool Running() {
    if (pid_ <= 0 || ended_) return false;
    ended_ = waitpid(pid_, nullptr, WNOHANG) == pid_;
    return !ended_;
  }
  // What it wrote to standard error since the last call.
  QByteArray Errors() {
    QByteArray said;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = read(errors_, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) said.append(chunk, static_cast<qsizetype>(n));
    }
    return said;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int errors_ = -1;
};

// Started without a sound server (and without a sound card), the program
// shows its message, which nobody closes on the offscreen platform, and
// still answers from the first connection on. It keeps looking: a server
// started later plays what was set meanwhile, said once on standard error;
// the questionable "no sound" bit goes, and *OPC? waits for the sound again.
TEST(ScpiRemote, WithoutSoundServerAnswersAndPlaysOnceOneStarts) {
  if (std::filesystem::exists("/dev/snd")) {
    GTEST_SKIP() << "this machine has a sound card, which ALSA reaches without a server";
  }
  lfgen::test::PrivatePulse pulse;
  if (!pulse.ok()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
  pulse.KillServer();  // its address stays in the environment, unanswered

  TSpawnedProgram program;
  QByteArray said;
  const QRegularExpression listening("listening on 127\\.0\\.0\\.1 port (\\d+)\n");
  QRegularExpressionMatch match;
  ASSERT_TRUE(WaitUntil(
      [&] {
        said += program.Errors();
        match = listening.match(QString::fromUtf8(said));
        return match.hasMatch() || !program.Running();
      },
      60000))
      << said.toStdString();
  ASSERT_TRUE(match.hasMatch()) << said.toStdString();
  QTcpSocket client;
  client.connectToHost(QHostAddress(QHostAddress::LocalHost), match.captured(1).toUShort());
  ASSERT_TRUE(WaitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));

  EXPECT_EQ(Ask(client, "*IDN?"), "lfgen,lfgen,0,2.02");
  said += program.Errors();
  EXPECT_TRUE(said.contains("lfgen: no sound device can be used (sound server: "))
      << said.toStdString();
  EXPECT_TRUE(said.contains("); waiting for one\n")) << said.toStdString();
  EXPECT_EQ(Ask(client, "STAT:QUES:COND?"), "512");
  // Set while nothing plays: heard at once, as nothing can be heard.
  EXPECT_EQ(Ask(client, "FREQ 1000;:VOLT -10 DB;*OPC?"), "1");

  QTest::qWait(2000);  // some time without a server
  ASSERT_TRUE(pulse.StartServer()) << pulse.error();
  pulse.StartRecording();
  std::vector<int16_t> recorded;
  ASSERT_TRUE(WaitUntil(
      [&] {
        recorded = pulse.Snapshot();
        const auto runs = SoundRuns(recorded);
        return !runs.empty() && recorded.size() / 2 >= runs[0].first + kRate;
      },
      60000))
      << "no sound within a minute of the server's start";
  recorded = pulse.StopRecording();
  // Both channels carry the 1000 Hz sine at -10 dB: amplitude 5193 at the
  // device volume of the start, half scale.
  const size_t onset = SoundRuns(recorded)[0].first;
  const double peak = std::round(16420.0 * std::pow(10.0, -10.0 / 20.0)) * 0x8000 / 0xFFFF;
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    const TRecordedChannel c = MeasureChannel(recorded, onset + kRate / 10, kRate / 2, ch, 48);
    EXPECT_NEAR(c.peak, peak, peak * 0.02);
    EXPECT_GE(c.periods, 23);
    EXPECT_EQ(c.exact, c.periods);
  }
  EXPECT_TRUE(WaitUntil([&] { return Ask(client, "STAT:QUES:COND?") == "0"; }, 10000));

  // *OPC? after the output is switched on answers once the sound plays: the
  // gain set right after the answer steps up the sound already playing.
  EXPECT_EQ(Ask(client, "OUTP OFF;*OPC?"), "1");
  QTest::qWait(400);  // silent now
  pulse.StartRecording();
  EXPECT_EQ(Ask(client, "OUTP ON;*OPC?"), "1");
  EXPECT_EQ(Ask(client, "OUTP1:GAIN 255;*OPC?"), "1");
  ASSERT_TRUE(pulse.WaitForFrames(kRate / 2, std::chrono::seconds(60)));
  const std::vector<int16_t> switched = pulse.StopRecording();
  const auto runs = SoundRuns(switched);
  ASSERT_FALSE(runs.empty());
  const std::vector<size_t> steps = lfgen::test::LevelSteps(switched, 0);
  ASSERT_FALSE(steps.empty()) << "the sound began after the gain was set";
  EXPECT_GT(steps[0], runs[0].first);

  // The late start said once.
  said += program.Errors();
  EXPECT_EQ(said.count("lfgen: found a sound device after "), 1) << said.toStdString();
  EXPECT_TRUE(said.contains(" s (sound server); playing\n")) << said.toStdString();
  EXPECT_TRUE(program.Running()) << "the program ended by itself";
}

// The PyVISA example of the README, as printed there but for the port; and
// the manual page's copy is the same text.
TEST(ScpiRemote, ReadmeExampleStepsAFrequencyResponse) {
  if (!QFile::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  QFile readme(QString(LFGEN_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(readme.readAll());
  const qsizetype section = text.indexOf("## Remote control (SCPI)");
  ASSERT_GE(section, 0);
  const qsizetype begin = text.indexOf("```python\n", section);
  ASSERT_GE(begin, 0);
  const qsizetype end = text.indexOf("```", begin + 10);
  const QString example = text.mid(begin + 10, end - begin - 10);
  EXPECT_EQ(example.count('\n'), 9);
  QFile manual(QString(LFGEN_SOURCE_DIR) + "/app/lfgen-scpi.h2m");
  ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
  QString roff = QString::fromUtf8(manual.readAll());
  roff.replace("\\-", "-").replace("\\e", "\\");
  EXPECT_TRUE(roff.contains(example)) << example.toStdString();

  lfgen::test::PrivatePulse pulse;
  if (!pulse.ok()) GTEST_SKIP() << "no private PulseAudio server: " << pulse.error();
  QProcess program;
  StartScpiProgram(program);
  ASSERT_TRUE(program.waitForStarted(60000));
  QByteArray said;
  QRegularExpressionMatch match;
  WaitForListening(program, said, match);
  ASSERT_TRUE(match.hasMatch()) << said.toStdString();

  QString script = example;
  script.replace("::5025::", "::" + match.captured(1) + "::");
  QProcess python;
  python.start("/usr/bin/python3", {"-c", script});
  ASSERT_TRUE(python.waitForFinished(120000));
  const QString out = QString::fromUtf8(python.readAllStandardOutput());
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  QString expected;
  for (const int hz : {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000})
    expected += QString("%1 Hz: %1 0,\"No error\"\n").arg(hz);
  EXPECT_EQ(out, expected);
  program.kill();
  program.waitForFinished(30000);
}

}  // namespace
