// SPDX-License-Identifier: GPL-3.0-or-later
// Block synthesis: the one entry through which sample values are made, and
// the interleaving of two channel blocks into stereo frames.
#pragma once

#include <cstdint>

#include "engine/ChannelMemory.h"
#include "engine/Noise.h"
#include "engine/SampleFormat.h"
#include "engine/_2Gl.h"

namespace lfgen {

// One stereo block, as the output thread plays it and the renderer writes it:
// 8192 frames of two 16-bit values.
inline constexpr int32_t kFramesPerBlock = 8192;
inline constexpr int32_t kValuesPerBlock = 2 * kFramesPerBlock;

// Fast loops (FastSynth.h, the default) or the plain extended-precision ones
// (PlainSynth_p.h) for GenerateBlock. The plain loops stay the reference that
// tests compare with.
void SetFastSynthesis(bool on) noexcept;
bool FastSynthesis() noexcept;

}  // namespace lfgen

// Fills output[0 .. n/2 - 1] with the next block of one channel: `kind` is a
// TSignalKind code (silence while Sig_On is false; an unknown code is silence
// too), `frequency` in Hz (the kinds that take it), `amplitude` the peak of a
// full-scale sine (0..32767), `n` the number of 16-bit values in one stereo
// buffer, `memory` the channel's generator memory. Reads Sig_On, Sample_Rate,
// F_Out, Swip_Fn, Swip_Fw, Swip_T and the channel's running time once at the
// start, stores the running time once at the end (a restart written meanwhile
// stands), and publishes Swip_Pos (sweeps) and Noise_Max / Noise_Min (the
// Gaussian noises). The 16-bit stream at 48000 Hz of the window's kinds takes
// the running time as it is, a double summed block by block; every other
// format, rate and kind takes the time of frame n as n / R exactly from the
// running time's frame count (TRunningTime), and a sweep period as whole
// frames.
void GenerateBlock(int16_t* output, int32_t kind, int32_t frequency, int32_t amplitude, int32_t n,
                   lfgen::TRunningTime& time, lfgen::TChannelMemory& memory);
// The same for a channel whose memory lasts this one block.
void GenerateBlock(int16_t* output, int32_t kind, int32_t frequency, int32_t amplitude, int32_t n,
                   lfgen::TRunningTime& time);

namespace lfgen {

// A channel's block in any sample format (SampleFormat.h): integers (s16, s24,
// s32) in `integers`, floats (f32) in `floats`; `dither` nullptr or one offset
// per sample in units of the format's last place, added before the rounding
// (integer formats only).
struct TFormatBlock {
  lfgen::TSampleFormat format = lfgen::TSampleFormat::s16;
  int32_t* integers = nullptr;
  float* floats = nullptr;
  const double* dither = nullptr;
};

}  // namespace lfgen

// GenerateBlock in any format: each sample the kind's value at `amplitude`
// (its whole number for the uniform noise's draws, its exact peak for the
// value), scaled to the format and rounded once. With the 16-bit format, no
// dither and a whole peak, the samples are those of the 16-bit GenerateBlock.
void GenerateBlock(const lfgen::TFormatBlock& out, int32_t kind, int32_t frequency,
                   const lfgen::synth::TAmplitude& amplitude, int32_t n, lfgen::TRunningTime& time,
                   lfgen::TChannelMemory& memory);

// dest[2k] = first[k], dest[2k+1] = second[k] for k < count / 2.
void InterleaveStereo(int16_t* dest, const int16_t* first, const int16_t* second, int32_t count);

namespace lfgen {

// The next stereo block of the generator state: GenerateBlock for channel 0,
// then channel 1 (each with its Ch_Kind, Ch_Freq, Ch_Ampl, Ch_Time, and its
// `memory` following Ch_Renew) into `block` (kFramesPerBlock values each),
// then InterleaveStereo into `stereo` (kValuesPerBlock values).
void SynthesizeStereoBlock(int16_t* stereo, int16_t* const block[2], TChannelMemory memory[2]);
// The same in any format, each channel at its exact peak `peak[c]` (its whole
// number from Ch_Ampl), into the two channel blocks (kFramesPerBlock samples
// each, not interleaved).
void SynthesizeChannelBlocks(const TFormatBlock block[2], const long double peak[2],
                             TChannelMemory memory[2]);

// One sample of uniform noise from the draw r = U(2A) - A.
int16_t UniformNoiseSample(int64_t r) noexcept;
// The standard deviation of Gaussian noise for an amplitude: A * 6000 / 32768.
long double GaussSigma(int32_t amplitude) noexcept;
long double GaussSigma(long double amplitude) noexcept;
// A Gaussian value g: moves the extremes outwards (before clipping), then
// clips to +-32767.
inline double ClipGauss(double g, double& noiseMax, double& noiseMin) noexcept {
  if (g > noiseMax) noiseMax = g;
  if (g < noiseMin) noiseMin = g;
  if (g > 32767) g = 32767.0;
  if (g < -32767) g = -32767.0;
  return g;
}
// One sample of Gaussian noise from the draw g: ClipGauss, then the rounding.
int16_t GaussNoiseSample(double g, double& noiseMax, double& noiseMin) noexcept;

// Test seam: called once per block on the output thread, after the block has
// read the running time and before it stores the new one, with the effective
// kind. nullptr (the default) calls nothing.
using TBlockHook = void (*)(int32_t kind);
void SetBlockHook(TBlockHook hook) noexcept;

}  // namespace lfgen
