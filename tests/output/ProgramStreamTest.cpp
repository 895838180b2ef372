// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program's stream where a user meets it: the program started on
// a private server whose sink has no other client, and the program itself
// stopped. Each case runs many times at once, each run on a server of its
// own, so the real time they need is paid once.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/PrivatePulse.h"
#include "tests/common/RecordedChannel.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using lfgen::test::PrivatePulse;
using lfgen::test::TPrivateServerOptions;
using lfgen::test::TServerKind;

constexpr size_t kRate = 48000;
constexpr int kPeriod = 60;  // frames of the program's 800 Hz sine at 48000 Hz

// The program, a client of `server`, on the offscreen platform; its
// standard error, where only the sound output's lines are let through (Qt's
// own are quieted), goes to a file of its own.
class TProgram {
 public:
  explicit TProgram(const PrivatePulse& server) {
    char path[] = "/tmp/lfgen-program-errors.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    errors_path_ = path;
    pid_ = server.StartClient({LFGEN_BINARY},
                              {"QT_QPA_PLATFORM=offscreen",
                               "QT_LOGGING_RULES=*=false;lfgen.sound.info=true;"
                               "lfgen.sound.warning=true"},
                              fd);
    close(fd);
  }
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;
  ~TProgram() {
    End();
    if (!errors_path_.empty()) unlink(errors_path_.c_str());
  }
  bool started() const { return pid_ > 0; }
  void Signal(int signal) const { kill(pid_, signal); }
  void End() {
    if (pid_ > 0) PrivatePulse::EndClient(pid_);
    pid_ = -1;
  }
  // The program's own lines ("lfgen: " first) that it wrote, once it has
  // ended; a sanitizer's report, say, is not the program's.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(errors_path_);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("lfgen: ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

 private:
  pid_t pid_ = -1;
  std::string errors_path_;
};

std::string Listed(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += "\n  " + line;
  return all;
}

// What is wrong with a recording of the program's sine from its first
// sound on: a gap, an early end, a period that is not 60 frames long (a
// skipped or repeated stretch). Empty when nothing is.
std::string FaultOfTheSound(const std::vector<int16_t>& recorded, size_t at_least) {
  const auto runs = lfgen::test::SoundRuns(recorded);
  const size_t frames = recorded.size() / 2;
  if (runs.empty()) return "no sound in " + std::to_string(frames) + " recorded frames";
  if (runs.size() > 1) {
    return "a gap of " + std::to_string(runs[1].first - runs[0].second) + " frames after " +
           std::to_string(runs[0].second - runs[0].first) + " frames of sound";
  }
  const auto [begin, end] = runs.front();
  if (frames - end >= 64) return "the sound ends " + std::to_string(frames - end) + " frames early";
  if (end - begin < at_least) return "only " + std::to_string(end - begin) + " frames of sound";
  for (int ch = 0; ch < 2; ++ch) {
    const lfgen::test::TRecordedChannel c =
        lfgen::test::MeasureChannel(recorded, begin, end - begin, ch, kPeriod);
    if (c.exact != c.periods) {
      return std::to_string(c.periods - c.exact) + " of " + std::to_string(c.periods) +
             " periods of channel " + std::to_string(ch) + " are not " + std::to_string(kPeriod) +
             " frames long";
    }
  }
  return {};
}

// Runs `run` `count` times at once, each on a thread of its own; each
// returns what went wrong (empty: nothing). Returns the faults found.
std::vector<std::string> RunAtOnce(int count, const std::function<std::string(int)>& run) {
  std::vector<std::string> faults(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back([&, i] { faults[i] = run(i); });
  for (auto& t : threads) t.join();
  std::vector<std::string> found;
  for (int i = 0; i < count; ++i) {
    if (!faults[i].empty()) found.push_back("run " + std::to_string(i) + ": " + faults[i]);
  }
  return found;
}

std::string KindName(const ::testing::TestParamInfo<TServerKind>& info) {
  return lfgen::test::ServerName(info.param);
}

// The program starts on a server whose sink has no other client: a stock
// PulseAudio's null sink has mixed up to 2 s of silence ahead and takes
// nothing of the program's stream until that has played. A recorder joins
// 1.5 s after the start (while the sink still holds its silence) or 5 s
// after it, 20 runs each: the program says nothing (it waits for no
// server), and the recording is one gap-free stretch of the sine from its
// first sound on.
using ProgramAloneOnTheSink = ::testing::TestWithParam<TServerKind>;
TEST_P(ProgramAloneOnTheSink, StartsWithoutAStallWhenARecorderJoinsLater) {
  constexpr int kRuns = 20;
  const std::chrono::milliseconds joins[] = {1500ms, 5000ms};
  const std::vector<std::string> faults = RunAtOnce(2 * kRuns, [&](int i) -> std::string {
    const auto join = joins[i % 2];
    const std::string when = "recorder after " + std::to_string(join.count()) + " ms: ";
    PrivatePulse server(TPrivateServerOptions{.kind = GetParam(),
                                              .recorder_latency_ms = 20,
                                              .listen_from_start = false,
                                              .stock_null_sink = true,
                                              .point_environment = false});
    if (!server.ok()) return "server: " + server.error();
    TProgram program(server);
    if (!program.started()) return "the program did not start";
    std::this_thread::sleep_until(Clock::now() + join);
    server.StartRecording(2 * kRate);
    if (!server.JoinRecorder()) return when + "the recorder delivered nothing";
    // A second and a half from the first sound on, however long the program
    // (under a sanitizer, on a busy machine) takes to begin.
    bool recorded = false;
    for (const auto give_up = Clock::now() + 60s; Clock::now() < give_up;) {
      if (!server.WaitForFrames(server.RecordedFrames() + kRate / 10, 30s)) break;
      const auto runs = lfgen::test::SoundRuns(server.Snapshot());
      if (!runs.empty() && server.RecordedFrames() >= runs.front().first + kRate * 3 / 2) {
        recorded = true;
        break;
      }
    }
    const std::vector<int16_t> recording = server.StopRecording();
    program.End();
    if (!recorded) {
      return when + "no second and a half of sound within a minute; " +
             FaultOfTheSound(recording, kRate / 2);
    }
    std::string fault = FaultOfTheSound(recording, kRate / 2);
    const std::vector<std::string> lines = program.Lines();
    if (!lines.empty()) fault += (fault.empty() ? "" : "; ") + std::string("said:") + Listed(lines);
    return fault.empty() ? fault : when + fault;
  });
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << 2 * kRuns << " runs failed:\n"
                              << Listed(faults);
}

// The program itself stopped (SIGSTOP, as a debugger or a swapping machine
// holds it) for 3 s and for 8 s, then going on: one line says that the
// sound stopped because the program did not run, one that the sound is
// back; neither the server nor the device is blamed, and the sound plays
// on.
using ProgramStopped = ::testing::TestWithParam<TServerKind>;
TEST_P(ProgramStopped, SaysOnceThatItDidNotRunAndOnceThatTheSoundIsBack) {
  const std::chrono::seconds stops[] = {3s, 8s};
  const std::vector<std::string> faults = RunAtOnce(2, [&](int i) -> std::string {
    const std::string when = "stopped for " + std::to_string(stops[i].count()) + " s: ";
    PrivatePulse server(TPrivateServerOptions{
        .kind = GetParam(), .recorder_latency_ms = 20, .point_environment = false});
    if (!server.ok()) return "server: " + server.error();
    server.StartRecording();
    TProgram program(server);
    if (!program.started()) return "the program did not start";
    // Half a second of its sound first.
    for (;;) {
      if (!server.WaitForFrames(server.RecordedFrames() + kRate / 10, 30s)) {
        return "no sound from the program";
      }
      const auto runs = lfgen::test::SoundRuns(server.Snapshot());
      if (!runs.empty() && runs.back().second - runs.back().first >= kRate / 2) break;
    }
    program.Signal(SIGSTOP);
    std::this_thread::sleep_for(stops[i]);
    program.Signal(SIGCONT);
    // Then two seconds more, of which the last is the sine again.
    server.StartRecording();
    const bool recorded = server.WaitForFrames(2 * kRate, 30s);
    const std::vector<int16_t> after = server.StopRecording();
    program.End();
    if (!recorded) return when + "the recorder stopped delivering";
    std::string fault = FaultOfTheSound(
        std::vector<int16_t>(after.end() - 2 * static_cast<std::ptrdiff_t>(kRate), after.end()),
        kRate * 9 / 10);
    const std::vector<std::string> lines = program.Lines();
    const bool said_right =
        lines.size() == 2 &&
        lines[0].rfind("lfgen: the sound stopped: the program itself did not run for ", 0) == 0 &&
        lines[1].rfind("lfgen: sound back after ", 0) == 0;
    if (!said_right) fault += (fault.empty() ? "" : "; ") + std::string("said:") + Listed(lines);
    return fault.empty() ? fault : when + fault;
  });
  EXPECT_TRUE(faults.empty()) << Listed(faults);
}

INSTANTIATE_TEST_SUITE_P(Servers, ProgramAloneOnTheSink,
                         ::testing::Values(TServerKind::PulseAudio, TServerKind::PipeWire),
                         KindName);
INSTANTIATE_TEST_SUITE_P(Servers, ProgramStopped,
                         ::testing::Values(TServerKind::PulseAudio, TServerKind::PipeWire),
                         KindName);

}  // namespace
