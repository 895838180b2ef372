// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/_2Gl.h"

#include <cmath>

// The header promises no lock; these checks make the build fail on any platform where one of these
// atomic types would need one.
static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// Start values: the module's start-up step, done by static initialisation
// before any window exists.
std::atomic<int32_t> Ch_Kind[2] = {skSine, skSine};
std::atomic<int32_t> Ch_Freq[2] = {0, 0};
std::atomic<int32_t> Ch_Ampl[2] = {0, 0};
// Default construction leaves each running time at +0.0 with 0 frames, the same as Store(0.0), so
// no restart is pending at start.
lfgen::TRunningTime Ch_Time[2];

std::atomic<double> Sample_Rate{0.0};
std::atomic<double> F_Set{800.0};
std::atomic<double> F_Out{0.0};
std::atomic<int32_t> Swip_Fn{800};
std::atomic<int32_t> Swip_Fw{1000};
std::atomic<double> Swip_T{1.0};
std::atomic<double> U_dB{0.0};
std::atomic<double> U_0dB{0.0};
std::atomic<double> Fasa{0.0};

std::atomic<bool> Sig_On{true};
std::atomic<int32_t> Swip_Pos{10};
std::atomic<double> Noise_Max{0.0};
std::atomic<double> Noise_Min{0.0};

std::atomic<int32_t> Vol_L{0};
std::atomic<int32_t> Vol_R{0};
std::atomic<uint32_t> Vol_LR{0};

namespace lfgen {

std::atomic<uint32_t> Ch_Renew[2] = {0, 0};

// Must repeat every start value above one for one; a value changed in only one place makes the
// reset state differ from the start-up state.
void ResetGeneratorState() noexcept {
  for (int c = 0; c < 2; ++c) {
    Ch_Kind[c] = skSine;
    Ch_Freq[c] = 0;
    Ch_Ampl[c] = 0;
    // Store(0.0) rather than Restart: it writes +0.0 and sets the frame count to 0, so no pending
    // -0.0 is carried into the next case.
    Ch_Time[c].Store(0.0);
    Ch_Renew[c] = 0;
  }
  Sample_Rate = 0.0;
  F_Set = 800.0;
  F_Out = 0.0;
  Swip_Fn = 800;
  Swip_Fw = 1000;
  Swip_T = 1.0;
  U_dB = 0.0;
  U_0dB = 0.0;
  Fasa = 0.0;
  Sig_On = true;
  Swip_Pos = 10;
  Noise_Max = 0.0;
  Noise_Min = 0.0;
  Vol_L = 0;
  Vol_R = 0;
  Vol_LR = 0;
}

}  // namespace lfgen
