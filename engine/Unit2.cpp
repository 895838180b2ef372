// SPDX-License-Identifier: GPL-3.0-or-later
// The block dispatch: the plain loops (PlainSynth.h) or the fast ones
// (FastSynth.h) for the periodic kinds, the noise kinds here.
#include "Unit2.h"

#include <atomic>
#include <cmath>

#include "ExactKinds.h"
#include "FastSynth.h"
#include "PlainSynth.h"
#include "ShapedNoise.h"
#include "SynthCommon.h"

namespace {

using namespace lfgen::synth;

constexpr long double kUniformScale = 0.3L;

std::atomic<TBlockHook> blockHook{nullptr};
std::atomic<bool> fastOn{true};

void Silence(int16_t* output, int32_t count) noexcept {
  for (int32_t k = 0; k < count; ++k) output[k] = 0;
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

}  // namespace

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

void SetFastSynthesis(bool on) noexcept {
  fastOn.store(on);
}

bool FastSynthesis() noexcept {
  return fastOn.load(std::memory_order_relaxed);
}

void SetBlockHook(TBlockHook hook) noexcept {
  blockHook.store(hook);
}

void GenerateBlock(int16_t* output, int32_t kind, int32_t frequency, int32_t amplitude, int32_t n,
                   TRunningTime& time) {
  TChannelMemory memory;
  GenerateBlock(output, kind, frequency, amplitude, n, time, memory);
}

void GenerateBlock(int16_t* output, int32_t kind, int32_t frequency, int32_t amplitude, int32_t n,
                   TRunningTime& time, TChannelMemory& memory) {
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
  const bool renewed = memory.Begin(effective);
  // The fast loops give the same samples; the plain ones stay the reference.
  const bool fast = FastSynthesis();
  switch (effective) {
    case skSine:
      if (fast) {
        FastSineBlock(output, count, frequency, amplitude, t0, rate);
      } else {
        PlainSineBlock(output, count, frequency, amplitude, t0, rate);
      }
      break;
    case skMeander:
      if (fast) {
        FastMeanderBlock(output, count, frequency, amplitude, t0, rate, fOut);
      } else {
        PlainMeanderBlock(output, count, frequency, amplitude, t0, rate, fOut);
      }
      break;
    case skNoiseUniform:
      UniformNoise(output, count, amplitude);
      break;
    case skNoiseGauss:
      GaussNoise(output, count, amplitude);
      break;
    case skNoisePink:
    case skNoiseBrown:
      if (const TNoiseFilter* filter = NoiseFilterOf(effective, rate)) {
        ShapedNoiseBlock(output, count, amplitude, *filter, memory, renewed);
      } else {
        Silence(output, count);
      }
      break;
    case skSweep:
      if (fast) {
        FastSweepBlock(output, count, amplitude, t0, rate, fn, fw, period);
      } else {
        PlainSweepBlock(output, count, amplitude, t0, rate, fn, fw, period);
      }
      break;
    case skLogSweep:
    case skTriangle:
    case skSawtooth:
    case skTwinSmpte:
    case skTwinCcif: {
      const TExactBlock block{.kind = effective,
                              .frequency = frequency,
                              .amplitude = amplitude,
                              .t0 = t0,
                              .rate = rate,
                              .fn = fn,
                              .fw = fw,
                              .period = period};
      ExactKindBlock(output, count, block, memory, fast);
      break;
    }
    default:
      Silence(output, count);
      break;
  }

  // Silence and unknown codes restart the time, as the noises do.
  const lfgen::TKindInfo* info = lfgen::KindOfCode(effective);
  const bool keepsTime = info != nullptr && info->keepsTime;
  const double next = keepsTime ? SampleTime(t0, count, rate) : 0.0;
  if (effective == skSweep || effective == skLogSweep) {
    Swip_Pos.store(static_cast<int32_t>(RoundToEven(Frac(next / period) * 100.0L)));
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

void SynthesizeStereoBlock(int16_t* stereo, int16_t* const block[2], TChannelMemory memory[2]) {
  for (int c = 0; c < 2; ++c) {
    memory[c].Follow(Ch_Renew[c].load());
    GenerateBlock(block[c], Ch_Kind[c].load(), Ch_Freq[c].load(), Ch_Ampl[c].load(),
                  kValuesPerBlock, Ch_Time[c], memory[c]);
  }
  InterleaveStereo(stereo, block[0], block[1], kValuesPerBlock);
}
