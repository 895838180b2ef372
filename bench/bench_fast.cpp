// SPDX-License-Identifier: GPL-3.0-or-later
// The fast synthesis beside the plain one, and the renderer beside sox.
//
// StereoBlock/<path>/<kind>/t=<start>: one stereo block (both channels and
// the interleave) as the output thread makes it, at running time 0 and after
// a year. "realtime" is the block's playing time over the CPU time taken;
// "cpu_percent" the share of one core that making the sound costs while
// streaming that kind (the block's CPU time over its playing time).
//
// FormatBlock/<format>/<kind>/t=<start>: one channel block in a sample format
// at 96 kHz (below).
//
// Render/<kind>/<program>: wall time of a whole program writing 60 s of
// 16-bit stereo at 48 kHz to /dev/null: lfgen-render (found beside this
// program's build folder, or at $LFGEN_RENDER) and the matching `sox -n ...
// synth` command, one after the other so that both see the same machine.
// "cpu_s" is the child's user + system time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "bench/StereoChannels_p.h"
#include "engine/FastSynth.h"
#include "engine/SampleFormat.h"
#include "engine/Unit2.h"

using lfgen::kFramesPerBlock;
using lfgen::kValuesPerBlock;
using lfgen::RandomizeNoise;
using lfgen::ResetGeneratorState;
using lfgen::SetFastSynthesis;
using lfgen::SynthesizeStereoBlock;
using lfgen::TChannelMemory;

extern char** environ;

namespace {

constexpr double kBlockSeconds = kFramesPerBlock / 48000.0;
constexpr double kYear = 365.0 * 86400.0;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void StereoBlock(benchmark::State& state, bool fast, int32_t kind, double start) {
  ResetGeneratorState();
  Sample_Rate = 48000.0;
  F_Out = 1000.0;
  Swip_Fn = 20;
  Swip_Fw = 20000;
  Swip_T = 10.0;
  RandomizeNoise(1);
  SetFastSynthesis(fast);
  SetStereoChannels(kind);
  std::vector<int16_t> block0(kFramesPerBlock), block1(kFramesPerBlock), stereo(kValuesPerBlock);
  int16_t* const blocks[2] = {block0.data(), block1.data()};
  TChannelMemory memory[2];
  const double cpuBegin = ThreadCpuSeconds();
  for (auto _ : state) {
    Ch_Time[0].Store(start);
    Ch_Time[1].Store(start);
    SynthesizeStereoBlock(stereo.data(), blocks, memory);
    benchmark::DoNotOptimize(stereo.data());
    benchmark::ClobberMemory();
  }
  const double cpu = ThreadCpuSeconds() - cpuBegin;
  SetFastSynthesis(true);
  state.counters["realtime"] =
      benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
  if (state.iterations() > 0) {
    state.counters["cpu_percent"] =
        100.0 * cpu / (static_cast<double>(state.iterations()) * kBlockSeconds);
  }
}

// FormatBlock/<format>/<kind>/t=<start>: one channel's block in a sample
// format at 96000 Hz, where the time counts frames. "ns_per_sample" the CPU
// time of one sample; "plain_share" the part of the samples that the fast
// loop left to the exact path.
void FormatBlock(benchmark::State& state, lfgen::TSampleFormat format, int32_t kind, double start) {
  ResetGeneratorState();
  Sample_Rate = 96000.0;
  F_Out = 997.0;
  Swip_Fn = 20;
  Swip_Fw = 20000;
  Swip_T = 10.0;
  SetFastSynthesis(true);
  std::vector<int32_t> ints(kFramesPerBlock);
  std::vector<float> floats(kFramesPerBlock);
  lfgen::TFormatBlock out;
  out.format = format;
  out.integers = ints.data();
  out.floats = floats.data();
  const long double peak = 14634.0L;  // -1 dB on the level scale, near enough
  lfgen::TRunningTime time;
  time.Store(start);
  TChannelMemory memory;
  lfgen::ResetFastCounts();
  const double cpuBegin = ThreadCpuSeconds();
  for (auto _ : state) {
    GenerateBlock(out, kind, 997, {14634, peak}, kValuesPerBlock, time, memory);
    benchmark::DoNotOptimize(ints.data());
    benchmark::DoNotOptimize(floats.data());
    benchmark::ClobberMemory();
  }
  const double cpu = ThreadCpuSeconds() - cpuBegin;
  const lfgen::TFastCounts counts = lfgen::FastCounts();
  if (state.iterations() > 0) {
    state.counters["ns_per_sample"] =
        1e9 * cpu / (static_cast<double>(state.iterations()) * kFramesPerBlock);
  }
  if (counts.samples > 0) {
    state.counters["plain_share"] =
        static_cast<double>(counts.recomputed) / static_cast<double>(counts.samples);
  }
}

std::string RenderPath() {
  if (const char* env = std::getenv("LFGEN_RENDER")) return env;
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../tools/lfgen-render";
}

// Runs a program with its output thrown away; wall seconds, or < 0 if it
// could not run or failed. `cpu` gets its user + system seconds.
double RunProgram(const std::vector<std::string>& args, double& cpu) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1.0;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1.0;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1.0;
}

void Render(benchmark::State& state, const std::vector<std::string>& args) {
  double cpuTotal = 0.0;
  for (auto _ : state) {
    double cpu = 0.0;
    const double wall = RunProgram(args, cpu);
    if (wall < 0) {
      state.SkipWithError(("cannot run " + args[0]).c_str());
      break;
    }
    state.SetIterationTime(wall);
    cpuTotal += cpu;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpuTotal, benchmark::Counter::kAvgIterations);
}

void Register() {
  std::vector<std::pair<std::string, int32_t>> kinds = {{"silence", skSilence}};
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) kinds.emplace_back(k.name, k.code);
  for (const auto& [kindName, kind] : kinds) {
    for (double start : {0.0, kYear}) {
      for (bool fast : {true, false}) {
        const std::string name = std::string("StereoBlock/") + (fast ? "fast/" : "plain/") +
                                 kindName + (start == 0.0 ? "/t=0" : "/t=1year");
        benchmark::RegisterBenchmark(name.c_str(), [=, kind = kind](benchmark::State& s) {
          StereoBlock(s, fast, kind, start);
        })->Unit(benchmark::kMicrosecond);
      }
    }
  }

  for (const lfgen::TFormatInfo& f : lfgen::Formats()) {
    for (int32_t kind : {skSine, skMeander, skSweep, skLogSweep}) {
      for (double start : {0.0, 1e9}) {
        const std::string name = std::string("FormatBlock/") + std::string(f.name) + "/" +
                                 std::string(lfgen::KindOfCode(kind)->name) +
                                 (start == 0.0 ? "/t=0" : "/t=1e9");
        benchmark::RegisterBenchmark(name.c_str(), [=, format = f.format](benchmark::State& s) {
          FormatBlock(s, format, kind, start);
        })->Unit(benchmark::kMicrosecond);
      }
    }
  }

  const std::string render = RenderPath();
  const std::vector<std::string> sox = {"sox", "-n", "-r",  "48000",     "-b",    "16", "-c",
                                        "2",   "-t", "wav", "/dev/null", "synth", "60"};
  struct TPair {
    const char* name;
    std::vector<std::string> lfgen;
    std::vector<std::string> soxTail;
  };
  const TPair pairs[] = {
      {"sine", {"--kind", "sine", "--freq", "1000"}, {"sine", "1000"}},
      {"square", {"--kind", "square", "--freq", "1000"}, {"square", "1000"}},
      {"sweep",
       {"--kind", "sweep", "--sweep-start", "20", "--sweep-end", "20000", "--sweep-period", "50"},
       {"sine", "20-20000"}},
      {"pink", {"--kind", "pink", "--seed", "1"}, {"pinknoise"}},
      {"brown", {"--kind", "brown", "--seed", "1"}, {"brownnoise"}},
      {"logsweep",
       {"--kind", "logsweep", "--sweep-start", "20", "--sweep-end", "20000", "--sweep-period",
        "50"},
       {"sine", "20/20000"}},
      {"triangle", {"--kind", "triangle", "--freq", "1000"}, {"triangle", "1000"}},
      {"sawtooth", {"--kind", "sawtooth", "--freq", "1000"}, {"sawtooth", "1000"}},
  };
  for (const TPair& p : pairs) {
    std::vector<std::string> lfgen = {render, "--seconds", "60", "-o", "/dev/null"};
    lfgen.insert(lfgen.end(), p.lfgen.begin(), p.lfgen.end());
    std::vector<std::string> soxArgs = sox;
    soxArgs.insert(soxArgs.end(), p.soxTail.begin(), p.soxTail.end());
    for (const auto& [program, args] :
         {std::pair{"lfgen-render", lfgen}, std::pair{"sox", soxArgs}}) {
      benchmark::RegisterBenchmark((std::string("Render/") + p.name + "/" + program).c_str(),
                                   [args = args](benchmark::State& s) { Render(s, args); })
          ->UseManualTime()
          ->Iterations(5)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
