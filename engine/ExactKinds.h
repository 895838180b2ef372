// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds made as exact values: the logarithmic sweep, the band-limited
// triangle and sawtooth, the SMPTE/DIN and CCIF twin tones.
//
// Each sample is the kind's value worked out in extended precision from the
// sample's frame (time n / R exactly, the frames counted since the running
// time last started from 0), then the one quantising step (ToSample in
// Rounding.h). The periodic kinds take their phase as the exact fraction of a
// turn (n f mod R) / R (to 2^-64 of a turn), the logarithmic sweep its place
// in a period of whole frames, so a late running time loses nothing and every
// period starts on its frame. A fast loop forms the same value in double
// with a proven bound on its error; where the bound cannot decide the
// rounding, the sample is worked out exactly. The sample rate changes the time
// base and the number of harmonics; the format (SampleFormat.h) the one
// quantising step, not the kinds.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ChannelMemory.h"
#include "engine/SignalKinds.h"

namespace lfgen {

// What a block of one of these kinds reads at its start.
struct TExactBlock {
  TSignalKind kind = skSilence;
  int32_t frequency = 0;         // triangle and sawtooth
  long double amplitude = 0.0L;  // the peak in 16-bit units
  uint64_t frames = 0;           // the frame of the block's first sample
  uint64_t rate = 48000;         // whole frames a second
  int32_t fn = 0;                // logarithmic sweep: start and end (Swip_Fn, Swip_Fw)
  int32_t fw = 0;
  long double period = 1.0L;  // Swip_T
};

// Whether a kind is made here.
bool IsExactKind(TSignalKind kind) noexcept;

// One block of such a kind: the fast loop when `fast`, otherwise every sample
// worked out exactly. `memory` keeps the harmonic sums' figures.
void ExactKindBlock(int16_t* output, int32_t count, const TExactBlock& block,
                    TChannelMemory& memory, bool fast);
// The same for any quantiser (SampleFormat.h): the fast loops' bounds are in
// 16-bit units of the value before its rounding.
template <class Q>
void ExactKindLoop(const Q& q, int32_t count, const TExactBlock& block, TChannelMemory& memory,
                   bool fast);

// The highest of the fixed tones of a kind (the twin tones' 7000 Hz and
// 20000 Hz); 0 for a kind without fixed tones.
int32_t HighestFixedTone(TSignalKind kind) noexcept;

// A sweep frequency as the logarithmic sweep plays it: one at or below 0 Hz,
// which it cannot reach, as 1 Hz.
int32_t LogSweepFrequency(int32_t hz) noexcept;

// The inverse filter of the logarithmic sweep from `fn` to `fw` Hz (both above
// 0) over `period` seconds at `rate`: one period of the sweep at amplitude 1,
// each sample weighted by its instantaneous frequency (so that the sweep's
// pink energy becomes white), time-reversed, and scaled so that convolving a
// sweep at full scale (samples / 32768, amplitude 1) with it gives an impulse
// of peak 1.0. round(period * rate) samples.
std::vector<float> LogSweepInverseFilter(int32_t fn, int32_t fw, double period, double rate);

// The fraction of a turn f t, rounded down to a multiple of 2^-64, exactly:
// the phase of a periodic kind at time t (t >= 0).
uint64_t TurnsOf(int32_t frequency, double t) noexcept;

}  // namespace lfgen
