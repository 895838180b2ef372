// SPDX-License-Identifier: GPL-3.0-or-later
// The level scale and the volume word: how the window's level bar and gain
// bars become an amplitude and a device volume, for the window, the renderer
// and the remote control alike.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/Rounding.h"

namespace lfgen {

// Peak sample value of 0 dB on the level scale.
inline constexpr long double kZeroDbPeak = 16420.0L;

// The peak of a level in dB: 10^(dB/20) * 16420, in extended precision.
inline long double ExactPeakOfLevel(double db) noexcept {
  return std::pow(10.0L, static_cast<long double>(db) / 20.0L) * kZeroDbPeak;
}

// The same kept as a double.
inline double PeakOfLevel(double db) noexcept {
  return static_cast<double>(ExactPeakOfLevel(db));
}

// The amplitude of a level: its peak rounded to nearest, ties to even.
inline int32_t AmplitudeOfLevel(double db) noexcept {
  return lfgen::synth::RoundToEven(PeakOfLevel(db));
}

// The device volume word of the two gain bars (0..255 each): the left bar in
// the top byte, the right one in the second lowest, so that the low half-word
// (the gain of a frame's first sample) follows the bar labelled "R" and the
// high one the bar labelled "L".
inline constexpr uint32_t VolumeWord(int32_t left, int32_t right) noexcept {
  return static_cast<uint32_t>(left) * 16777216u + static_cast<uint32_t>(right) * 256u;
}

// Gain of channel 0 (a frame's first sample) or 1 in a volume word: 0 silent,
// 65535 full.
inline constexpr uint32_t VolumeGain(uint32_t word, int channel) noexcept {
  return channel == 0 ? word & 0xFFFFu : word >> 16;
}

}  // namespace lfgen
