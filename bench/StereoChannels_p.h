// SPDX-License-Identifier: GPL-3.0-or-later
// The channels of the stereo-block benchmarks: channel 0 of the kind under
// test, channel 1 a sine, both 1000 Hz at amplitude 20000.
#pragma once

#include <cstdint>

#include "engine/Unit2.h"

inline void SetStereoChannels(int32_t kind) {
  Ch_Kind[0] = kind;
  Ch_Kind[1] = skSine;
  for (int c = 0; c < 2; ++c) {
    Ch_Freq[c] = 1000;
    Ch_Ampl[c] = 20000;
  }
}
