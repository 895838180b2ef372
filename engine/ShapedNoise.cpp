// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ShapedNoise_p.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "engine/Noise.h"
#include "engine/SampleFormat.h"
#include "engine/SynthCommon_p.h"
#include "engine/Unit2.h"
#include "engine/_2Gl.h"

namespace lfgen {

namespace {

// The designs at 48000 samples per second: poles and zeros of
//   H(z) = prod (1 - zero z^-1) / prod (1 - pole z^-1),
// each within 0.08 dB (pink, 8 Hz to 22.4 kHz) and 0.1 dB (brown, 40 Hz to
// 22.4 kHz) of its slope. Brown's zero at 1 and its poles at 2 Hz and 4 Hz
// keep it free of drift; its pole and zero between 0 and -1 undo a plain
// integrator's rise towards half the sample rate (2.6 dB at 20 kHz).
constexpr double kRate48k = 48000.0;
constexpr double kPinkPoles[] = {0.9989048970570121, 0.9919664348523693, 0.9510249995245788,
                                 0.7308365800315971, 0.014542542610738325};
constexpr double kPinkZeros[] = {0.9968365148991499, 0.9800476800147868, 0.882357445203767,
                                 0.44322520922226166, -0.20252477975382766};
constexpr double kBrownPoles[] = {0.9997382348786703, 0.9994765382783192, -0.20439296406508212};
constexpr double kBrownZeros[] = {1.0, -0.38037735704927594};

// At every other rate the designs are derived from analogue prototypes. A
// section 1 - q z^-1 with q = e^(-a) has the magnitude sqrt(q) |alpha + i w|
// with alpha = 2 sinh(a / 2) and w = 2 sin(omega / 2): a filter of real poles
// and zeros is exactly an analogue one in the frequency w. Pink: poles at
// alpha_k = a0 4^k and zeros at a0 4^(k + 1/2) (a0 the frequency of 2 Hz),
// up to alpha 20, follow 1 / w within 0.03 dB from 8 Hz on; brown: a zero at
// 1 (w^2) and poles at 2 Hz and 4 Hz follow 1 / w^2 from 40 Hz on. What is
// left, the ratio of w to omega itself, is the same at every rate in terms
// of omega, and two fixed poles and zeros take it out to 0.467 of the rate
// (scripts/design-noise-filters.py --correction): within 0.04 dB of each
// slope from 8 Hz (pink) and 40 Hz (brown) to 22.4 kHz or 0.467 of the rate.
constexpr long double kPinkStartHz = 2.0L;
constexpr long double kPinkRatio = 4.0L;
constexpr long double kPinkTopAlpha = 20.0L;
constexpr long double kBrownPolesHz[] = {2.0L, 4.0L};
constexpr double kPinkCorrectionPoles[] = {-0.11786119402198397, -0.6205282988036699};
constexpr double kPinkCorrectionZeros[] = {-0.18535539453966698, -0.6417024597273208};
constexpr double kBrownCorrectionPoles[] = {-0.08680450794918382, -0.6150546024734699};
constexpr double kBrownCorrectionZeros[] = {-0.22315624577895388, -0.656081188204677};

// The pole or zero q in (0, 1) whose section has alpha: q = s^2 with
// s = (sqrt(alpha^2 + 4) - alpha) / 2 (e^(-a) for alpha = 2 sinh(a / 2)).
double RootOfAlpha(long double alpha) noexcept {
  const long double s = (std::sqrt(alpha * alpha + 4.0L) - alpha) / 2.0L;
  return static_cast<double>(s * s);
}

// A design derived for one rate, with the storage its spans show.
struct TDerivedDesign {
  std::vector<double> poles, zeros;
  TNoiseDesign design;
};

TDerivedDesign Derive(TSignalKind kind, double rate) {
  TDerivedDesign d;
  if (kind == skNoisePink) {
    const long double a0 = 2.0L * std::sinh(lfgen::synth::kTwoPi / 2.0L * kPinkStartHz / rate);
    for (long double a = a0; a <= kPinkTopAlpha; a *= kPinkRatio) {
      d.poles.push_back(RootOfAlpha(a));
      d.zeros.push_back(RootOfAlpha(a * 2.0L));  // sqrt(kPinkRatio)
    }
    d.poles.insert(d.poles.end(), std::begin(kPinkCorrectionPoles), std::end(kPinkCorrectionPoles));
    d.zeros.insert(d.zeros.end(), std::begin(kPinkCorrectionZeros), std::end(kPinkCorrectionZeros));
  } else {
    for (long double hz : kBrownPolesHz) {
      d.poles.push_back(RootOfAlpha(2.0L * std::sinh(lfgen::synth::kTwoPi / 2.0L * hz / rate)));
    }
    d.zeros.push_back(1.0);
    d.poles.insert(d.poles.end(), std::begin(kBrownCorrectionPoles),
                   std::end(kBrownCorrectionPoles));
    d.zeros.insert(d.zeros.end(), std::begin(kBrownCorrectionZeros),
                   std::end(kBrownCorrectionZeros));
  }
  d.design = {d.poles, d.zeros};
  return d;
}

// The partial fractions of a design, scaled to variance 1, and the factor of
// its sections' stationary covariance. Worked out in extended precision once.
TNoiseFilter Compile(const TNoiseDesign& design) {
  const std::span<const double> poles = design.poles, zeros = design.zeros;
  const int n = static_cast<int>(poles.size());
  TNoiseFilter f;
  f.sections = n;
  long double residue[kMaxNoiseSections];
  for (int i = 0; i < n; ++i) {
    const long double p = poles[i];
    long double r = 1.0L;
    for (double z : zeros) r *= 1.0L - z / p;
    for (int m = 0; m < n; ++m) {
      if (m != i) r /= 1.0L - poles[m] / p;
    }
    residue[i] = r;
  }
  // The direct term: what is left of H as z^-1 grows, with as many zeros as
  // poles; none with fewer.
  long double direct = 0.0L;
  if (zeros.size() == poles.size()) {
    direct = 1.0L;
    for (int i = 0; i < n; ++i) direct *= static_cast<long double>(zeros[i]) / poles[i];
  }
  // Variance of the output for unit draws: h[0] = d + sum r, h[k] = sum r p^k.
  long double h0 = direct;
  for (int i = 0; i < n; ++i) h0 += residue[i];
  long double variance = h0 * h0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const long double pp = static_cast<long double>(poles[i]) * poles[j];
      variance += residue[i] * residue[j] * pp / (1.0L - pp);
    }
  }
  const long double scale = 1.0L / std::sqrt(variance);
  f.direct = static_cast<double>(direct * scale);
  for (int i = 0; i < n; ++i) {
    f.pole[i] = poles[i];
    f.residue[i] = static_cast<double>(residue[i] * scale);
  }
  // Cholesky factor of C[i][j] = 1 / (1 - p_i p_j).
  long double l[kMaxNoiseSections][kMaxNoiseSections] = {};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      long double c = 1.0L / (1.0L - static_cast<long double>(poles[i]) * poles[j]);
      for (int m = 0; m < j; ++m) c -= l[i][m] * l[j][m];
      // (Poles near 1 make the matrix nearly singular: a pivot that rounding
      // took below 0 counts as 0, and its column with it.)
      if (i == j) {
        l[i][j] = std::sqrt(std::max(c, 0.0L));
      } else {
        l[i][j] = l[j][j] > 0.0L ? c / l[j][j] : 0.0L;
      }
      f.start[i][j] = static_cast<double>(l[i][j]);
    }
  }
  return f;
}

// The sections for `kSections` known at compile time, so that they stay in
// registers; a run of draws at a time.
template <int kSections>
void Run(const TNoiseFilter& f, double* s, const double* w, double* y, int32_t count) {
  constexpr int n = kSections;
  std::array<double, n> state, pole, residue;
  for (int i = 0; i < n; ++i) {
    state[i] = s[i];
    pole[i] = f.pole[i];
    residue[i] = f.residue[i];
  }
  for (int32_t k = 0; k < count; ++k) {
    double out = f.direct * w[k];
    for (int i = 0; i < n; ++i) {
      state[i] = pole[i] * state[i] + w[k];
      out += residue[i] * state[i];
    }
    y[k] = out;
  }
  for (int i = 0; i < n; ++i) s[i] = state[i];
}

// Run for every number of sections, chosen by the design's.
template <int... kSections>
constexpr auto MakeRuns(std::integer_sequence<int, kSections...>) {
  return std::array{&Run<kSections>...};
}
constexpr auto kRuns = MakeRuns(std::make_integer_sequence<int, kMaxNoiseSections + 1>{});

}  // namespace

namespace {

bool Shaped(TSignalKind kind) noexcept {
  return kind == skNoisePink || kind == skNoiseBrown;
}

// The designs and filters of the rates other than 48000 Hz, made on first
// use and kept (a render uses one rate). The 48000 Hz ones are constants, so
// the output thread never takes the lock.
struct TDerived {
  TDerivedDesign design;
  TNoiseFilter filter;
};
std::mutex derivedLock;
std::map<std::pair<TSignalKind, double>, std::unique_ptr<TDerived>> derived;

const TDerived* DerivedOf(TSignalKind kind, double rate) {
  if (!Shaped(kind) || !(rate > 0.0)) return nullptr;
  const std::lock_guard<std::mutex> lock(derivedLock);
  std::unique_ptr<TDerived>& entry = derived[{kind, rate}];
  if (!entry) {
    entry = std::make_unique<TDerived>();
    entry->design = Derive(kind, rate);
    entry->design.design = {entry->design.poles, entry->design.zeros};
    entry->filter = Compile(entry->design.design);
  }
  return entry.get();
}

}  // namespace

const TNoiseDesign* NoiseDesignOf(TSignalKind kind, double rate) noexcept {
  static const TNoiseDesign pink{kPinkPoles, kPinkZeros};
  static const TNoiseDesign brown{kBrownPoles, kBrownZeros};
  if (rate == kRate48k) {
    if (kind == skNoisePink) return &pink;
    if (kind == skNoiseBrown) return &brown;
    return nullptr;
  }
  const TDerived* d = DerivedOf(kind, rate);
  return d != nullptr ? &d->design.design : nullptr;
}

const TNoiseFilter* NoiseFilterOf(TSignalKind kind, double rate) noexcept {
  static const TNoiseFilter pink = Compile(*NoiseDesignOf(skNoisePink, kRate48k));
  static const TNoiseFilter brown = Compile(*NoiseDesignOf(skNoiseBrown, kRate48k));
  if (rate == kRate48k) {
    if (kind == skNoisePink) return &pink;
    if (kind == skNoiseBrown) return &brown;
    return nullptr;
  }
  const TDerived* d = DerivedOf(kind, rate);
  return d != nullptr ? &d->filter : nullptr;
}

template <class Q>
void ShapedNoiseLoop(const Q& q, int32_t count, long double amplitude, const TNoiseFilter& filter,
                     TChannelMemory& memory, bool fresh) {
  static_assert(kMaxNoiseSections <= std::tuple_size_v<decltype(memory.state)>);
  double* const state = memory.state.data();
  const int n = filter.sections;
  if (fresh) {
    memory.normals.Seed();
    double g[kMaxNoiseSections];
    memory.normals.Fill(g, n);
    for (int i = 0; i < n; ++i) {
      state[i] = 0.0;
      for (int j = 0; j <= i; ++j) state[i] += filter.start[i][j] * g[j];
    }
  }
  const double sigma = static_cast<double>(GaussSigma(amplitude));
  // Only this thread writes the extremes: keep them locally for the block.
  const double max0 = Noise_Max.load();
  const double min0 = Noise_Min.load();
  double noiseMax = max0;
  double noiseMin = min0;
  constexpr int32_t kRun = 256;
  double w[kRun], y[kRun];
  for (int32_t base = 0; base < count; base += kRun) {
    const int32_t m = count - base < kRun ? count - base : kRun;
    memory.normals.Fill(w, m);
    kRuns[n](filter, state, w, y, m);
    for (int32_t k = 0; k < m; ++k) {
      // As the Gaussian noise, each value a double.
      q.Double(base + k, ClipGauss(sigma * y[k], noiseMax, noiseMin));
    }
  }
  if (noiseMax != max0) Noise_Max.store(noiseMax);
  if (noiseMin != min0) Noise_Min.store(noiseMin);
}

#define LFGEN_SHAPED_LOOP(Q)                                                            \
  template void ShapedNoiseLoop<Q>(const Q&, int32_t, long double, const TNoiseFilter&, \
                                   TChannelMemory&, bool);
LFGEN_FOR_EACH_QUANTIZER(LFGEN_SHAPED_LOOP)

void ShapedNoiseBlock(int16_t* output, int32_t count, int32_t amplitude, const TNoiseFilter& filter,
                      TChannelMemory& memory, bool fresh) {
  ShapedNoiseLoop(lfgen::synth::TQuantize16{output}, count, amplitude, filter, memory, fresh);
}

}  // namespace lfgen
