#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the real output stream into a private PulseAudio server:
#   cpu      CPU time per second of sound for every kind (20 s each), the
#            recorder asking for 100 ms so that the stream, not the recorder,
#            sets the sink's pace; then the whole program, window included;
#   latency  latency from a frequency change to the recorded sound (20 changes);
#   soak     underruns and gaps during a long run of the square wave while
#            another process keeps every core busy (SOAK_SECONDS, default 600).
# DEVICE_LATENCY (seconds) overrides the device's buffer for all of them.
# Usage: scripts/measure-stream.sh [cpu|latency|soak|all]   (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-measure}
what=${1:-all}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target lfgen-measure-stream lfgen >/dev/null
tool=$(find "$build" -name lfgen-measure-stream -type f -perm -u+x | head -1)
program=$(realpath "$(find "$build" -name lfgen -type f -perm -u+x | head -1)")
latency=()
[[ -n ${DEVICE_LATENCY:-} ]] && latency=(--latency "$DEVICE_LATENCY")

if [[ $what == cpu || $what == all ]]; then
  for kind in 0 1 2 3 4 5; do
    echo "== CPU, kind $kind on channel 0 (sine on channel 1)"
    "$tool" --seconds 20 --kind "$kind" --recorder-latency 100 "${latency[@]}" | grep -E "^(cpu|program)" || true
  done
  echo "== CPU, the program (sine on both channels)"
  "$tool" --program "$program" --seconds 20 --recorder-latency 100 || true
fi
if [[ $what == latency || $what == all ]]; then
  echo "== latency, 20 frequency changes"
  "$tool" --seconds 20 --kind 1 --changes 20 "${latency[@]}" || true
fi
if [[ $what == soak || $what == all ]]; then
  echo "== soak: square for ${SOAK_SECONDS:-600} s, every core busy"
  "$tool" --seconds "${SOAK_SECONDS:-600}" --kind 2 --load "$(nproc)" "${latency[@]}"
fi
