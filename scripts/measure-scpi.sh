#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the SCPI server: query round trips, command to engine, 10,000
# random lines, 100 clients at once, memory and the refresh tick meanwhile;
# then the real program as lab clients meet it (PyVISA's write + query round
# trip, half-closed one-liners of nc, socat, Python and lxi-tools, what a
# bench generator's script sees, what *RST leaves playing, when the change
# that *OPC? waited for is heard at the sink, 16 stale connections) and the
# same load -- for the program of this tree and, in the same run, for the
# program of an earlier commit (before and after); last the *OPC? timing
# again under PipeWire.
#
#   scripts/measure-scpi.sh [BASE]   BASE: the commit to compare with
#                                    (default 85dae74, the server before
#                                    its transport and commands were redone;
#                                    "none": this tree only)
#   LFGEN_SCPI_IDLE_SECONDS          how long 16 connections stay idle before
#                                    a newcomer tries again (default 61)
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-85dae74}
idle=${LFGEN_SCPI_IDLE_SECONDS:-61}
build=${BUILD_DIR:-build-measure}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target lfgen-measure-scpi lfgen >/dev/null
tool=$build/tools/lfgen-measure-scpi
program=$(realpath "$build/app/lfgen")

if [ "$base" != none ]; then
  # The earlier program, built from its own sources beside this build.
  base_src=$build/base-$base/src
  base_build=$build/base-$base/build
  if [ ! -x "$base_build/app/lfgen" ]; then
    rm -rf "$base_src"
    mkdir -p "$base_src"
    git archive "$base" | tar -x -C "$base_src"
    cmake -S "$base_src" -B "$base_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$base_build" -j2 --target lfgen >/dev/null
  fi
  base_program=$(realpath "$base_build/app/lfgen")
fi

echo "== the window in this process (in-memory device at the stream's pace)"
"$tool" 3
if [ "$base" != none ]; then
  echo "== before: the program of $base under a private PulseAudio server"
  "$tool" --program "$base_program" 1 "$idle"
fi
echo "== after: the program of this tree under a private PulseAudio server"
"$tool" --program "$program" 3 "$idle"
echo "== *OPC? to sound under a private PipeWire server"
if [ "$base" != none ]; then
  echo "before ($base):"
  "$tool" --opc "$base_program" pipewire 20
fi
echo "after:"
"$tool" --opc "$program" pipewire 20
