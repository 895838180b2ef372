// SPDX-License-Identifier: GPL-3.0-or-later
// lfgen: a two-channel audio test-signal generator.
#include "app/LfgenMain.h"

int main(int argc, char** argv) {
  lfgen::RunProgram(argc, argv);
}
