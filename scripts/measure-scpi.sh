#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the SCPI server: query round trips, command to engine, 10,000
# random lines, 100 clients at once, memory and the refresh tick meanwhile;
# then PyVISA round trips and the same load against the real program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-measure}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target lfgen-measure-scpi lfgen >/dev/null
tool=$build/tools/lfgen-measure-scpi
program=$(realpath "$build/app/lfgen")
echo "== the window in this process (in-memory device at the stream's pace)"
"$tool" 3
echo "== the real program under a private PulseAudio server"
"$tool" --program "$program" 3
