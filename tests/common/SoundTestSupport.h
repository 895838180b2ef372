// SPDX-License-Identifier: GPL-3.0-or-later
// What the sound tests expect to hear: the stereo buffers that the output
// stream should produce from a given start, made by the block synthesizer
// itself, interleaved here by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Unit2.h"
#include "engine/_2Gl.h"
#include "output/MMSystem.h"

namespace lfgen::test {

constexpr int kFramesPerBuffer = kFramesPerBlock;

// The output stream's format: 48000 Hz, two channels of 16 bits.
inline WAVEFORMATEX StreamFormat() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  format.nAvgBytesPerSec = 192000;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  return format;
}

// `count` stereo buffers from time 0: channel 0 of kind `kind0`, channel 1 a
// sine, both at `frequency` and `amplitude`. Needs Sample_Rate set. `end`
// receives the channels' running time after the last block.
inline std::vector<std::vector<int16_t>> ExpectedBuffers(int count, int32_t kind0,
                                                         int32_t frequency, int32_t amplitude,
                                                         double* end = nullptr,
                                                         double start = 0.0) {
  TRunningTime time[2];
  time[0].Store(start);
  time[1].Store(start);
  std::vector<int16_t> block[2] = {std::vector<int16_t>(2 * kFramesPerBuffer),
                                   std::vector<int16_t>(2 * kFramesPerBuffer)};
  std::vector<std::vector<int16_t>> buffers;
  for (int b = 0; b < count; ++b) {
    GenerateBlock(block[0].data(), kind0, frequency, amplitude, 2 * kFramesPerBuffer, time[0]);
    GenerateBlock(block[1].data(), skSine, frequency, amplitude, 2 * kFramesPerBuffer, time[1]);
    std::vector<int16_t> stereo(2 * kFramesPerBuffer);
    for (int k = 0; k < kFramesPerBuffer; ++k) {
      stereo[2 * k] = block[0][k];
      stereo[2 * k + 1] = block[1][k];
    }
    buffers.push_back(std::move(stereo));
  }
  if (end != nullptr) *end = time[1].Load();
  return buffers;
}

}  // namespace lfgen::test
