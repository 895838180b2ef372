// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory device behind device 0 for the windows made in the test process.
#pragma once

#include <memory>

#include "MemoryWaveDevice.h"

namespace lfgen::test {
extern std::shared_ptr<TMemoryWaveDevice> TestDevice;
}
