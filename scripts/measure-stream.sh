#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the real output stream into a private PulseAudio server:
#   1. CPU time per second of sound, sine and square (20 s each);
#   2. latency from a frequency change to the recorded sound (20 changes);
#   3. underruns and gaps during a long run of the square wave while another
#      process keeps both cores busy (SOAK_SECONDS, default 600).
# Usage: scripts/measure-stream.sh [cpu|latency|soak|all]   (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-measure}
what=${1:-all}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target lfgen-measure-stream >/dev/null
tool=$(find "$build" -name lfgen-measure-stream -type f -perm -u+x | head -1)

if [[ $what == cpu || $what == all ]]; then
  echo "== CPU, sine"
  "$tool" --seconds 20 --kind 1 || true
  echo "== CPU, square"
  "$tool" --seconds 20 --kind 2 || true
fi
if [[ $what == latency || $what == all ]]; then
  echo "== latency, 20 frequency changes"
  "$tool" --seconds 20 --kind 1 --changes 20 || true
fi
if [[ $what == soak || $what == all ]]; then
  echo "== soak: square for ${SOAK_SECONDS:-600} s, both cores busy"
  "$tool" --seconds "${SOAK_SECONDS:-600}" --kind 2 --load "$(nproc)"
fi
