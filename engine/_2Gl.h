// SPDX-License-Identifier: GPL-3.0-or-later
// The generator state: the process-wide variables through which the window
// thread tells the output thread what to play and gets back what it shows.
// No lock: every variable is a lock-free atomic, read and written whole.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/SignalKinds.h"

namespace lfgen {

// A channel's running time in seconds, written by both threads, and beside
// it the whole number of frames since the time last started from 0, which
// the kinds that count time in frames take (Unit2.h).
//
// The window restarts a channel by storing -0.0, a value the output thread
// never produces (its times are +0.0 or positive). The output thread takes
// the time at the start of a block, turning a pending -0.0 into +0.0, and at
// the end of the block replaces exactly the value it took by a compare-and-
// swap. A restart written meanwhile changes the stored bits, so the swap fails
// and the 0.0 stands for the next block -- also when the block began at 0.0.
// Only the output thread writes the frame count, after its swap succeeded; a
// pending restart means 0 frames whatever the count holds.
class TRunningTime {
 public:
  // A frame count still to be worked out from the time: the nearest frame
  // at the block's sample rate (after Store).
  static constexpr uint64_t kFramesOfTime = UINT64_MAX;

  // What a block starts from.
  struct TBegun {
    double time = 0.0;
    uint64_t frames = 0;  // or kFramesOfTime
  };

  constexpr TRunningTime() noexcept = default;
  TRunningTime(const TRunningTime&) = delete;
  TRunningTime& operator=(const TRunningTime&) = delete;

  // Window thread: restart the channel's signal from time 0.
  void Restart() noexcept { value_.store(-0.0); }

  // The current time, a pending restart read as 0.0.
  double Load() const noexcept {
    const double t = value_.load();
    return t == 0.0 ? 0.0 : t;
  }

  // Set outright; for the start of output before any thread runs, the
  // renderer and tests. The frame count becomes the frame nearest to `t`.
  void Store(double t) noexcept {
    frames_.store(t == 0.0 ? 0 : kFramesOfTime);
    value_.store(t == 0.0 ? 0.0 : t);
  }

  // Output thread, start of a block: the time and the frame count of the
  // block's first sample.
  TBegun BeginBlock() noexcept {
    double t = value_.load();
    if (t == 0.0 && std::signbit(t)) {
      // A restart is pending: take it. Only another restart (-0.0 again)
      // could change the value meanwhile, and that one is taken with it.
      value_.compare_exchange_strong(t, 0.0);
      frames_.store(0);
      return {0.0, 0};
    }
    return {t, frames_.load()};
  }

  // Output thread, end of a block: the time and the frame count of the next
  // block's first sample, unless a restart arrived since BeginBlock returned
  // `begun`.
  void EndBlock(const TBegun& begun, double next, uint64_t nextFrames) noexcept {
    double expected = begun.time;
    if (value_.compare_exchange_strong(expected, next)) frames_.store(nextFrames);
  }

 private:
  std::atomic<double> value_{0.0};
  std::atomic<uint64_t> frames_{0};
};

}  // namespace lfgen

// Per-channel settings and times; index 0 is the first sample of a frame.
extern std::atomic<int32_t> Ch_Kind[2];
extern std::atomic<int32_t> Ch_Freq[2];
extern std::atomic<int32_t> Ch_Ampl[2];
extern lfgen::TRunningTime Ch_Time[2];

// Frequency, sweep and level.
extern std::atomic<double> Sample_Rate;
extern std::atomic<double> F_Set;
extern std::atomic<double> F_Out;
extern std::atomic<int32_t> Swip_Fn;
extern std::atomic<int32_t> Swip_Fw;
extern std::atomic<double> Swip_T;
extern std::atomic<double> U_dB;
extern std::atomic<double> U_0dB;
extern std::atomic<double> Fasa;

// Signal switch and values handed back by the output thread.
extern std::atomic<bool> Sig_On;
extern std::atomic<int32_t> Swip_Pos;
extern std::atomic<double> Noise_Max;
extern std::atomic<double> Noise_Min;

// Device volume (the open device's handle lives with the output layer, in
// WaveOut.h).
extern std::atomic<int32_t> Vol_L;
extern std::atomic<int32_t> Vol_R;
extern std::atomic<uint32_t> Vol_LR;

namespace lfgen {

// How many times the window has asked for a channel's generator memory
// (ChannelMemory.h) to start afresh: once when a kind is picked, once when
// the signal is switched on. The synthesis starts the memory afresh at its
// next block when the count has changed.
extern std::atomic<uint32_t> Ch_Renew[2];

// Gives every variable its start value again, as at program start. The
// program itself never needs it; tests do, between cases (ResetOutputState
// in WaveOut.h resets the device handle as well).
void ResetGeneratorState() noexcept;

}  // namespace lfgen
