// SPDX-License-Identifier: GPL-3.0-or-later
// Every sample is computed from its own time t_k = T0 + k / R: no phase
// accumulator, no waveform table. Intermediates are long double (x87 80-bit);
// the values that are kept as doubles (t_k, omega, the square wave's partial
// sums and blend, the sweep's Fm, omega_m and x) are rounded to double where
// they are formed. Samples are rounded to nearest, ties to even (lrint under
// the default rounding mode).
#include "Unit2.h"

#include <atomic>
#include <cmath>

#include "FastSynth.h"
#include "SynthCommon.h"

namespace {

using namespace lfgen::synth;

constexpr long double kUniformScale = 0.3L;

std::atomic<TBlockHook> blockHook{nullptr};

void Silence(int16_t* output, int32_t count) noexcept {
  for (int32_t k = 0; k < count; ++k) output[k] = 0;
}

void Sine(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude, long double t0,
          long double rate) noexcept {
  const double omega = static_cast<double>(kTwoPi * static_cast<long double>(frequency));
  const long double a = amplitude;
  for (int32_t k = 0; k < count; ++k) {
    const double t = SampleTime(t0, k, rate);
    output[k] = ToSample(a * SineExt(static_cast<long double>(omega) * t));
  }
}

void Meander(int16_t* output, int32_t count, int32_t frequency, int32_t amplitude, long double t0,
             long double rate, double fOut) noexcept {
  const double omega = static_cast<double>(kTwoPi * static_cast<long double>(frequency));
  const long double w1 = omega;
  const long double w3 = 3.0L * w1;
  const long double w5 = 5.0L * w1;
  const long double w7 = 7.0L * w1;
  const long double a = amplitude;
  const TBandMix mix = MixFor(fOut);
  for (int32_t k = 0; k < count; ++k) {
    output[k] = PlainMeanderSample(SampleTime(t0, k, rate), w1, w3, w5, w7, a, mix);
  }
}

void UniformNoise(int16_t* output, int32_t count, int32_t amplitude) {
  const int64_t m = 2 * static_cast<int64_t>(amplitude);
  TNoiseDraws* const draws = NoiseDraws();
  for (int32_t k = 0; k < count; ++k) {
    const int64_t u = draws ? draws->U(m) : RandomU(m);
    output[k] = UniformNoiseSample(u - amplitude);
  }
}

void GaussNoise(int16_t* output, int32_t count, int32_t amplitude) {
  const double sigma = static_cast<double>(GaussSigma(amplitude));
  TNoiseDraws* const draws = NoiseDraws();
  // Only this thread writes the extremes: keep them locally for the block.
  const double max0 = Noise_Max.load();
  const double min0 = Noise_Min.load();
  double noiseMax = max0;
  double noiseMin = min0;
  for (int32_t k = 0; k < count; ++k) {
    const double g = draws ? draws->G(0.0, sigma) : RandomG(0.0, sigma);
    output[k] = GaussNoiseSample(g, noiseMax, noiseMin);
  }
  if (noiseMax != max0) Noise_Max.store(noiseMax);
  if (noiseMin != min0) Noise_Min.store(noiseMin);
}

void Sweep(int16_t* output, int32_t count, int32_t amplitude, long double t0, long double rate,
           int32_t fn, int32_t fw, long double period) noexcept {
  // The span is taken in 64 bits: Fw - Fn of two extreme 32-bit values does
  // not fit in 32.
  const long double span = static_cast<long double>(static_cast<int64_t>(fw) - fn);
  const long double start = fn;
  const long double a = amplitude;
  for (int32_t k = 0; k < count; ++k) {
    const double t = SampleTime(t0, k, rate);
    const long double p = Frac(static_cast<long double>(t) / period);
    const double fm = static_cast<double>(start + (p * 0.5L) * span);
    const double omegaM = static_cast<double>(kTwoPi * static_cast<long double>(fm));
    const long double phi = p * (static_cast<long double>(omegaM) * period);
    const double x = static_cast<double>(a * SineExt(phi));
    output[k] = ToSample(x);
  }
}

}  // namespace

long double SineExt(long double x) noexcept {
  return sinl(x);
}

int16_t UniformNoiseSample(int64_t r) noexcept {
  return ToSample(kUniformScale * static_cast<long double>(r));
}

long double GaussSigma(int32_t amplitude) noexcept {
  return static_cast<long double>(static_cast<int64_t>(amplitude) * 6000) / 32768.0L;
}

int16_t GaussNoiseSample(double g, double& noiseMax, double& noiseMin) noexcept {
  if (g > noiseMax) noiseMax = g;
  if (g < noiseMin) noiseMin = g;
  if (g > 32767) g = 32767.0;
  if (g < -32767) g = -32767.0;
  return ToSample(g);
}

void SetBlockHook(TBlockHook hook) noexcept {
  blockHook.store(hook);
}

void GenerateBlock(int16_t* output, int32_t kind, int32_t frequency, int32_t amplitude, int32_t n,
                   TRunningTime& time) {
  // Every shared value once, at the start of the block.
  const bool on = Sig_On.load();
  const long double rate = Sample_Rate.load();
  const double fOut = F_Out.load();
  const int32_t fn = Swip_Fn.load();
  const int32_t fw = Swip_Fw.load();
  const long double period = Swip_T.load();
  const double t0 = time.BeginBlock();

  const int32_t count = n > 0 ? n / 2 : 0;
  const int32_t effective = on ? kind : skSilence;
  // The fast loops give the same samples; the plain ones stay the reference.
  const bool fast = FastSynthesis();
  bool keepsTime = false;
  switch (effective) {
    case skSine:
      if (fast) {
        FastSineBlock(output, count, frequency, amplitude, t0, rate);
      } else {
        Sine(output, count, frequency, amplitude, t0, rate);
      }
      keepsTime = true;
      break;
    case skMeander:
      if (fast) {
        FastMeanderBlock(output, count, frequency, amplitude, t0, rate, fOut);
      } else {
        Meander(output, count, frequency, amplitude, t0, rate, fOut);
      }
      keepsTime = true;
      break;
    case skNoiseUniform:
      UniformNoise(output, count, amplitude);
      break;
    case skNoiseGauss:
      GaussNoise(output, count, amplitude);
      break;
    case skSweep:
      if (fast) {
        FastSweepBlock(output, count, amplitude, t0, rate, fn, fw, period);
      } else {
        Sweep(output, count, amplitude, t0, rate, fn, fw, period);
      }
      keepsTime = true;
      break;
    default:
      Silence(output, count);
      break;
  }

  const double next = keepsTime ? SampleTime(t0, count, rate) : 0.0;
  if (effective == skSweep) {
    Swip_Pos.store(static_cast<int32_t>(std::lrintl(Frac(next / period) * 100.0L)));
  }
  if (const TBlockHook hook = blockHook.load(std::memory_order_relaxed)) hook(effective);
  time.EndBlock(t0, next);
}

void InterleaveStereo(int16_t* dest, const int16_t* first, const int16_t* second, int32_t count) {
  const int32_t frames = count / 2;
  for (int32_t k = 0; k < frames; ++k) {
    dest[2 * k] = first[k];
    dest[2 * k + 1] = second[k];
  }
}
