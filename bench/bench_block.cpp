// SPDX-License-Identifier: GPL-3.0-or-later
// Time to make one stereo block (both channels and the interleave), as the
// output thread does it, for every kind, at running time 0 and after an hour.
// The counter "realtime" is the block's playing time (8192 / 48000 s) divided
// by the CPU time taken to make it (the wall time, shown beside it, also
// counts what other processes take from a busy machine).
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/StereoChannels_p.h"
#include "engine/Unit2.h"

// The engine's own names, which these exercise throughout.
using namespace lfgen;

namespace {

constexpr double kBlockSeconds = kFramesPerBlock / 48000.0;

void StereoBlock(benchmark::State& state) {
  const auto kind = static_cast<int32_t>(state.range(0));
  const double start = static_cast<double>(state.range(1));
  ResetGeneratorState();
  Sample_Rate = 48000.0;
  F_Out = 1000.0;
  RandomizeNoise(1);
  SetStereoChannels(kind);
  std::vector<int16_t> block0(kFramesPerBlock), block1(kFramesPerBlock), stereo(kValuesPerBlock);
  int16_t* const blocks[2] = {block0.data(), block1.data()};
  TChannelMemory memory[2];
  for (auto _ : state) {
    // Every block from the same running time, so that the figure belongs to
    // that time and not to wherever the loop has got to.
    Ch_Time[0].Store(start);
    Ch_Time[1].Store(start);
    SynthesizeStereoBlock(stereo.data(), blocks, memory);
    benchmark::DoNotOptimize(stereo.data());
    benchmark::ClobberMemory();
  }
  state.counters["realtime"] =
      benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void Register() {
  std::vector<std::pair<std::string, int64_t>> kinds = {{"silence", skSilence}};
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) kinds.emplace_back(k.name, k.code);
  for (const auto& [name, kind] : kinds) {
    for (int64_t start : {0, 3600}) {
      benchmark::RegisterBenchmark(
          ("StereoBlock/" + name + "/t=" + std::to_string(start) + "s").c_str(), StereoBlock)
          ->Args({kind, start})
          ->Unit(benchmark::kMicrosecond);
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
