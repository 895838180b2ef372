// SPDX-License-Identifier: GPL-3.0-or-later
// The sine, square and linear sweep with the time counted in frames: sample k
// of a block that starts at frame n0 has the time (n0 + k) / R exactly, and
// its phase is an exact fraction of a turn (SynthCommon_p.h). They play
// wherever the 16-bit stream at 48000 Hz does not (other formats and rates),
// so a late start or a split render loses nothing. A fast value with a bound
// on its error is taken where the bound decides the rounding (the bounds of
// FastSynth.h: the same sines and sums), otherwise the exact value.
#pragma once

#include <cstdint>

namespace lfgen {

// `rate` a whole sample rate; `fast` false: every sample the exact way.
template <class Q>
void FrameSineLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude, uint64_t n0,
                   uint64_t rate, bool fast) noexcept;
template <class Q>
void FrameMeanderLoop(const Q& q, int32_t count, int32_t frequency, long double amplitude,
                      uint64_t n0, uint64_t rate, double fOut, bool fast) noexcept;
// The sweep's period is `periodFrames` whole frames (PeriodFrames): each
// period starts on its frame at Fn.
template <class Q>
void FrameSweepLoop(const Q& q, int32_t count, long double amplitude, uint64_t n0, uint64_t rate,
                    int32_t fn, int32_t fw, uint64_t periodFrames, bool fast) noexcept;

}  // namespace lfgen
