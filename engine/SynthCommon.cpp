// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/SynthCommon_p.h"

long double SineExt(long double x) noexcept {
  return sinl(x);
}
