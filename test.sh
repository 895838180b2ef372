#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds and runs every test (the real-sound ones included).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j"$(nproc)"
cd build-test
# One pass: every test, the real-sound ones (ctest label "sound", private
# PulseAudio and PipeWire servers) included, must pass the first time.
ctest --output-on-failure --timeout 600 "$@"
