// SPDX-License-Identifier: GPL-3.0-or-later
// The block dispatch: the plain loops (PlainSynth_p.h) or the fast ones
// (FastSynth.h) for the periodic kinds, the noise kinds here.
#include "engine/Unit2.h"

#include <atomic>
#include <cmath>
#include <type_traits>

#include "engine/ExactKinds.h"
#include "engine/FastSynth.h"
#include "engine/FrameSynth_p.h"
#include "engine/PlainSynth_p.h"
#include "engine/SampleFormat.h"
#include "engine/ShapedNoise_p.h"
#include "engine/SynthCommon_p.h"

using lfgen::Ch_Renew;
using lfgen::ClipGauss;
using lfgen::ExactKindLoop;
using lfgen::FastMeanderLoop;
using lfgen::FastSineLoop;
using lfgen::FastSweepLoop;
using lfgen::FastSynthesis;
using lfgen::FrameMeanderLoop;
using lfgen::FrameSineLoop;
using lfgen::FrameSweepLoop;
using lfgen::GaussNoiseSample;
using lfgen::GaussSigma;
using lfgen::kValuesPerBlock;
using lfgen::NoiseDraws;
using lfgen::NoiseFilterOf;
using lfgen::PlainMeanderLoop;
using lfgen::PlainSineLoop;
using lfgen::PlainSweepLoop;
using lfgen::RandomG;
using lfgen::RandomU;
using lfgen::SetBlockHook;
using lfgen::SetFastSynthesis;
using lfgen::ShapedNoiseLoop;
using lfgen::SynthesizeChannelBlocks;
using lfgen::SynthesizeStereoBlock;
using lfgen::TBlockHook;
using lfgen::TChannelMemory;
using lfgen::TExactBlock;
using lfgen::TFormatBlock;
using lfgen::TNoiseDraws;
using lfgen::TNoiseFilter;
using lfgen::TRunningTime;
using lfgen::UniformNoiseSample;

namespace {

using namespace lfgen::synth;

// Scale of the centred uniform draw; UniformNoise and UniformNoiseSample share it. With whole
// 1000, a draw of 2000 gives 0.3 × 1000 = 300.
constexpr long double kUniformScale = 0.3L;

std::atomic<TBlockHook> blockHook{nullptr};
// Starts true, so the fast loops run until SetFastSynthesis(false) is called.
std::atomic<bool> fastOn{true};

// The 16-bit quantisers: the formats whose stream at 48000 Hz is the
// generator's own.
template <class Q>
constexpr bool kIs16Bit = std::is_same_v<Q, TQuantize16> || std::is_same_v<Q, TQuantize16Dithered>;

// Writes an exact zero into each of the `count` samples through the quantiser.
template <class Q>
void Silence(const Q& q, int32_t count) noexcept {
  for (int32_t k = 0; k < count; ++k) q.Exact(k, 0.0L);
}

// The draws' range is twice the whole amplitude; a finer peak scales the
// value by its ratio to the whole one (1 when they are equal).
template <class Q>
void UniformNoise(const Q& q, int32_t count, const TAmplitude& amplitude) {
  const int32_t whole = amplitude.whole;
  // The draw range is twice the whole amplitude, formed in 64 bits: whole 32767 gives m = 65534.
  const int64_t m = 2 * static_cast<int64_t>(whole);
  // With whole 1000 and exact 1000.5 the ratio is 1.0005. A whole of 0 never divides.
  const bool finer = whole != 0 && amplitude.exact != whole;
  const long double ratio = finer ? amplitude.exact / whole : 1.0L;
  // Fetched once per block; when it is null, the draws come from RandomU.
  TNoiseDraws* const draws = NoiseDraws();
  for (int32_t k = 0; k < count; ++k) {
    const int64_t u = draws ? draws->U(m) : RandomU(m);
    const long double x = kUniformScale * static_cast<long double>(u - whole);
    q.Exact(k, finer ? x * ratio : x);
  }
}

template <class Q>
void GaussNoise(const Q& q, int32_t count, long double amplitude) {
  const double sigma = static_cast<double>(GaussSigma(amplitude));
  TNoiseDraws* const draws = NoiseDraws();
  // Only this thread writes the extremes: keep them locally for the block.
  const double max0 = Noise_Max.load();
  const double min0 = Noise_Min.load();
  double noiseMax = max0;
  double noiseMin = min0;
  for (int32_t k = 0; k < count; ++k) {
    const double g = draws ? draws->G(0.0, sigma) : RandomG(0.0, sigma);
    // The quantiser receives the value already clipped to ±32767.
    q.Double(k, ClipGauss(g, noiseMax, noiseMin));
  }
  if (noiseMax != max0) Noise_Max.store(noiseMax);
  if (noiseMin != min0) Noise_Min.store(noiseMin);
}

// One block of any kind into the quantiser; the frame of GenerateBlock.
template <class Q>
void Generate(const Q& q, int32_t kind, int32_t frequency, const TAmplitude& amplitude, int32_t n,
              TRunningTime& time, TChannelMemory& memory) {
  // Every shared value once, at the start of the block.
  const bool on = Sig_On.load();
  // Every shared setting is read once here, before any sample is made, so a change from the window
  // during the block takes effect only at the next block.
  const long double rate = Sample_Rate.load();
  const double fOut = F_Out.load();
  const int32_t fn = Swip_Fn.load();
  const int32_t fw = Swip_Fw.load();
  const long double period = Swip_T.load();
  // BeginBlock gives both the start time and the frame count; the same `begun` goes back to
  // EndBlock at the end of the block.
  const TRunningTime::TBegun begun = time.BeginBlock();
  const double t0 = begun.time;

  // `n` counts the values of a whole stereo buffer, and one channel fills half of them:
  // kValuesPerBlock 16384 gives 8192 samples. A zero or negative `n` gives none.
  const int32_t count = n > 0 ? n / 2 : 0;
  // With the signal off the block runs as silence, and memory.Begin sees silence too. `renewed`
  // goes only to the shaped noises, which use it to restart their filter state.
  const int32_t effective = on ? kind : skSilence;
  const bool renewed = memory.Begin(effective);
  const long double a = amplitude.exact;
  const lfgen::TKindInfo* info = lfgen::KindOfCode(effective);
  // The 16-bit stream at 48000 Hz of the window's kinds keeps the running
  // time as a double summed block by block; everything else counts frames
  // (a rate that is not a whole number, which nothing sets, keeps the double
  // for the window's kinds; the others take the nearest whole rate).
  const auto wholeRate =
      static_cast<uint64_t>(rate > 0.0L && rate < 1e9L ? std::nearbyint(rate) : 0.0L);
  // Frame counting needs a whole rate, and not the window's own stream. At 48000 Hz a 16-bit sine
  // keeps the double time, while at 44100 Hz it counts frames. A rate of 44100.5 rounds to 44100,
  // fails the equality and keeps the double time. A rate of 1e9 or more gives wholeRate 0, so it
  // is never framed.
  const bool framed =
      wholeRate > 0 && static_cast<long double>(wholeRate) == rate &&
      !(kIs16Bit<Q> && wholeRate == 48000 && info != nullptr && info->radio_item >= 0);
  // If the running time holds no frame count (the kFramesOfTime mark), the start frame is taken
  // from t0 at the whole rate.
  const uint64_t n0 = begun.frames != TRunningTime::kFramesOfTime
                          ? begun.frames
                          : FramesOfTime(t0, static_cast<int64_t>(wholeRate));
  // The period is computed for every block. PeriodFrames never returns less than 1, even when
  // wholeRate is 0.
  const uint64_t periodFrames = PeriodFrames(period, static_cast<int64_t>(wholeRate));
  // The fast loops give the same samples; the plain ones stay the reference.
  const bool fast = FastSynthesis();
  switch (effective) {
    case skSine:
      if (framed) {
        FrameSineLoop(q, count, frequency, a, n0, wholeRate, fast);
      } else if (fast) {
        FastSineLoop(q, count, frequency, a, t0, rate);
      } else {
        PlainSineLoop(q, count, frequency, a, t0, rate);
      }
      break;
    case skMeander:
      if (framed) {
        // The square wave also takes F_Out, which picks its band mix of partial sums.
        FrameMeanderLoop(q, count, frequency, a, n0, wholeRate, fOut, fast);
      } else if (fast) {
        FastMeanderLoop(q, count, frequency, a, t0, rate, fOut);
      } else {
        PlainMeanderLoop(q, count, frequency, a, t0, rate, fOut);
      }
      break;
    case skNoiseUniform:
      UniformNoise(q, count, amplitude);
      break;
    case skNoiseGauss:
      GaussNoise(q, count, a);
      break;
    case skNoisePink:
    case skNoiseBrown:
      // No filter for this kind at this rate means the block is silence.
      if (const TNoiseFilter* filter = NoiseFilterOf(effective, rate)) {
        ShapedNoiseLoop(q, count, a, *filter, memory, renewed);
      } else {
        Silence(q, count);
      }
      break;
    case skSweep:
      if (framed) {
        FrameSweepLoop(q, count, a, n0, wholeRate, fn, fw, periodFrames, fast);
      } else if (fast) {
        FastSweepLoop(q, count, a, t0, rate, fn, fw, period);
      } else {
        PlainSweepLoop(q, count, a, t0, rate, fn, fw, period);
      }
      break;
    case skLogSweep:
    case skTriangle:
    case skSawtooth:
    case skTwinSmpte:
    case skTwinCcif: {
      // These kinds always go to ExactKindLoop with the frame count and the whole rate, whether or
      // not `framed` holds.
      const TExactBlock block{.kind = effective,
                              .frequency = frequency,
                              .amplitude = a,
                              .frames = n0,
                              .rate = wholeRate,
                              .fn = fn,
                              .fw = fw,
                              .period = period};
      ExactKindLoop(q, count, block, memory, fast);
      break;
    }
    default:
      Silence(q, count);
      break;
  }

  // Silence and unknown codes restart the time, as the noises do.
  const bool keepsTime = info != nullptr && info->keeps_time;
  // Only kinds that keep time move on; others restart at 0. For example, t0 = 0, count 8192 and
  // rate 48000 give a next time of 8192/48000 ≈ 0.1707 s.
  const double next = keepsTime ? SampleTime(t0, count, rate) : 0.0;
  const uint64_t nextFrames = keepsTime ? n0 + static_cast<uint64_t>(count) : 0;
  if (effective == skSweep || effective == skLogSweep) {
    // Sweep progress in percent of the period. Framed: a 2 s period at 48000 Hz is 96000 frames,
    // so frame 48000 gives 50. Otherwise it is the fraction of next/period, rounded to even.
    Swip_Pos.store(framed ? PeriodPercent(nextFrames, periodFrames)
                          : static_cast<int32_t>(RoundToEven(Frac(next / period) * 100.0L)));
  }
  // The hook runs after the time was read and before EndBlock stores the new time.
  if (const TBlockHook hook = blockHook.load(std::memory_order_relaxed)) hook(effective);
  time.EndBlock(begun, next, nextFrames);
}

}  // namespace

namespace lfgen {

// Same scale and the same round-to-even as UniformNoise: r = 1000 gives 300.
int16_t UniformNoiseSample(int64_t r) noexcept {
  return ToSample(kUniformScale * static_cast<long double>(r));
}

// Amplitude 32767 gives 32767 × 6000 / 32768 ≈ 5999.8. The long double overload gives the same
// value for a whole amplitude.
long double GaussSigma(int32_t amplitude) noexcept {
  return static_cast<long double>(static_cast<int64_t>(amplitude) * 6000) / 32768.0L;
}

long double GaussSigma(long double amplitude) noexcept {
  return amplitude * 6000.0L / 32768.0L;
}

// The same clip-then-round path as GaussNoise, producing a 16-bit sample.
int16_t GaussNoiseSample(double g, double& noiseMax, double& noiseMin) noexcept {
  return ToSample(ClipGauss(g, noiseMax, noiseMin));
}

void SetFastSynthesis(bool on) noexcept {
  fastOn.store(on);
}

bool FastSynthesis() noexcept {
  // A relaxed load is enough: the value only picks between loops that give the same samples.
  return fastOn.load(std::memory_order_relaxed);
}

void SetBlockHook(TBlockHook hook) noexcept {
  blockHook.store(hook);
}

}  // namespace lfgen

void GenerateBlock(int16_t* output, int32_t kind, int32_t frequency, int32_t amplitude, int32_t n,
                   TRunningTime& time) {
  // This memory lives only for this call, so generator memory does not carry over to the next
  // block.
  TChannelMemory memory;
  GenerateBlock(output, kind, frequency, amplitude, n, time, memory);
}

void GenerateBlock(int16_t* output, int32_t kind, int32_t frequency, int32_t amplitude, int32_t n,
                   TRunningTime& time, TChannelMemory& memory) {
  // The integer amplitude serves as both the whole and the exact peak, which ties this path to the
  // format-based one at s16.
  Generate(TQuantize16{output}, kind, frequency, {amplitude, static_cast<long double>(amplitude)},
           n, time, memory);
}

void GenerateBlock(const TFormatBlock& out, int32_t kind, int32_t frequency,
                   const TAmplitude& amplitude, int32_t n, TRunningTime& time,
                   TChannelMemory& memory) {
  // Each format gets its own quantiser; s16 here writes through `integers` with optional dither.
  switch (out.format) {
    case lfgen::TSampleFormat::s16:
      Generate(TQuantize16Dithered{out.integers, out.dither}, kind, frequency, amplitude, n, time,
               memory);
      break;
    case lfgen::TSampleFormat::s24:
      Generate(TQuantize24{out.integers, out.dither}, kind, frequency, amplitude, n, time, memory);
      break;
    case lfgen::TSampleFormat::s32:
      Generate(TQuantize32{out.integers, out.dither}, kind, frequency, amplitude, n, time, memory);
      break;
    case lfgen::TSampleFormat::f32:
      Generate(TQuantizeFloat{out.floats}, kind, frequency, amplitude, n, time, memory);
      break;
  }
}

void InterleaveStereo(int16_t* dest, const int16_t* first, const int16_t* second, int32_t count) {
  // count/2 frames; with an odd count the last value is not used.
  const int32_t frames = count / 2;
  for (int32_t k = 0; k < frames; ++k) {
    dest[2 * k] = first[k];
    dest[2 * k + 1] = second[k];
  }
}

namespace lfgen {

void SynthesizeChannelBlocks(const TFormatBlock block[2], const long double peak[2],
                             TChannelMemory memory[2]) {
  for (int c = 0; c < 2; ++c) {
    // Each channel first follows its renew counter, then renders kValuesPerBlock / 2 =
    // kFramesPerBlock samples; channel 0 always comes before channel 1.
    memory[c].Follow(Ch_Renew[c].load());
    GenerateBlock(block[c], Ch_Kind[c].load(), Ch_Freq[c].load(), {Ch_Ampl[c].load(), peak[c]},
                  kValuesPerBlock, Ch_Time[c], memory[c]);
  }
}

void SynthesizeStereoBlock(int16_t* stereo, int16_t* const block[2], TChannelMemory memory[2]) {
  for (int c = 0; c < 2; ++c) {
    memory[c].Follow(Ch_Renew[c].load());
    GenerateBlock(block[c], Ch_Kind[c].load(), Ch_Freq[c].load(), Ch_Ampl[c].load(),
                  kValuesPerBlock, Ch_Time[c], memory[c]);
  }
  // Interleaving happens only after both channel blocks are complete.
  InterleaveStereo(stereo, block[0], block[1], kValuesPerBlock);
}

}  // namespace lfgen
