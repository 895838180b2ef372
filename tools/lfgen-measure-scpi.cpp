// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the SCPI server against the real main window (offscreen, an
// in-memory device finished at the real pace of the stream): query round
// trips, the time from a frequency command to the engine, random lines,
// many clients at once, the process's memory and the refresh tick's period
// meanwhile. The clients are threads with plain sockets, so the window's
// thread does nothing but serve, as in the program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "controls/Vcl.h"
#include "engine/_2Gl.h"
#include "output/MemoryWaveDevice.h"
#include "output/ServiceThread.h"
#include "output/WaveOut.h"
#include "remote/ScpiServer.h"
#include "tests/common/PrivatePulse.h"
#include "tests/common/RecordedChannel.h"
#include "ui/Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

long RssKiB(const char* key = "VmRSS:", const std::string& process = "self") {
  std::ifstream status("/proc/" + process + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  }
  return -1;
}

int Connect(quint16 port) {
  // Not inherited by the recorder that the sound measurements start.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to and including the next newline; "" when the peer closed.
std::string ReadLine(int fd, std::string& pending) {
  for (;;) {
    const size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    pending.append(buffer, static_cast<size_t>(n));
  }
}

std::string Ask(int fd, std::string& pending, const std::string& line) {
  if (!SendAll(fd, line + "\n")) return {};
  return ReadLine(fd, pending);
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// Tick times of the window's refresh timer, in milliseconds.
std::mutex g_tickMutex;
std::vector<double> g_ticks;
QElapsedTimer g_clock;

void ReportTicks(const char* phase, double from, double to) {
  std::vector<double> gaps;
  {
    std::lock_guard lock(g_tickMutex);
    for (size_t i = 1; i < g_ticks.size(); ++i) {
      if (g_ticks[i - 1] >= from && g_ticks[i] <= to) gaps.push_back(g_ticks[i] - g_ticks[i - 1]);
    }
  }
  if (gaps.empty()) {
    std::printf("tick %-10s no ticks\n", phase);
    return;
  }
  std::printf("tick %-10s %zu intervals: median %.1f ms, max %.1f ms, over 150 ms: %ld\n", phase,
              gaps.size(), Percentile(gaps, 0.5), *std::max_element(gaps.begin(), gaps.end()),
              std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 150.0; }));
}

std::string RandomLine(std::mt19937& random) {
  static const char* tokens[] = {
      "SOUR",  "SOUR2",     ":FREQ", "FREQ",  ":CW",  ":DET",  ":STAT", ":STAR", ":STOP",
      "FUNC",  "SQU",       "GAUS",  "SWE",   "VOLT", ":REF",  "PHAS",  ":OUTP", "OUTP2",
      ":GAIN", "SYST:ERR?", "*IDN?", "*RST",  "*CLS", "*OPC?", "*ESR?", "*STB?", "MIN",
      "MAX",   "ON",        "OFF",   "?",     ";",    ":",     ",",     " ",     "1e400",
      "-5",    "22000",     "440.5", "\"x\"", "KHZ",  "DB",    "#",     "\t",    "\r"};
  std::string line;
  switch (random() % 4) {
    case 0: {  // random bytes, sometimes beyond the line limit
      const size_t length = random() % 5 == 0 ? 4000 + random() % 3000 : random() % 200;
      for (size_t i = 0; i < length; ++i) {
        char c = static_cast<char>(random() % 256);
        if (c == '\n') c = ' ';
        line += c;
      }
      break;
    }
    default: {  // token soup
      const size_t count = 1 + random() % 16;
      for (size_t i = 0; i < count; ++i) line += tokens[random() % std::size(tokens)];
      break;
    }
  }
  return line;
}

// 10,000 random lines from one client, its answers drained by another thread.
void RandomLines(quint16 port, int round) {
  const int fd = Connect(port);
  std::atomic<size_t> answers{0};
  std::atomic<bool> marked{false};
  const auto start = Clock::now();
  std::thread reader([&] {
    std::string pending;
    for (std::string line; !(line = ReadLine(fd, pending)).empty();) {
      ++answers;
      if (line == "0,\"No error\";161") {
        marked = true;
        break;
      }
    }
  });
  std::mt19937 random(20261215u + static_cast<unsigned>(round));
  for (int i = 0; i < 10000; ++i) SendAll(fd, RandomLine(random) + "\n");
  SendAll(fd, "*CLS;:FREQ 800;:SYST:ERR?;*ESE 161;*ESE?\n");
  reader.join();
  std::printf("random lines x10000 served in %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  shutdown(fd, SHUT_RDWR);
  close(fd);
  const int check = Connect(port);
  std::string pending;
  std::printf("random lines x10000: %zu answer lines; afterwards *IDN? -> %s\n", answers.load(),
              Ask(check, pending, "*IDN?").c_str());
  close(check);
}

// 100 clients at once, ten of which never read.
void ManyClients(quint16 port) {
  std::atomic<int> served{0}, refused{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 100; ++c) {
    clients.emplace_back([&, c] {
      const int fd = Connect(port);
      if (fd < 0) {
        ++refused;
        return;
      }
      std::string pending;
      if (c % 10 == 0) {
        // Never reads: asks and asks until the server stops taking input.
        timeval timeout{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        std::string many;
        for (int i = 0; i < 1000; ++i) many += "*IDN?;*IDN?;*IDN?;*IDN?\n";
        for (int i = 0; i < 50 && SendAll(fd, many); ++i) {
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        close(fd);
        return;
      }
      bool ok = true;
      for (int i = 0; i < 100 && ok; ++i) ok = Ask(fd, pending, "FREQ?;*IDN?").size() > 10;
      ok ? ++served : ++refused;
      close(fd);
    });
  }
  for (auto& t : clients) t.join();
  std::printf("clients x100 at once: %d served in full, %d closed by the server or refused\n",
              served.load(), refused.load());
}

// The peak of what the sink played in the next second, in dB against full
// scale (32768); -inf for silence.
double RecordedPeakDbfs(lfgen::test::PrivatePulse& pulse) {
  pulse.StartRecording();
  pulse.WaitForFrames(48000, std::chrono::seconds(30));
  int peak = 0;
  for (const int16_t s : pulse.StopRecording()) peak = std::max(peak, std::abs(int{s}));
  return 20.0 * std::log10(peak / 32768.0);
}

// Starts the real program on the offscreen platform with its SCPI server on
// a free port; the port, 0 when it did not start listening.
quint16 StartProgram(QProcess& lfgen, const char* program) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  lfgen.setProcessEnvironment(env);
  lfgen.start(program, {"--scpi=0"});
  QByteArray said;
  const QRegularExpression listening("listening on 127\\.0\\.0\\.1 port (\\d+)\n");
  QRegularExpressionMatch match;
  while (!match.hasMatch() && lfgen.state() != QProcess::NotRunning) {
    lfgen.waitForReadyRead(100);
    said += lfgen.readAllStandardError();
    match = listening.match(QString::fromUtf8(said));
  }
  return match.hasMatch() ? static_cast<quint16>(match.captured(1).toUInt()) : 0;
}

// *OPC?'s answer against what the sink plays: `rounds` times the frequency
// steps between 1000 and 2000 Hz with *OPC?, and right after the answer
// the gain of output 2 steps between 255 and 128, which the sound server
// applies at once. In the sink's recorded monitor the frequency step
// (output 1's period) and the gain step (output 2's peak) are found; the
// frequency step's time minus the gain step's is how long after (positive)
// or before the answer the change was heard. The recorder's own latency
// falls out of the difference.
void OpcToSound(lfgen::test::PrivatePulse& pulse, quint16 port, int rounds) {
  const int fd = Connect(port);
  std::string pending;
  Ask(fd, pending, "*RST;:FREQ 1000;:OUTP1:GAIN 255;:OUTP2:GAIN 255;:VOLT -6 DB;:OUTP ON;*OPC?");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  pulse.StartRecording();
  std::mt19937 random(7);
  std::vector<double> answerMs;
  for (int i = 0; i < rounds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(350 + random() % 300));
    const bool high = i % 2 == 0;
    const auto sent = Clock::now();
    const std::string answer = Ask(fd, pending, high ? "FREQ 2000;*OPC?" : "FREQ 1000;*OPC?");
    SendAll(fd, high ? "OUTP2:GAIN 128\n" : "OUTP2:GAIN 255\n");
    answerMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    if (answer != "1") std::printf("*OPC? answered \"%s\"\n", answer.c_str());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const std::vector<int16_t> stereo = pulse.StopRecording();
  Ask(fd, pending, "OUTP OFF;:OUTP2:GAIN 100;:OUTP1:GAIN 100;*OPC?");
  close(fd);

  const std::vector<size_t> steps = lfgen::test::FrequencySteps(stereo, 0);
  const std::vector<size_t> marks = lfgen::test::LevelSteps(stereo, 1);
  if (steps.size() != size_t(rounds) || marks.size() != size_t(rounds)) {
    std::printf("*OPC? to sound: %zu frequency steps and %zu gain steps found for %d rounds\n",
                steps.size(), marks.size(), rounds);
    return;
  }
  std::vector<double> heard;
  for (int i = 0; i < rounds; ++i) {
    heard.push_back((double(steps[size_t(i)]) - double(marks[size_t(i)])) * 1000.0 / 48000.0);
  }
  std::printf(
      "*OPC? to sound (%s, %d steps; the change heard after the answer, + late / - early): "
      "median %+.1f ms, min %+.1f, max %+.1f; FREQ;*OPC? answered in median %.0f ms, max %.0f\n",
      lfgen::test::ServerName(pulse.kind()), rounds, Percentile(heard, 0.5),
      *std::min_element(heard.begin(), heard.end()), *std::max_element(heard.begin(), heard.end()),
      Percentile(answerMs, 0.5), *std::max_element(answerMs.begin(), answerMs.end()));
}

// The real program under a private sound server: what lab clients meet
// (PyVISA's round trips, half-closed one-liners of every kind, the commands
// of a bench generator's script), what *RST leaves playing, then the same
// load as above with the program's own memory read from /proc.
int MeasureProgram(const char* program, int rounds, int idleSeconds) {
  lfgen::test::PrivatePulse pulse;
  if (!pulse.ok()) {
    std::fprintf(stderr, "no private PulseAudio server: %s\n", pulse.error().c_str());
    return 1;
  }
  QProcess lfgen;
  const quint16 port = StartProgram(lfgen, program);
  if (port == 0) return 1;
  const std::string pid = std::to_string(lfgen.processId());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("program: VmRSS %ld KiB at start\n", RssKiB("VmRSS:", pid));

  // What a reset leaves playing: on and loud first, then *RST.
  {
    const int fd = Connect(port);
    std::string pending;
    Ask(fd, pending, "*RST;:OUTP ON;:VOLT 0 DB;*OPC?");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the queued buffers
    const double before = RecordedPeakDbfs(pulse);
    const std::string state = Ask(fd, pending, "*RST;*OPC?;:OUTP?");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf(
        "*RST from on at 0 dB (%.1f dBFS at the sink): *OPC?;OUTP? %s, %.1f dBFS at the sink\n",
        before, state.c_str(), RecordedPeakDbfs(pulse));
    Ask(fd, pending, "OUTP OFF;*OPC?");
    close(fd);
  }
  OpcToSound(pulse, port, 20);

  std::fflush(stdout);
  QProcess clients;
  clients.setProcessChannelMode(QProcess::ForwardedChannels);
  clients.start("/usr/bin/python3", {LFGEN_MEASURE_SCPI_CLIENTS, QString::number(port), "all",
                                     QString::number(idleSeconds)});
  clients.waitForFinished(-1);
  std::fflush(stdout);

  for (int round = 1; round <= rounds; ++round) {
    RandomLines(port, round);
    ManyClients(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("program after round %d: VmRSS %ld KiB, still running: %s\n", round,
                RssKiB("VmRSS:", pid), lfgen.state() == QProcess::Running ? "yes" : "no");
  }
  std::printf("program: peak VmHWM %ld KiB\n", RssKiB("VmHWM:", pid));
  lfgen.kill();
  lfgen.waitForFinished(30000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // [ROUNDS] measures the window in this process; --program PATH [ROUNDS
  // [IDLE]] the real program under a private sound server, with IDLE
  // seconds (61 unless given) of 16 idle connections before a newcomer
  // tries again; --opc as below.
  if (argc > 2 && std::strcmp(argv[1], "--opc") == 0) {
    // --opc PATH [pulseaudio|pipewire [STEPS]]: only *OPC?'s answer against
    // the sound, under the server named.
    const bool pipewire = argc > 3 && std::strcmp(argv[3], "pipewire") == 0;
    lfgen::test::PrivatePulse pulse(
        10, pipewire ? lfgen::test::TServerKind::PipeWire : lfgen::test::TServerKind::PulseAudio);
    int result = 1;
    if (!pulse.ok()) {
      std::fprintf(stderr, "no private sound server: %s\n", pulse.error().c_str());
    } else {
      QProcess lfgen;
      const quint16 port = StartProgram(lfgen, argv[2]);
      if (port != 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        OpcToSound(pulse, port, argc > 4 ? std::max(2, std::atoi(argv[4])) : 20);
        result = 0;
      }
      lfgen.kill();
      lfgen.waitForFinished(30000);
    }
    std::fflush(nullptr);
    std::_Exit(result);
  }
  if (argc > 2 && std::strcmp(argv[1], "--program") == 0) {
    const int result = MeasureProgram(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 3,
                                      argc > 4 ? std::max(0, std::atoi(argv[4])) : 61);
    std::fflush(nullptr);
    std::_Exit(result);
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  auto device = std::make_shared<lfgen::TMemoryWaveDevice>();
  lfgen::SetWaveDevice(device);
  QApplication app(argc, argv);
  lfgen::vcl::InstallFontSubstitutes();
  auto* form = new TForm1();
  Form1 = form;
  form->show();
  lfgen::scpi::TScpiServer server;
  QString error;
  if (!server.Listen(QHostAddress(QHostAddress::LocalHost), 0, &error)) {
    std::fprintf(stderr, "listen: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  server.Attach(form);
  const quint16 port = server.Port();

  g_clock.start();
  QObject::connect(form->Timer1, &QTimer::timeout, [] {
    std::lock_guard lock(g_tickMutex);
    g_ticks.push_back(static_cast<double>(g_clock.nsecsElapsed()) / 1e6);
  });
  auto now = [] { return static_cast<double>(g_clock.nsecsElapsed()) / 1e6; };

  // The device takes a buffer every 8192 frames, as a sound card would.
  std::atomic<bool> stop{false};
  std::thread pacer([&] {
    auto next = Clock::now();
    while (!stop) {
      next += std::chrono::microseconds(170667);
      std::this_thread::sleep_until(next);
      device->FinishOldest();
    }
  });

  std::thread driver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long rssStart = RssKiB();
    std::printf(
        "limits: line %zu bytes, %d clients, %lld bytes unsent output per client, %zu "
        "errors queued\n",
        lfgen::scpi::kMaxLineLength, lfgen::scpi::kMaxClients,
        static_cast<long long>(lfgen::scpi::kMaxPendingOutput), lfgen::scpi::kMaxErrors);

    // 1. Query round trips.
    double t0 = now();
    {
      const int fd = Connect(port);
      std::string pending;
      std::vector<double> trips;
      for (int i = 0; i < 1000; ++i) {
        const auto start = Clock::now();
        const std::string answer = Ask(fd, pending, "FREQ?");
        trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (answer.empty()) std::printf("query %d: no answer\n", i);
      }
      std::printf("query FREQ? x1000: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                  Percentile(trips, 0.5), Percentile(trips, 0.99),
                  *std::max_element(trips.begin(), trips.end()));

      // 2. Command to engine: FREQ n until the refresh tick hands it on.
      std::vector<double> toEngine;
      for (int i = 0; i < 30; ++i) {
        const int hz = 1000 + 37 * i;
        const auto start = Clock::now();
        SendAll(fd, "FREQ " + std::to_string(hz) + "\n");
        while (Ch_Freq[0].load() != hz) std::this_thread::sleep_for(std::chrono::microseconds(200));
        toEngine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * (i % 3)));
      }
      std::printf("FREQ command to Ch_Freq x30: median %.1f ms, max %.1f ms\n",
                  Percentile(toEngine, 0.5), *std::max_element(toEngine.begin(), toEngine.end()));
      close(fd);
    }
    ReportTicks("queries", t0, now());

    long rssRandom = 0;
    for (int round = 1; round <= rounds; ++round) {
      std::printf("-- round %d\n", round);
      // 3. Random lines.
      t0 = now();
      RandomLines(port, round);
      ReportTicks("random", t0, now());
      rssRandom = RssKiB();
      // 4. Many clients.
      t0 = now();
      ManyClients(port);
      ReportTicks("clients", t0, now());
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      // The in-memory device keeps a copy of every buffer written (32 KiB each).
      const long copies = static_cast<long>(device->Buffers().size()) * 32;
      std::printf(
          "memory after round %d: VmRSS %ld KiB, of which %ld KiB the device's copies of "
          "its buffers: %ld KiB besides; clients still open: %d\n",
          round, RssKiB(), copies, RssKiB() - copies, server.ClientCount());
    }
    const long rssEnd = RssKiB();
    std::printf(
        "memory: VmRSS %ld KiB at start, %ld KiB after random lines, %ld KiB after the "
        "clients; peak VmHWM %ld KiB\n",
        rssStart, rssRandom, rssEnd, RssKiB("VmHWM:"));
    std::fflush(stdout);
    QMetaObject::invokeMethod(
        &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });

  app.exec();
  driver.join();
  stop = true;
  pacer.join();
  std::fflush(nullptr);
  std::_Exit(0);
}
