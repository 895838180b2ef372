#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds lfgen with AddressSanitizer + UndefinedBehaviorSanitizer and with
# ThreadSanitizer (gcc, build-asan/ and build-tsan/) and runs the whole test
# suite under each, the real-sound tests included; then builds the fuzz
# targets with clang's libFuzzer (build-fuzz/) and fuzzes each for a while.
# Any sanitizer report, any failed test and any fuzz finding fails the run.
#
#   LFGEN_FUZZ_SECONDS   seconds of fuzzing per target (default 60)
#   LFGEN_SANITIZE_ONLY  asan, tsan or fuzz: run only that part
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh

if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER+set}" ] && command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
# The fresh root of .ci/run builds and tests beside these builds: take half
# the cores, and at least two.
jobs=$(($(nproc) / 2))
[ "$jobs" -ge 2 ] || jobs=2
# Optimised as the sanitizers advise and with line tables only: a report
# still names the function, file and line, and the builds take half the time.
build_type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
fuzz_seconds=${LFGEN_FUZZ_SECONDS:-60}
only=${LFGEN_SANITIZE_ONLY:-}
supp=$root/scripts/sanitizers

timings=()
started=$(date +%s)
phase_start=$started
phase() {  # ends the running phase under the name given
  local now
  now=$(date +%s)
  timings+=("$(printf '%-28s %5ds' "$1" $((now - phase_start)))")
  phase_start=$now
}
report() {
  local rc=$?
  echo "== sanitize.sh: time per part"
  printf '  %s\n' "${timings[@]}"
  echo "  total                        $(($(date +%s) - started))s"
  [ $rc -eq 0 ] && echo "== sanitize.sh: clean" || echo "== sanitize.sh: FAILED ($rc)"
}
trap report EXIT

# A report ends the process at once with a status that no test uses, so
# ctest counts the test as failed. Suppressions cover only reports that lie
# wholly inside Qt, PortAudio, libpulse or the ALSA plugins (see the files).
# strndup is not checked: with strict string checks its wrapper reads the
# source up to a NUL, beyond the length given, and libxkbcommon-x11 rightly
# passes unterminated names from the X server to it.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:intercept_strndup=0:check_initialization_order=1:suppressions=$supp/asan.supp"
export LSAN_OPTIONS="exitcode=86:fast_unwind_on_malloc=0:suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86:suppressions=$supp/ubsan.supp"
# Qt starts a child process with clone(CLONE_VM|CLONE_VFORK): the child runs
# on the parent's thread state, and ThreadSanitizer then takes the parent for
# a child of a multi-threaded fork and ends it at its next new thread.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:die_after_fork=0:second_deadlock_stack=1:history_size=4:suppressions=$supp/tsan.supp:print_suppressions=0"

# Builds the whole project in `dir` with the sanitizer flags `flags` and runs
# every test once: a test passes the first time or it has found a fault.
build_and_test() {
  local name=$1 dir=$2 flags=$3
  cmake -S . -B "$dir" "${build_type[@]}" -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$dir" -j"$jobs"
  phase "$name build"
  ctest --test-dir "$dir" --output-on-failure --timeout 900 --no-tests=error
  phase "$name tests"
}

if [ -z "$only" ] || [ "$only" = asan ]; then
  build_and_test "ASan+UBSan" build-asan \
    "-fsanitize=address,undefined -fno-sanitize-recover=all"
fi

if [ -z "$only" ] || [ "$only" = tsan ]; then
  build_and_test "TSan" build-tsan "-fsanitize=thread"
fi

if [ -z "$only" ] || [ "$only" = fuzz ]; then
  # libFuzzer is clang's; the targets run under ASan and UBSan as well.
  fuzz_flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all"
  cmake -S . -B build-fuzz "${build_type[@]}" -DCMAKE_CXX_COMPILER=clang++ \
    -DLFGEN_FUZZ=ON -DCMAKE_CXX_FLAGS="$fuzz_flags -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  targets=(fuzz_number_syntax fuzz_float_format fuzz_render_options fuzz_scpi)
  cmake --build build-fuzz -j"$jobs" --target "${targets[@]}"
  phase "fuzz build"
  for t in "${targets[@]}"; do
    # New inputs go to a scratch folder; the seeds in the repository stay as
    # they are. A finding is written to build-fuzz/ as crash-*.
    work=build-fuzz/corpus/$t
    mkdir -p "$work"
    log=$root/build-fuzz/$t.log
    # The SCPI target keeps its seeds and dictionary in a folder of its own.
    exe=./tests/fuzz/$t seeds=$root/tests/fuzz/corpus/$t extra=()
    if [ "$t" = fuzz_scpi ]; then
      exe=./tests/fuzz/scpi/$t seeds=$root/tests/fuzz/scpi/corpus
      extra=(-dict="$root/tests/fuzz/scpi/scpi.dict")
    fi
    if ! (cd build-fuzz && "$exe" -max_total_time="$fuzz_seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 "${extra[@]}" "$root/$work" "$seeds" \
      >"$log" 2>&1); then
      tail -n 60 "$log"
      echo "fuzz target $t found a fault: input saved as build-fuzz/crash-* (log $log)"
      exit 1
    fi
    echo "$t: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs," \
      "$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1) edges, corpus $(ls "$work" | wc -l) new inputs"
    phase "fuzz $t"
  done
fi
