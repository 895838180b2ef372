// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the real output stream (not a test): CPU time per second of
// sound, latency from a state change to the recorded sound, and gaps and
// underruns over a long run, optionally with both cores kept busy. The
// stream plays into a private server through the device the program uses
// (the server device), or through the PortAudio fallback for comparison.
//
//   lfgen-measure-stream [--seconds S] [--kind NAME] [--changes N] [--load THREADS]
//                        [--server pulseaudio|pipewire] [--device server|portaudio]
//                        [--sink-latency MS] [--recorder-latency MS]
//   lfgen-measure-stream --program PATH_TO_LFGEN [--kind NAME] [--seconds S] [--server ...]
//   lfgen-measure-stream --program PATH_TO_LFGEN --outage stop|suspend|kill
//                        [--after S] [--for S] [--watch S] [--server ...]
//   lfgen-measure-stream --program PATH_TO_LFGEN --alone [--after S] [--watch S] [--server ...]
//   lfgen-measure-stream --list-kinds
// NAME is a kind's name in lfgen-render (sine, pink, ...), "silence", or a
// kind's code.
//
// The outage mode runs the whole program against a private server, takes the
// server's sound away `--after` seconds after the program started (stops the
// server with SIGSTOP, suspends its sink, or kills it), gives it back `--for`
// seconds later, and says whether, and how soon after the return, the sound
// came back: the first run of at least 0.2 s of sound that the recorder, a
// client of the returning server, delivered (shorter runs are what the
// monitor still held from before the outage). Also what the program wrote
// to standard error.
//
// The alone mode starts the whole program on a private server whose sink has
// no other client (PulseAudio's null sink as a stock server has it without a
// sound card), as no test does: a recorder joins `--after` seconds after the
// start and records `--watch` seconds. It says when the first sound came,
// the gaps in the recording from then on, and what the program said.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/_2Gl.h"
#include "output/DefaultWaveDevice.h"
#include "output/PortAudioDevice.h"
#include "output/PulseDevice.h"
#include "output/ServiceThread.h"
#include "output/WaveOut.h"
#include "tests/common/PrivatePulse.h"
#include "tests/common/RecordedChannel.h"
#include "tests/common/SoundTestSupport.h"

using lfgen::StartOutputStream;
using lfgen::StopOutputStream;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = lfgen::test::kFramesPerBuffer;

double Seconds(Clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

double ProcessCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec +
         r.ru_stime.tv_usec / 1e6;
}

// `count` other processes, each keeping one core busy, as a user's other
// programs would.
std::vector<pid_t> StartLoad(int count) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      volatile uint64_t x = 0;
      for (;;) x = x + 1;
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

struct ThreadUse {
  double cpu = 0;       // seconds on a processor (scheduler's count, in ns)
  double switches = 0;  // voluntary context switches: wake-ups
};

// What each thread of a process used so far, by thread name.
std::map<std::string, ThreadUse> ThreadCpu(const std::string& pid = "self") {
  std::map<std::string, ThreadUse> result;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/task", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    ThreadUse use;
    std::ifstream schedstat(entry.path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) use.cpu = ns / 1e9;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        use.switches = std::atof(line.c_str() + 24);
    }
    result[name + "#" + entry.path().filename().string()] = use;
  }
  return result;
}

struct Sample {
  double t;
  uint64_t handed;  // frames the device took from the queue (the server's read index)
  size_t recorded;  // frames the monitor delivered into the recording
};

// The first sample time at which `value(s)` exceeded `n`.
template <class F>
double TimeWhenPassed(const std::vector<Sample>& samples, uint64_t n, F value) {
  for (const auto& s : samples) {
    if (value(s) > n) return s.t;
  }
  return NAN;
}

void PrintThreads(const std::map<std::string, ThreadUse>& before,
                  const std::map<std::string, ThreadUse>& after, double sound_s, double* program) {
  std::printf("cpu by thread (%% of one core, wake-ups per second):");
  for (const auto& [name, t] : after) {
    const ThreadUse b = before.count(name) ? before.at(name) : ThreadUse{};
    const double used = t.cpu - b.cpu;
    if (used <= 0.0) continue;
    std::printf(" %s %.3f (%.0f/s)", name.c_str(), 100.0 * used / sound_s,
                (t.switches - b.switches) / sound_s);
    // The recorder stands in for the sound card; it is not the program's.
    if (name.rfind("pulse-recorder", 0) != 0) *program += used;
  }
  std::printf("\n");
}

// Chooses `kind` in a program started with --scpi=0, whose stream `err`
// reads from its standard error: waits for the port it reports, sends
// FUNCtion with the kind's SCPI form and asks SYSTem:ERRor?. The answer, or
// why there is none.
std::string ChooseKindBySCPI(FILE* err, const lfgen::TKindInfo& kind) {
  char line[512];
  unsigned port = 0;
  while (port == 0 && std::fgets(line, sizeof line, err) != nullptr) {
    if (const char* at = std::strstr(line, " port "))
      port = static_cast<unsigned>(std::atoi(at + 6));
  }
  if (port == 0) return "no SCPI port reported";
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    return "cannot connect to the SCPI port";
  }
  const std::string command = "FUNC " + lfgen::ScpiShortForm(kind) + "\nSYST:ERR?\n";
  std::string answer;
  if (write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size())) {
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') answer.push_back(c);
  }
  close(fd);
  return answer;
}

// The whole program, window included: started against the private server,
// left to play, its threads' CPU time read from outside. A kind other than
// the sine is chosen through the program's SCPI server.
int MeasureProgram(const std::string& binary, double seconds, int recorder_latency,
                   lfgen::test::TServerKind kind, int signal_kind) {
  lfgen::test::PrivatePulse pulse(recorder_latency, kind);
  if (!pulse.ok()) {
    std::fprintf(stderr, "private server: %s\n", pulse.error().c_str());
    return 2;
  }
  const lfgen::TKindInfo* chosen = signal_kind == skSine ? nullptr : lfgen::KindOfCode(signal_kind);
  if (signal_kind != skSine && chosen == nullptr) {
    std::fprintf(stderr, "--program plays the kinds of the catalogue only\n");
    return 2;
  }
  int errPipe[2] = {-1, -1};
  if (chosen != nullptr && pipe(errPipe) != 0) return 2;
  pulse.StartRecording();
  const pid_t child = fork();
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (chosen != nullptr) {
      dup2(errPipe[1], STDERR_FILENO);
      close(errPipe[0]);
      close(errPipe[1]);
      execl(binary.c_str(), binary.c_str(), "--scpi=0", static_cast<char*>(nullptr));
    } else {
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  std::thread drain;
  if (chosen != nullptr) {
    close(errPipe[1]);
    FILE* err = fdopen(errPipe[0], "r");
    const std::string answer = ChooseKindBySCPI(err, *chosen);
    std::printf("FUNC %s: SYST:ERR? answers %s\n", lfgen::ScpiShortForm(*chosen).c_str(),
                answer.c_str());
    // The program's further messages are read and dropped, so that it never
    // waits on a full pipe.
    drain = std::thread([err] {
      char line[512];
      while (std::fgets(line, sizeof line, err) != nullptr) {
      }
      std::fclose(err);
    });
    if (answer.rfind("0,", 0) != 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      drain.join();
      std::printf("the program did not take the kind: nothing measured\n");
      return 3;
    }
  }
  // Settle: wait for sound, then a second more.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    const auto snap = pulse.Snapshot();
    if (std::any_of(snap.begin(), snap.end(), [](int16_t v) { return v != 0; })) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string pid = std::to_string(child);
  const auto before = ThreadCpu(pid);
  const size_t frames0 = pulse.RecordedFrames();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto after = ThreadCpu(pid);
  const double sound_s = static_cast<double>(pulse.RecordedFrames() - frames0) / 48000.0;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (drain.joinable()) drain.join();
  double program = 0.0;
  std::printf("program %s, kind %s, %.2f s of sound\n", binary.c_str(),
              chosen ? std::string(chosen->name).c_str() : "sine", sound_s);
  PrintThreads(before, after, sound_s, &program);
  std::printf("program: %.3f %% of one core\n", 100.0 * program / sound_s);
  return 0;
}

int MeasureOutage(const std::string& binary, lfgen::test::TServerKind kind,
                  const std::string& outage, double after, double duration, double watch) {
  lfgen::test::PrivatePulse pulse(10, kind);
  if (!pulse.ok()) {
    std::fprintf(stderr, "private server: %s\n", pulse.error().c_str());
    return 2;
  }
  pulse.StartRecording();
  char errors_path[] = "/tmp/lfgen-measure-errors.XXXXXX";
  const int errors_fd = mkstemp(errors_path);
  const auto started = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (errors_fd >= 0) dup2(errors_fd, 2);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_until(started + std::chrono::duration<double>(after));
  const bool sound_before = [&] {
    const auto snap = pulse.Snapshot();
    return std::any_of(snap.begin(), snap.end(), [](int16_t v) { return v != 0; });
  }();
  const auto away = Clock::now();
  if (outage == "stop") pulse.PauseServer();
  if (outage == "suspend") pulse.SuspendSink(true);
  if (outage == "kill") pulse.KillServer();
  // Silence is looked for once what the sink had mixed before has played.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  pulse.StartRecording();
  std::this_thread::sleep_until(away + std::chrono::duration<double>(duration));
  const std::vector<int16_t> during = pulse.StopRecording();
  const bool heard_during = std::any_of(during.begin(), during.end(), [](int16_t v) { return v; });
  pulse.StartRecording();
  Clock::time_point returned = Clock::now();
  if (outage == "stop") pulse.ContinueServer();
  if (outage == "suspend") pulse.SuspendSink(false);
  if (outage == "kill") {
    if (!pulse.StartServer()) std::fprintf(stderr, "server: %s\n", pulse.error().c_str());
    returned = pulse.answered_at();
  }
  // When each recorded frame arrived, to tell when a run of sound began;
  // then whether the sound still plays when the watch ends.
  std::vector<std::pair<Clock::time_point, size_t>> arrivals;
  double back = -1.0;
  std::vector<int16_t> rec;
  while (Clock::now() - returned < std::chrono::duration<double>(watch)) {
    rec = pulse.Snapshot();
    arrivals.emplace_back(Clock::now(), rec.size() / 2);
    for (const auto& [begin, end] : lfgen::test::SoundRuns(rec)) {
      if (back >= 0.0 || end - begin < 48000 / 5) continue;
      const auto at = std::find_if(arrivals.begin(), arrivals.end(),
                                   [b = begin](const auto& a) { return a.second > b; });
      back = std::chrono::duration<double>(at->first - returned).count();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(back >= 0.0 ? 100 : 5));
  }
  const auto runs = lfgen::test::SoundRuns(rec);
  const bool plays_on = !runs.empty() && rec.size() / 2 - runs.back().second < 64;
  int status = 0;
  const bool running = waitpid(child, &status, WNOHANG) == 0;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  std::printf("outage %s for %.1f s, %.1f s after the program started, %s: ", outage.c_str(),
              duration, after, lfgen::test::ServerName(kind));
  if (!sound_before) std::printf("no sound before the outage; ");
  if (heard_during) std::printf("sound heard during the outage; ");
  if (back >= 0.0) {
    std::printf(
        "sound back %.3f s after the return, %s", back,
        plays_on ? "still playing at the end of the watch" : "then silent by the end of the watch");
  } else {
    std::printf("no sound within %.0f s of the return", watch);
  }
  std::printf("%s\n", running ? "" : " (the program ended)");
  if (errors_fd >= 0) {
    std::ifstream errors(errors_path);
    for (std::string line; std::getline(errors, line);) {
      if (line.rfind("lfgen: ", 0) == 0 && line.find("QStandardPaths") == std::string::npos &&
          line.find("propagateSizeHints") == std::string::npos) {
        std::printf("  stderr: %s\n", line.c_str());
      }
    }
    close(errors_fd);
    unlink(errors_path);
  }
  return back >= 0.0 && plays_on ? 0 : 1;
}

int MeasureAlone(const std::string& binary, lfgen::test::TServerKind kind, double after,
                 double watch) {
  lfgen::test::PrivatePulse pulse(lfgen::test::TPrivateServerOptions{.kind = kind,
                                                                     .recorder_latency_ms = 20,
                                                                     .listen_from_start = false,
                                                                     .stock_null_sink = true,
                                                                     .point_environment = false});
  if (!pulse.ok()) {
    std::fprintf(stderr, "private server: %s\n", pulse.error().c_str());
    return 2;
  }
  char errors_path[] = "/tmp/lfgen-measure-errors.XXXXXX";
  const int errors_fd = mkstemp(errors_path);
  const auto started = Clock::now();
  const pid_t child = pulse.StartClient({binary},
                                        {"QT_QPA_PLATFORM=offscreen",
                                         "QT_LOGGING_RULES=*=false;lfgen.sound.info=true;"
                                         "lfgen.sound.warning=true"},
                                        errors_fd);
  std::this_thread::sleep_until(started + std::chrono::duration<double>(after));
  pulse.StartRecording();
  const bool joined = pulse.JoinRecorder();
  const auto joined_at = Clock::now();
  if (joined) pulse.WaitForFrames(static_cast<size_t>(watch * 48000), std::chrono::seconds(30));
  const std::vector<int16_t> rec = pulse.StopRecording();
  lfgen::test::PrivatePulse::EndClient(child);
  const auto runs = lfgen::test::SoundRuns(rec);
  std::printf("alone on the sink, %s, recorder %.1f s after the start: ",
              lfgen::test::ServerName(kind), after);
  if (!joined) {
    std::printf("the recorder delivered nothing");
  } else if (runs.empty()) {
    std::printf("no sound in %.2f s", static_cast<double>(rec.size() / 2) / 48000);
  } else {
    // The recorder delivers what the sink renders from its joining on.
    std::printf("first sound %.3f s after the start; %zu gaps",
                std::chrono::duration<double>(joined_at - started).count() +
                    static_cast<double>(runs.front().first) / 48000,
                runs.size() - 1);
    size_t silent = 0;
    for (size_t k = 1; k < runs.size(); ++k) silent += runs[k].first - runs[k - 1].second;
    if (silent > 0) std::printf(" (%.3f s of silence)", static_cast<double>(silent) / 48000);
  }
  std::printf("\n");
  int said = 0;
  if (errors_fd >= 0) {
    std::ifstream errors(errors_path);
    for (std::string line; std::getline(errors, line); ++said) {
      std::printf("  stderr: %s\n", line.c_str());
    }
    close(errors_fd);
    unlink(errors_path);
  }
  return joined && runs.size() == 1 && said == 0 ? 0 : 1;
}

// Lines of the server's log from byte `from` on that report an underrun of
// a client stream (the recorder's stream never underruns).
int ServerUnderruns(const std::string& path, std::streamoff from) {
  std::ifstream log(path);
  log.seekg(from);
  int n = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find("underrun") != std::string::npos && line.find("Starting") == std::string::npos)
      ++n;
  }
  return n;
}

std::streamoff LogSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::streamoff>(size);
}

}  // namespace

// A kind by its renderer name, "silence", or its code; -1 for none.
int KindArgument(const std::string& text) {
  if (text == "silence") return skSilence;
  if (const lfgen::TKindInfo* k = lfgen::KindNamed(text)) return k->code;
  char* end = nullptr;
  const long code = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0' ? static_cast<int>(code) : -1;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--list-kinds") {
    for (const lfgen::TKindInfo& k : lfgen::Kinds())
      std::printf("%s\n", std::string(k.name).c_str());
    return 0;
  }
  double seconds = 10.0, after = 3.0, outage_seconds = 5.0, watch = 10.0;
  int kind = skSine, changes = 0, load = 0, recorder_latency = 10, sink_latency = -1;
  std::string program_binary, server_name = "pulseaudio", device_name = "server", outage;
  bool alone = false;
  for (int i = 1; i < argc; ++i) alone = alone || std::string(argv[i]) == "--alone";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--alone") {
      --i;  // takes no value
      continue;
    }
    double v = std::atof(argv[i + 1]);
    if (a == "--seconds") seconds = v;
    if (a == "--kind") kind = KindArgument(argv[i + 1]);
    if (a == "--changes") changes = static_cast<int>(v);
    if (a == "--load") load = static_cast<int>(v);
    if (a == "--recorder-latency") recorder_latency = static_cast<int>(v);
    if (a == "--sink-latency") sink_latency = static_cast<int>(v);
    if (a == "--program") program_binary = argv[i + 1];
    if (a == "--server") server_name = argv[i + 1];
    if (a == "--device") device_name = argv[i + 1];
    if (a == "--outage") outage = argv[i + 1];
    if (a == "--after") after = v;
    if (a == "--for") outage_seconds = v;
    if (a == "--watch") watch = v;
  }
  if (kind < 0) {
    std::fprintf(stderr, "lfgen-measure-stream: --kind: not a kind (see --list-kinds)\n");
    return 2;
  }
  const auto server_kind = server_name == "pipewire" ? lfgen::test::TServerKind::PipeWire
                                                     : lfgen::test::TServerKind::PulseAudio;
  if (!program_binary.empty() && alone)
    return MeasureAlone(program_binary, server_kind, after, watch);
  if (!program_binary.empty() && !outage.empty())
    return MeasureOutage(program_binary, server_kind, outage, after, outage_seconds, watch);
  if (!program_binary.empty())
    return MeasureProgram(program_binary, seconds, recorder_latency, server_kind, kind);
  lfgen::test::PrivatePulse pulse(recorder_latency, server_kind);
  if (!pulse.ok()) {
    std::fprintf(stderr, "private server: %s\n", pulse.error().c_str());
    return 2;
  }
  const auto server_device = lfgen::PulseWaveDevice();
  const auto portaudio = lfgen::PortAudioWaveDevice();
  const bool use_portaudio = device_name == "portaudio";
  if (use_portaudio) lfgen::SetWaveDevice(portaudio);
  if (sink_latency >= 0) {
    auto settings = server_device->Settings();
    settings.sink_latency_ms = static_cast<uint32_t>(sink_latency);
    server_device->SetSettings(settings);
  }
  auto frames_out = [&]() -> uint64_t {
    return use_portaudio ? portaudio->FramesOut() : server_device->FramesTaken();
  };

  // The recorder's own cost, measured before the stream runs.
  const double idle_cpu0 = ProcessCpu();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double recorder_cpu_per_s = (ProcessCpu() - idle_cpu0) / 2.0;

  const std::vector<pid_t> load_pids = StartLoad(load);
  pulse.StartRecording(static_cast<size_t>((seconds + 30.0) * 48000.0));
  waveOutSetVolume(nullptr, 0xFFFFFFFFu);
  F_Out = 800.0;  // what the window's first refresh stores
  Ch_Kind[0] = kind;
  bool missing = false;  // the thread would wait for a device: nothing to measure
  TServiceThread* thread = StartOutputStream([&missing](const std::string& m) {
    std::fprintf(stderr, "message: %s\n", m.c_str());
    missing = true;
  });
  if (missing) return 3;

  std::vector<Sample> samples;
  std::atomic<bool> sampling{true};
  std::thread sampler;
  if (changes > 0) {
    samples.reserve(1 << 20);
    sampler = std::thread([&] {
      while (sampling) {
        samples.push_back({Seconds(Clock::now()), frames_out(), pulse.RecordedFrames()});
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }

  // Let the stream settle, then measure.
  while (Ch_Time[1].Load() < 1.0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double cpu0 = ProcessCpu();
  const auto threads0 = ThreadCpu();
  const double frames0 = static_cast<double>(frames_out());
  const std::streamoff log0 = LogSize(pulse.log_path());
  const auto t0 = Clock::now();
  struct Change {
    double t;
    int freq;
  };
  std::vector<Change> done;
  if (changes > 0) {
    for (int i = 0; i < changes; ++i) {
      // Changes at varied places within a block.
      std::this_thread::sleep_for(std::chrono::milliseconds(700 + 53 * (i % 7)));
      const int f = (i % 2 == 0) ? 1000 : 800;
      Ch_Freq[0] = f;
      Ch_Freq[1] = f;
      done.push_back({Seconds(Clock::now()), f});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
  }
  while (Clock::now() - t0 < std::chrono::duration<double>(seconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double cpu = ProcessCpu() - cpu0;
  const auto threads1 = ThreadCpu();
  const double sound_s = (frames_out() - frames0) / 48000.0;
  const uint64_t underruns = use_portaudio ? portaudio->Underruns() : server_device->Underflows();
  const uint64_t host = use_portaudio ? portaudio->HostUnderflows() : 0;
  const uint64_t reconnects = server_device->Reconnects();
  const int server_underruns = ServerUnderruns(pulse.log_path(), log0);
  const size_t recorded_before_stop = pulse.RecordedFrames();
  sampling = false;
  if (sampler.joinable()) sampler.join();
  StopOutputStream(thread);
  thread->WaitFor(std::chrono::seconds(10));
  for (pid_t pid : load_pids) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  std::vector<int16_t> rec = pulse.StopRecording();
  rec.resize(std::min(rec.size(), 2 * recorded_before_stop));

  // Find the stream's start (its frame 0 is silent for the sine and square
  // at time 0: both start at 0) and check every block against the
  // synthesizer, with the changes' frequencies found block by block.
  size_t first = 0;
  while (first < rec.size() && rec[first] == 0) ++first;
  const size_t start = first / 2 - 1;
  const size_t frames = rec.size() / 2 - start;
  const int blocks = static_cast<int>(frames / kBlock);
  int bad_blocks = 0, first_bad_block = -1;
  size_t bad_frames = 0;
  double time = 0.0, max_error = 0.0;
  std::vector<int> block_freq(blocks, 0);
  int freq = 800;
  for (int b = 0; b < blocks; ++b) {
    const int candidates[2] = {freq, freq == 800 ? 1000 : 800};
    bool matched = false;
    double next_time = 0.0;
    size_t first_bad = 0;
    for (int f :
         changes > 0 ? std::vector<int>{candidates[0], candidates[1]} : std::vector<int>{freq}) {
      double end = 0.0;
      auto expected = lfgen::test::ExpectedBuffers(1, kind, f, 20000, &end, time);
      size_t bad = 0;
      double worst = 0.0;
      for (int k = 0; k < 2 * kBlock; ++k) {
        const double e = std::abs(rec[2 * (start + size_t(b) * kBlock) + k] - expected[0][k]);
        worst = std::max(worst, e);
        if (e > 1.0) ++bad;
      }
      if (bad == 0) {
        matched = true;
        freq = f;
        max_error = std::max(max_error, worst);
        next_time = end;
        break;
      }
      if (f == candidates[0]) {
        first_bad = bad / 2;
        next_time = end;
      }
    }
    if (!matched) {
      if (bad_blocks == 0) first_bad_block = b;
      ++bad_blocks;
      bad_frames += first_bad;
    }
    block_freq[b] = freq;
    time = next_time;
  }

  const lfgen::TKindInfo* info = lfgen::KindOfCode(kind);
  std::printf("kind %s server %s device %s load %d\n",
              info ? std::string(info->name).c_str() : "silence", server_name.c_str(),
              use_portaudio ? "portaudio" : "server", load);
  std::printf("cpu: %.4f s over %.2f s of sound = %.3f %% of one core (recorder alone %.3f %%)\n",
              cpu, sound_s, 100.0 * cpu / sound_s, 100.0 * recorder_cpu_per_s);
  {
    double program = 0.0;
    PrintThreads(threads0, threads1, sound_s, &program);
    std::printf("program (all but the recorder): %.3f %% of one core\n", 100.0 * program / sound_s);
  }
  std::printf(
      "underruns: device %llu, PortAudio %llu, reconnects %llu; recording: %d of %d blocks differ "
      "(%zu frames), max error %.3f\n",
      static_cast<unsigned long long>(underruns), static_cast<unsigned long long>(host),
      static_cast<unsigned long long>(reconnects), bad_blocks, blocks, bad_frames, max_error);
  std::printf("server log lines about underruns while measuring: %d\n", server_underruns);
  if (first_bad_block >= 0) {
    std::printf("first differing block %d, %.1f s into the stream\n", first_bad_block,
                first_bad_block * kBlock / 48000.0);
  }
  if (use_portaudio) {
    std::printf("stream latency reported by PortAudio %.1f ms, largest callback-to-DAC %.1f ms\n",
                1000 * portaudio->StreamLatency(), 1000 * portaudio->MaxCallbackLatency());
  } else {
    std::printf("sink latency reported by the server %.1f ms\n",
                1000 * server_device->SinkLatency());
  }
  if (changes > 0) {
    // A change shows in the first block whose frequency differs from the one
    // before; that block's first frame arrives in the recording at
    // t_rec, and was taken from the queue by the device or server at t_handed.
    double worst = 0, sum = 0, worst_dev = 0, sum_dev = 0;
    int n = 0;
    size_t c = 0;
    for (int b = 1; b < blocks && c < done.size(); ++b) {
      if (block_freq[b] == block_freq[b - 1]) continue;
      const uint64_t stream_frame = uint64_t(b) * kBlock;
      const double t_rec = TimeWhenPassed(samples, start + stream_frame,
                                          [](const Sample& s) { return uint64_t(s.recorded); });
      const double t_handed =
          TimeWhenPassed(samples, stream_frame, [](const Sample& s) { return s.handed; });
      const double l = t_rec - done[c].t, d = t_rec - t_handed;
      std::printf("change %zu: block %d, %.1f ms to the recording, device and recorder %.1f ms\n",
                  c, b, 1000 * l, 1000 * d);
      worst = std::max(worst, l);
      sum += l;
      worst_dev = std::max(worst_dev, d);
      sum_dev += d;
      ++n;
      ++c;
    }
    if (n > 0) {
      std::printf("latency change->recording: mean %.1f ms, max %.1f ms (two buffers: 341.3 ms)\n",
                  1000 * sum / n, 1000 * worst);
      std::printf("device + recorder beyond the buffers: mean %.1f ms, max %.1f ms\n",
                  1000 * sum_dev / n, 1000 * worst_dev);
    }
  }
  return bad_blocks == 0 && underruns == 0 ? 0 : 1;
}
