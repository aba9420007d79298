#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite; runs it a second time built
# with clang under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
# and a third under ThreadSanitizer (build-tsan/);
# runs the Windows build's tests under Wine when the cross tools are installed
# (the set-up installs them); then replays the fuzz corpus and fuzzes the
# engine for a bounded time under the same sanitizers. A failing suite does
# not stop the others; the last line sums what ran in every suite (the fuzz
# step counting as one test), and the exit status is non-zero when anything
# failed.
#   PELMORA_ASAN=0          skips the AddressSanitizer run of the suite
#   PELMORA_TSAN=0          skips the ThreadSanitizer run of the suite
#   PELMORA_FUZZ_SECONDS=N  fuzzing time after the replay (default 120)
#   PELMORA_JOBS=N          parallel build and test jobs (default: the cores)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}
asan_dir=${PELMORA_ASAN_BUILD_DIR:-$top/build-asan}
tsan_dir=${PELMORA_TSAN_BUILD_DIR:-$top/build-tsan}
jobs=${PELMORA_JOBS:-$(nproc)}
export PELMORA_JOBS=$jobs

passed=0
failed=0
skipped=0
status=0
counts=$(mktemp)

# The sum, whichever way the script ends; a step that stopped it before its
# tests could run (a failed build) counts as one failure.
finish() {
  local code=$?
  rm -f "$counts"
  if [ "$code" -ne 0 ] && [ "$status" -eq 0 ]; then
    echo "A step failed before its tests ran (exit status $code)"
    failed=$((failed + 1))
  fi
  echo "Total: $passed passed, $failed failed, $skipped skipped"
}
trap finish EXIT

# Runs ctest with these arguments and adds what it ran to the sums. The
# counts come from ctest's own summary ("N% tests passed, F tests failed out
# of T") and its list of tests that did not run; skipped and disabled tests
# pass in the first, so they are taken out of the passed.
run_ctest() {
  local code=0 summary total failures skips
  ctest "$@" 2>&1 | tee "$counts" || code=$?
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$counts" | tail -1 || true)
  if [ -z "$summary" ]; then
    echo "ctest $* gave no summary (status $code)"
    failed=$((failed + 1))
    status=1
    return 0
  fi
  failures=$(sed -E 's/.* ([0-9]+) tests? failed out of [0-9]+.*/\1/' <<<"$summary")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
  skips=$(grep -cE '^[[:space:]]*[0-9]+ - .*\((Skipped|Disabled)\)$' "$counts" || true)
  passed=$((passed + total - failures - skips))
  failed=$((failed + failures))
  skipped=$((skipped + skips))
  if [ "$code" -ne 0 ] || [ "$failures" -ne 0 ]; then status=1; fi
}

bash "$top/scripts/setup.sh"
run_ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --timeout 600

# The suite built with clang in folder $1 with the compiler flags $2, then
# run by ctest with the rest of the arguments.
sanitized_suite() {
  local dir=$1 flags=$2
  shift 2
  cmake -S "$top" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
    -DPELMORA_BUILD_BENCH=OFF ${PELMORA_SHARED_DIR:+-DPELMORA_SHARED_DIR="$PELMORA_SHARED_DIR"} >/dev/null
  cmake --build "$dir" -j"$jobs"
  run_ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 900 "$@"
}

if [ "${PELMORA_ASAN:-1}" != 0 ]; then
  echo "The suite again under AddressSanitizer and UndefinedBehaviorSanitizer ($asan_dir)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$top/tests/lsan.supp" \
    sanitized_suite "$asan_dir" "-fsanitize=address,undefined -fno-sanitize-recover=undefined"
fi

if [ "${PELMORA_TSAN:-1}" != 0 ]; then
  echo "The suite again under ThreadSanitizer ($tsan_dir)"
  # Left out: the window test on a real X server, where Qt starts threads of
  # its own (its D-Bus connection); Qt is not built with the sanitizer, which
  # then reports Qt's allocations between them. The offscreen window tests
  # run.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    sanitized_suite "$tsan_dir" "-fsanitize=thread" -E '^window_e2e_tests$'
fi

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  win_build_dir=${PELMORA_WIN_BUILD_DIR:-$top/build-win}
  PELMORA_WIN_BUILD_DIR=$win_build_dir bash "$top/scripts/build-windows.sh"
  run_ctest --test-dir "$win_build_dir" --output-on-failure -j"$jobs" --timeout 600
else
  echo "mingw-w64 or wine missing: the Windows tests are skipped"
fi

if bash "$top/scripts/fuzz.sh" "${PELMORA_FUZZ_SECONDS:-120}"; then
  passed=$((passed + 1))
else
  echo "The fuzzing step failed"
  failed=$((failed + 1))
  status=1
fi

exit "$status"
