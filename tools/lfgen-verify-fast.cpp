// SPDX-License-Identifier: GPL-3.0-or-later
// lfgen-verify-fast: the long randomized comparison of the fast synthesis
// with the plain extended-precision one. Each case draws a kind, frequency,
// output frequency, amplitude, running time (up to a year and beyond), sweep
// range and period, makes the same blocks through GenerateBlock with the fast
// path off and on, and compares every sample, the running times, Swip_Pos
// and the noise statistics. It also measures FastSinExt against sinl on
// arguments taken from each case. Runs until --seconds have passed or
// --samples have been compared, printing a line every --every seconds.
// Exit status: 0 when everything matched, 1 on any difference, 2 on bad use.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/ExactKinds.h"
#include "engine/FastSine.h"
#include "engine/FastSynth.h"
#include "engine/Unit2.h"

using lfgen::FastCounts;
using lfgen::FastMeanderBlock;
using lfgen::FastSineBlock;
using lfgen::FastSinExt;
using lfgen::FastSweepBlock;
using lfgen::IsExactKind;
using lfgen::kFastSineError;
using lfgen::kValuesPerBlock;
using lfgen::RandomizeNoise;
using lfgen::ResetFastCounts;
using lfgen::ResetGeneratorState;
using lfgen::SetFastSynthesis;
using lfgen::TChannelMemory;
using lfgen::TFastCounts;
using lfgen::TRunningTime;

namespace {

constexpr int32_t kBufferValues = kValuesPerBlock;  // 16-bit values in one stereo buffer
constexpr int32_t kBlock = kBufferValues / 2;
constexpr double kRate = 48000.0;
constexpr double kYear = 365.0 * 86400.0;
constexpr int kBlocksPerCase = 2;
constexpr int kProbesPerCase = 32;

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnStop(int) {
  stopRequested = 1;
}

struct TCase {
  int32_t kind = skSine;
  int32_t frequency = 1000;
  int32_t amplitude = 20000;
  double f_out = 1000.0;
  double start = 0.0;
  int32_t fn = 800;
  int32_t fw = 1000;
  double period = 1.0;
  uint64_t seed = 1;
  // 48000 plays the generator's own stream; any other rate counts its time
  // in frames, as every format but 16 bits at 48000 Hz does.
  double rate = kRate;
};

struct TResult {
  std::vector<int16_t> samples;  // every block, one after the other
  std::vector<double> starts;    // running time before each block
  std::vector<double> times;
  std::vector<int32_t> sweep_positions;
  double noise_max = 0.0;
  double noise_min = 0.0;
};

struct TTotals {
  uint64_t cases = 0;
  uint64_t samples = 0;
  uint64_t sine_samples = 0;  // of kinds that take sines
  uint64_t recomputed = 0;
  uint64_t mismatches = 0;
  bool unwired = false;  // GenerateBlock did not take the fast path
  uint64_t probes = 0;
  long double worst_sine_error = 0.0L;
  std::map<int32_t, uint64_t> by_kind;
  uint64_t square_by_band[7] = {};  // below 3228, blend, ..., 7700 and above
  uint64_t after_a_day = 0;         // samples of cases starting a day or later
  uint64_t after_a_year = 0;
};

// Row of the square wave's band table that an output frequency falls in.
int BandRow(double f) {
  const double edges[] = {3228, 3328, 4500, 4600, 7400, 7700};
  int row = 0;
  for (double e : edges) row += f >= e ? 1 : 0;
  return row;
}

class TDraw {
 public:
  explicit TDraw(uint64_t seed) : rng_(seed) {}

  uint64_t Bits() { return rng_(); }
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int64_t Int(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng_);
  }
  bool Chance(double p) { return Real(0.0, 1.0) < p; }
  template <typename T, size_t N>
  T Pick(const T (&values)[N]) {
    return values[static_cast<size_t>(Int(0, N - 1))];
  }

 private:
  std::mt19937_64 rng_;
};

// Output frequencies where the square's bands meet, and the top of the range.
const double kEdges[] = {3228, 3328, 4500, 4600, 7400, 7700, 22000, 22100};

double DrawOutputFrequency(TDraw& d) {
  const double r = d.Real(0.0, 1.0);
  if (r < 0.45) return static_cast<double>(d.Int(0, 22000));            // whole hertz
  if (r < 0.75) return d.Int(0, 22000) + d.Int(-10000, 10000) / 100.0;  // with detune
  if (r < 0.90) {
    const double edge = d.Pick(kEdges);
    return d.Chance(0.5) ? edge + d.Int(-200, 200) / 100.0 : edge + d.Real(-1.0, 1.0);
  }
  if (r < 0.95) return static_cast<double>(d.Int(1, 60));
  return d.Real(21900.0, 22100.0);
}

int32_t DrawAmplitude(TDraw& d) {
  static const int32_t special[] = {0, 1, 2, 3, 5, 16420, 20000, 20001, 32761, 32762, 32767};
  if (d.Chance(0.3)) return d.Pick(special);
  return static_cast<int32_t>(d.Int(0, 32767));
}

double DrawStart(TDraw& d) {
  const double r = d.Real(0.0, 1.0);
  if (r < 0.10) return 0.0;
  if (r < 0.25) return static_cast<double>(d.Int(0, 2000)) * (kBlock / kRate);  // block boundaries
  if (r < 0.55) return d.Real(0.0, kYear);                                      // mostly late
  if (r < 0.95) return std::pow(10.0, d.Real(-3.0, std::log10(kYear)));         // every scale
  return d.Real(kYear, 3 * kYear);                                              // beyond a year
}

TCase DrawCase(TDraw& d) {
  TCase c;
  const double r = d.Real(0.0, 1.0);
  c.kind = r < 0.20    ? skSine
           : r < 0.45  ? skMeander
           : r < 0.65  ? skSweep
           : r < 0.75  ? skLogSweep
           : r < 0.83  ? skTriangle
           : r < 0.91  ? skSawtooth
           : r < 0.94  ? skTwinSmpte
           : r < 0.97  ? skTwinCcif
           : r < 0.98  ? skNoiseUniform
           : r < 0.99  ? skNoiseGauss
           : r < 0.995 ? skNoisePink
                       : skNoiseBrown;
  c.f_out = DrawOutputFrequency(d);
  // Half of the square waves where they take more than one harmonic.
  if (c.kind == skMeander && d.Chance(0.5)) c.f_out = d.Int(0, 780000) / 100.0;
  c.frequency = static_cast<int32_t>(std::nearbyint(c.f_out));
  if (d.Chance(0.05)) c.frequency = static_cast<int32_t>(d.Int(0, 22100));  // band from elsewhere
  // The harmonic sums' plain path takes every harmonic below 24 kHz for every
  // sample: below 100 Hz a case would take minutes.
  if ((c.kind == skTriangle || c.kind == skSawtooth) && std::abs(c.frequency) < 100) {
    c.frequency = static_cast<int32_t>(d.Int(100, 22100)) * (d.Chance(0.05) ? -1 : 1);
  }
  c.amplitude = DrawAmplitude(d);
  c.start = DrawStart(d);
  static const int32_t sweepEnds[] = {0, 1, 20, 800, 1000, 20000, 22000};
  c.fn = d.Chance(0.3) ? d.Pick(sweepEnds) : static_cast<int32_t>(d.Int(0, 22000));
  c.fw = d.Chance(0.3) ? d.Pick(sweepEnds) : static_cast<int32_t>(d.Int(0, 22000));
  c.period = d.Chance(0.8) ? static_cast<double>(d.Int(1, 50)) : d.Real(1.0, 50.0);
  c.seed = d.Bits();
  static const double otherRates[] = {8000.0, 44100.0, 96000.0, 192000.0};
  if (d.Chance(0.3)) c.rate = d.Pick(otherRates);
  return c;
}

TResult Make(const TCase& c, bool fast) {
  Sample_Rate = c.rate;
  Sig_On = true;
  F_Out = c.f_out;
  Swip_Fn = c.fn;
  Swip_Fw = c.fw;
  Swip_T = c.period;
  Swip_Pos = 10;
  Noise_Max = 0.0;
  Noise_Min = 0.0;
  RandomizeNoise(c.seed);
  SetFastSynthesis(fast);
  TRunningTime time;
  time.Store(c.start);
  TChannelMemory memory;
  TResult r;
  r.samples.resize(static_cast<size_t>(kBlocksPerCase) * kBlock);
  for (int b = 0; b < kBlocksPerCase; ++b) {
    r.starts.push_back(time.Load());
    GenerateBlock(r.samples.data() + static_cast<size_t>(b) * kBlock, c.kind, c.frequency,
                  c.amplitude, kBufferValues, time, memory);
    r.times.push_back(time.Load());
    r.sweep_positions.push_back(Swip_Pos.load());
  }
  r.noise_max = Noise_Max.load();
  r.noise_min = Noise_Min.load();
  return r;
}

void Describe(const TCase& c) {
  std::printf(
      "  case: kind %d frequency %d amplitude %d F_Out %.17g start %.17g sweep %d..%d "
      "period %.17g seed %llu rate %.0f\n",
      c.kind, c.frequency, c.amplitude, c.f_out, c.start, c.fn, c.fw, c.period,
      static_cast<unsigned long long>(c.seed), c.rate);
}

// FastSinExt against sinl on arguments the case's blocks use.
void Probe(const TCase& c, TDraw& d, TTotals& totals) {
  const double omega = static_cast<double>(6.283185307179586477L * c.frequency);
  for (int i = 0; i < kProbesPerCase; ++i) {
    const int32_t k = static_cast<int32_t>(d.Int(0, kBlocksPerCase * kBlock - 1));
    const double t = static_cast<double>(static_cast<long double>(c.start) +
                                         static_cast<long double>(k) / kRate);
    const long double harmonic = static_cast<long double>(d.Pick({1, 3, 5, 7}));
    const long double x = harmonic * omega * static_cast<long double>(t);
    double s = 0.0;
    if (!FastSinExt(x, s)) continue;
    const long double e = fabsl(static_cast<long double>(s) - sinl(x));
    if (e > totals.worst_sine_error) totals.worst_sine_error = e;
    ++totals.probes;
  }
}

// The fast block loops themselves, fed what GenerateBlock read for each
// block of the plain run.
std::vector<int16_t> MakeDirect(const TCase& c, const TResult& plain) {
  std::vector<int16_t> out(plain.samples.size());
  for (int b = 0; b < kBlocksPerCase; ++b) {
    int16_t* block = out.data() + static_cast<size_t>(b) * kBlock;
    const long double t0 = plain.starts[static_cast<size_t>(b)];
    if (c.kind == skSine) {
      FastSineBlock(block, kBlock, c.frequency, c.amplitude, t0, kRate);
    } else if (c.kind == skMeander) {
      FastMeanderBlock(block, kBlock, c.frequency, c.amplitude, t0, kRate, c.f_out);
    } else {
      FastSweepBlock(block, kBlock, c.amplitude, t0, kRate, c.fn, c.fw, c.period);
    }
  }
  return out;
}

void Compare(const TCase& c, TTotals& totals) {
  const bool synthesized =
      c.kind == skSine || c.kind == skMeander || c.kind == skSweep || IsExactKind(c.kind);
  const TResult plain = Make(c, false);
  const TFastCounts before = FastCounts();
  TResult fast = Make(c, true);
  const TFastCounts after = FastCounts();
  if (synthesized && after.samples - before.samples != plain.samples.size()) {
    // Not wired in (yet): compare with the fast loops called directly.
    if (!totals.unwired) {
      std::printf(
          "note: GenerateBlock ignores SetFastSynthesis; comparing the fast block loops "
          "directly\n");
      totals.unwired = true;
    }
    const TFastCounts direct = FastCounts();
    fast.samples = MakeDirect(c, plain);
    totals.recomputed += FastCounts().recomputed - direct.recomputed;
  } else {
    totals.recomputed += after.recomputed - before.recomputed;
  }
  bool same = plain.times == fast.times && plain.sweep_positions == fast.sweep_positions &&
              plain.noise_max == fast.noise_max && plain.noise_min == fast.noise_min;
  size_t bad = 0;
  for (size_t k = 0; k < plain.samples.size(); ++k) {
    if (plain.samples[k] != fast.samples[k]) {
      if (bad++ == 0) {
        std::printf("MISMATCH at sample %zu: plain %d, fast %d\n", k, plain.samples[k],
                    fast.samples[k]);
      }
    }
  }
  if (bad != 0 || !same) {
    if (bad == 0) std::printf("MISMATCH in running time, Swip_Pos or noise statistics\n");
    Describe(c);
    std::fflush(stdout);
  }
  totals.mismatches += bad + (same ? 0 : 1);
  totals.samples += plain.samples.size();
  if (synthesized) totals.sine_samples += plain.samples.size();
  totals.by_kind[c.kind] += plain.samples.size();
  if (c.kind == skMeander) totals.square_by_band[BandRow(c.f_out)] += plain.samples.size();
  if (c.start >= 86400.0) totals.after_a_day += plain.samples.size();
  if (c.start >= kYear) totals.after_a_year += plain.samples.size();
  ++totals.cases;
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Report(const TTotals& t, double elapsed, const char* what) {
  std::string kinds;
  for (const auto& [kind, samples] : t.by_kind) {
    kinds += (kinds.empty() ? "" : " ") + std::string(lfgen::KindOfCode(kind)->name) + " " +
             std::to_string(samples);
  }
  std::printf(
      "%s %.0f s: cases %llu samples %llu (%s) "
      "mismatches %llu recomputed %llu (%.3g of synthesized) sine probes %llu worst "
      "error %.3g = %.2f * 2^-53 (bound %.2f * 2^-53)%s\n",
      what, elapsed, static_cast<unsigned long long>(t.cases),
      static_cast<unsigned long long>(t.samples), kinds.c_str(),
      static_cast<unsigned long long>(t.mismatches), static_cast<unsigned long long>(t.recomputed),
      t.sine_samples ? static_cast<double>(t.recomputed) / static_cast<double>(t.sine_samples)
                     : 0.0,
      static_cast<unsigned long long>(t.probes), static_cast<double>(t.worst_sine_error),
      static_cast<double>(t.worst_sine_error * 0x1p53L), kFastSineError * 0x1p53,
      t.unwired ? " [fast loops called directly]" : "");
  std::printf("  square samples by band row:");
  for (uint64_t n : t.square_by_band) std::printf(" %llu", static_cast<unsigned long long>(n));
  std::printf("; samples from a day on %llu, from a year on %llu\n",
              static_cast<unsigned long long>(t.after_a_day),
              static_cast<unsigned long long>(t.after_a_year));
  std::fflush(stdout);
}

[[noreturn]] void Usage(int status) {
  std::fprintf(status ? stderr : stdout,
               "Usage: lfgen-verify-fast [--seconds S] [--samples N] [--seed N] [--every S]\n"
               "Compares the fast synthesis with the plain one on random cases until S seconds\n"
               "(default 60) have passed or N samples (default: no limit) have been compared.\n");
  std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60.0;
  double every = 60.0;
  uint64_t sampleLimit = UINT64_MAX;
  uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") Usage(0);
    if (i + 1 >= argc) Usage(2);
    const char* value = argv[++i];
    char* end = nullptr;
    if (arg == "--seconds") {
      seconds = std::strtod(value, &end);
    } else if (arg == "--every") {
      every = std::strtod(value, &end);
    } else if (arg == "--samples") {
      sampleLimit = std::strtoull(value, &end, 10);
    } else if (arg == "--seed") {
      seed = std::strtoull(value, &end, 10);
    } else {
      Usage(2);
    }
    if (end == value || *end != '\0') Usage(2);
  }
  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);

  ResetGeneratorState();
  ResetFastCounts();
  TDraw draw(seed);
  TTotals totals;
  const double begin = Now();
  double nextReport = begin + every;
  while (!stopRequested && totals.samples < sampleLimit && Now() - begin < seconds) {
    const TCase c = DrawCase(draw);
    Compare(c, totals);
    if (c.kind == skSine || c.kind == skMeander || c.kind == skSweep) Probe(c, draw, totals);
    if (Now() >= nextReport) {
      Report(totals, Now() - begin, "after");
      nextReport += every;
    }
  }
  SetFastSynthesis(true);
  Report(totals, Now() - begin, "done");
  return totals.mismatches == 0 ? 0 : 1;
}
