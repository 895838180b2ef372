// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/SynthCommon_p.h"

namespace lfgen::synth {

long double SineExt(long double x) noexcept {
  return sinl(x);
}

}  // namespace lfgen::synth
