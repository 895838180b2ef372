// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExactKinds.h"

#include <cmath>

#include "FastSine.h"
#include "FastSynth.h"
#include "SynthCommon.h"

namespace {

using namespace lfgen::synth;

constexpr double kUnit = 0x1p-53;  // a double's unit roundoff

// Samples per run of the fast loops.
constexpr int32_t kRun = 256;

// ---- Logarithmic sweep ------------------------------------------------------
//
// p = frac(t / P) (here the exact remainder of t by P, divided by P), L =
// ln(f2 / f1), phase = 2 pi f1 P / L (e^(p L) - 1), x = A sin(phase); for f1
// = f2 the limit 2 pi f1 p P.

struct TLogSweep {
  long double f1, f2, period, l, c;
  bool flat;  // f1 = f2
  TLogSweep(int32_t fn, int32_t fw, long double p)
      : f1(LogSweepFrequency(fn)),
        f2(LogSweepFrequency(fw)),
        period(p),
        l(0),
        c(0),
        flat(f1 == f2) {
    if (!flat) {
      l = std::log(f2 / f1);
      c = kTwoPi * f1 * period / l;
    }
  }
  // The phase at time t, in extended precision throughout.
  long double Phase(double t) const noexcept {
    const long double r = std::fmod(static_cast<long double>(t), period);
    if (flat) return kTwoPi * f1 * r;
    return c * std::expm1(r / period * l);
  }
};

uint64_t LogSweepBlock(int16_t* output, int32_t count, const TExactBlock& b, bool fast) {
  const TLogSweep sweep(b.fn, b.fw, b.period);
  const long double a = b.amplitude;
  const double ad = b.amplitude;
  uint64_t recomputed = 0;
  double times[kRun];
  long double phases[kRun];
  double sines[kRun];
  bool taken[kRun];
  for (int32_t base = 0; base < count; base += kRun) {
    const int32_t n = count - base < kRun ? count - base : kRun;
    for (int32_t i = 0; i < n; ++i) times[i] = SampleTime(b.t0, base + i, b.rate);
    double within = -1.0;
    if (fast) {
      // The fast phases: the remainder carried on by the exact time steps,
      // e^(p L) by its steps' small exponentials (Taylor to the fifth power:
      // the sixth is below 2^-90 for steps of L / (R P) <= 2.2e-4), anchored
      // afresh at the run's start and at every new period. Each step adds at
      // most 4 + |L| units of the extended precision (2^-63) to the
      // exponential's relative error (its product and series, and the
      // remainder's rounding times L), the anchor 2 units; the phase's own
      // roundings and the exact path's 8.
      long double r = std::fmod(static_cast<long double>(times[0]), sweep.period);
      long double g = sweep.flat ? 0.0L : std::exp(r / sweep.period * sweep.l);
      int32_t steps = 0, mostSteps = 0;
      long double largest = 0.0L;
      for (int32_t i = 0; i < n; ++i) {
        if (i > 0) {
          const long double d = static_cast<long double>(times[i]) - times[i - 1];
          r += d;
          if (r >= sweep.period) {
            r = std::fmod(static_cast<long double>(times[i]), sweep.period);
            if (!sweep.flat) g = std::exp(r / sweep.period * sweep.l);
            steps = 0;
          } else if (!sweep.flat) {
            const long double y = d / sweep.period * sweep.l;
            g *= 1.0L + y * (1.0L + y * (0.5L + y * (1.0L / 6 + y * (1.0L / 24 + y / 120))));
            ++steps;
          }
        }
        if (steps > mostSteps) mostSteps = steps;
        phases[i] = sweep.flat ? kTwoPi * sweep.f1 * r : sweep.c * (g - 1.0L);
        const long double size =
            sweep.flat ? std::fabs(phases[i]) : std::fabs(sweep.c) * (g + 1.0L);
        if (size > largest) largest = size;
        taken[i] = FastSinExt(phases[i], sines[i]);
      }
      const long double phaseError =
          largest * (static_cast<long double>(mostSteps) * (4 + std::fabs(sweep.l)) + 10) *
          0x1p-63L;
      const double bound =
          std::fabs(ad) * (kFastSineError + 2 * kUnit + static_cast<double>(phaseError));
      within = 0.5 - 2 * bound;
    }
    for (int32_t i = 0; i < n; ++i) {
      int16_t& out = output[base + i];
      if (within > 0.0) {
        if (taken[i] && Decided(ad * sines[i], within, out)) continue;
        ++recomputed;
      }
      out = ToSample(a * sinl(sweep.Phase(times[i])));
    }
  }
  return recomputed;
}

}  // namespace

bool IsExactKind(TSignalKind kind) noexcept {
  return kind == skLogSweep;
}

int32_t LogSweepFrequency(int32_t hz) noexcept {
  return hz > 0 ? hz : 1;
}

void ExactKindBlock(int16_t* output, int32_t count, const TExactBlock& block,
                    TChannelMemory& /*memory*/, bool fast) {
  uint64_t recomputed = 0;
  switch (block.kind) {
    case skLogSweep:
      recomputed = LogSweepBlock(output, count, block, fast);
      break;
    default:
      for (int32_t k = 0; k < count; ++k) output[k] = 0;
      return;
  }
  if (fast) CountFast(count, recomputed);
}

std::vector<float> LogSweepInverseFilter(int32_t fn, int32_t fw, double period, double rate) {
  const TLogSweep sweep(fn, fw, period);
  const auto length = static_cast<size_t>(std::nearbyint(period * rate));
  std::vector<long double> weighted(length);
  long double energy = 0.0L;
  for (size_t m = 0; m < length; ++m) {
    const double t = SampleTime(0.0L, static_cast<int32_t>(m), rate);
    const long double x = sinl(sweep.Phase(t));
    // The instantaneous frequency over f1: e^(p L).
    const long double r = std::fmod(static_cast<long double>(t), sweep.period);
    const long double weight = sweep.flat ? 1.0L : std::exp(r / sweep.period * sweep.l);
    weighted[m] = x * weight;
    energy += x * x * weight;
  }
  std::vector<float> inverse(length);
  for (size_t m = 0; m < length; ++m) {
    inverse[length - 1 - m] = static_cast<float>(weighted[m] / energy);
  }
  return inverse;
}
