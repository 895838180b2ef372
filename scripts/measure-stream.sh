#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the real output stream into a private sound server, through the
# device the program uses (the server device, libpulse):
#   cpu      CPU time per second of sound for every kind (20 s each), the
#            recorder asking for 100 ms so that the stream, not the recorder,
#            sets the sink's pace; then the whole program, window included,
#            with its sine and with pink noise;
#   latency  latency from a frequency change to the recorded sound (20
#            changes), through PulseAudio and through PipeWire;
#   soak     the square for SOAK_SECONDS (default 600) with two CPU-bound
#            processes beside it: gaps through PulseAudio, and the server's
#            underruns of the stream through PipeWire, both at once;
#   compare  the old path (the PortAudio fallback through ALSA's pulse
#            plugin) and the server device side by side: the sine for
#            COMPARE_SECONDS (default 120) quiet and with two busy processes,
#            and each one's CPU.
#   outage   the whole program taken through the server's outages: stopped
#            (SIGSTOP), its sink suspended, killed and started again, for a
#            while after the program started; whether, and how soon after
#            the server's return, the sound comes back, and what the program
#            said on standard error. With BASE_PROGRAM=path/to/an/older/lfgen
#            that build runs each case right before this one, side by side:
#            the cases of the issue's table, through PulseAudio;
#   start    the whole program started where the sink has no other client
#            (PulseAudio's null sink as a stock server has it without a sound
#            card), a recorder joining 1.5 s and 5 s later, RUNS times each
#            (default 5), through PulseAudio and PipeWire: whether the program
#            said a stall, the gaps, and when the first sound came; with
#            BASE_PROGRAM, that build side by side;
#   goal     this program through stops of 5 s and 30 s, suspensions of 4 s
#            and 30 s and a 10 s absence, through PulseAudio and PipeWire,
#            RUNS times each (default 3): the time from the return to the
#            sound.
# SERVER=pipewire runs cpu and compare against PipeWire instead of PulseAudio.
# Usage: scripts/measure-stream.sh [cpu|latency|soak|compare|outage|start|goal|all]
# (default all: cpu, latency, soak and compare)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-measure}
what=${1:-all}
server=${SERVER:-pulseaudio}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target lfgen-measure-stream lfgen >/dev/null
tool=$build/tools/lfgen-measure-stream
program=$(realpath "$build/app/lfgen")

if [[ $what == cpu || $what == all ]]; then
  for kind in silence $("$tool" --list-kinds); do
    echo "== CPU, kind $kind on channel 0 (sine on channel 1), $server"
    "$tool" --seconds 20 --kind "$kind" --server "$server" --recorder-latency 100 |
      grep -E "^(cpu|program)" || true
  done
  echo "== CPU, the program (sine on both channels), $server"
  "$tool" --program "$program" --seconds 20 --server "$server" --recorder-latency 100 || true
  echo "== CPU, the program playing pink noise (chosen by SCPI), $server"
  "$tool" --program "$program" --kind pink --seconds 20 --server "$server" --recorder-latency 100 ||
    true
fi
if [[ $what == latency || $what == all ]]; then
  for s in pulseaudio pipewire; do
    echo "== latency, 20 frequency changes, $s"
    "$tool" --seconds 20 --kind sine --changes 20 --server "$s" || true
  done
fi
if [[ $what == soak || $what == all ]]; then
  seconds=${SOAK_SECONDS:-600}
  echo "== soak: square for $seconds s, two busy processes, PulseAudio and PipeWire at once"
  "$tool" --seconds "$seconds" --kind square --load 2 --server pulseaudio >"$build/soak-pulseaudio.txt" 2>&1 &
  pa=$!
  "$tool" --seconds "$seconds" --kind square --server pipewire >"$build/soak-pipewire.txt" 2>&1 &
  pw=$!
  wait $pa || true
  wait $pw || true
  echo "-- PulseAudio"; cat "$build/soak-pulseaudio.txt"
  echo "-- PipeWire"; cat "$build/soak-pipewire.txt"
fi
if [[ $what == outage ]]; then
  # kind, seconds away, seconds after the program started
  for c in "stop 5 3" "stop 2 2" "stop 2 3" "suspend 4 3" "suspend 10 3" "kill 2 3"; do
    read -r outage away after <<<"$c"
    for p in ${BASE_PROGRAM:+"$(realpath "$BASE_PROGRAM")"} "$program"; do
      echo "== $p"
      "$tool" --program "$p" --server pulseaudio --outage "$outage" --for "$away" --after "$after" \
        --watch 10 || true
    done
  done
fi
if [[ $what == start ]]; then
  for s in pulseaudio pipewire; do
    for join in 1.5 5; do
      for p in ${BASE_PROGRAM:+"$(realpath "$BASE_PROGRAM")"} "$program"; do
        echo "== $p"
        for run in $(seq "${RUNS:-5}"); do
          "$tool" --program "$p" --server "$s" --alone --after "$join" --watch 2 || true
        done
      done
    done
  done
fi
if [[ $what == goal ]]; then
  for s in pulseaudio pipewire; do
    for run in $(seq "${RUNS:-3}"); do
      for c in "stop 5" "stop 30" "suspend 4" "suspend 30" "kill 10"; do
        read -r outage away <<<"$c"
        echo "== $s, run $run"
        "$tool" --program "$program" --server "$s" --outage "$outage" --for "$away" --after 3 \
          --watch 4 || true
      done
    done
  done
fi
if [[ $what == compare || $what == all ]]; then
  seconds=${COMPARE_SECONDS:-120}
  for load in 0 2; do
    for device in portaudio server; do
      echo "== compare: sine for $seconds s, $device, $load busy processes, $server"
      "$tool" --seconds "$seconds" --kind sine --load "$load" --device "$device" --server "$server" |
        grep -E "^(cpu|program|underruns|server log|first differing)" || true
    done
  done
fi
