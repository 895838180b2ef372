// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up for the synthesis tests: start state, 48 kHz, no test seams.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/Unit2.h"

constexpr int32_t kBufferValues = lfgen::kValuesPerBlock;  // 16-bit values in one stereo buffer
constexpr int32_t kBlock = kBufferValues / 2;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lfgen::ResetGeneratorState();
    Sample_Rate = 48000.0;
    F_Out = 1000.0;
    lfgen::SetBlockHook(nullptr);
    lfgen::SetNoiseDraws(nullptr);
    lfgen::RandomizeNoise(20261215);
  }
  void TearDown() override {
    lfgen::SetBlockHook(nullptr);
    lfgen::SetNoiseDraws(nullptr);
    lfgen::ResetGeneratorState();
  }

  // One block of `kind` from running time `start`; `time` keeps the result.
  std::vector<int16_t> Block(int32_t kind, int32_t frequency, int32_t amplitude, double start,
                             lfgen::TRunningTime& time) {
    time.Store(start);
    return Next(kind, frequency, amplitude, time);
  }
  std::vector<int16_t> Block(int32_t kind, int32_t frequency, int32_t amplitude,
                             double start = 0.0) {
    return Block(kind, frequency, amplitude, start, time_);
  }
  // The following block, continuing `time`.
  std::vector<int16_t> Next(int32_t kind, int32_t frequency, int32_t amplitude,
                            lfgen::TRunningTime& time) {
    std::vector<int16_t> out(kBlock);
    GenerateBlock(out.data(), kind, frequency, amplitude, kBufferValues, time);
    return out;
  }

  lfgen::TRunningTime time_;
};
