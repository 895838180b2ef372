// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into a test program, it makes the windows made in the process play
// into memory: no sound, and their output threads wait on buffers that nobody
// finishes.
#include <memory>

#include "output/MemoryWaveDevice.h"
#include "output/WaveOut.h"
#include "tests/common/QtTestMain.h"

namespace {

void PlayIntoMemory() {
  lfgen::SetWaveDevice(std::make_shared<lfgen::TMemoryWaveDevice>());
}

[[maybe_unused]] const bool registered = lfgen::test::RunBeforeApplication(&PlayIntoMemory);

}  // namespace
