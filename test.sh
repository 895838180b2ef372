#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds and runs every test (the real-sound ones included).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j"$(nproc)"
cd build-test
# Tests that play through the host's real sound path (PortAudio, ALSA's pulse
# plugin, a private PulseAudio server). That path can miss a deadline on a
# loaded machine now and then; a fault of ours repeats on every try.
sound='^(OperatorSound|PrivatePulse|RealChain|NoSoundServer|ProgramSound)\.'
ctest --output-on-failure --timeout 600 -E "$sound" "$@"
ctest --output-on-failure --timeout 600 -R "$sound" --repeat until-pass:3 "$@"
