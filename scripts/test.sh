#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite; runs it a second time built
# with clang under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
# and a third under ThreadSanitizer (build-tsan/);
# runs the Windows build's tests under Wine when the cross tools are installed
# (the set-up installs them); then replays the fuzz corpus and fuzzes the
# engine for a bounded time under the same sanitizers.
#   PELMORA_ASAN=0          skips the AddressSanitizer run of the suite
#   PELMORA_TSAN=0          skips the ThreadSanitizer run of the suite
#   PELMORA_FUZZ_SECONDS=N  fuzzing time after the replay (default 120)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}
asan_dir=${PELMORA_ASAN_BUILD_DIR:-$top/build-asan}
tsan_dir=${PELMORA_TSAN_BUILD_DIR:-$top/build-tsan}
jobs=$(nproc)

bash "$top/scripts/setup.sh"
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --timeout 600

# The suite built with clang in folder $1 with the compiler flags $2, then
# run by ctest with the rest of the arguments.
sanitized_suite() {
  local dir=$1 flags=$2
  shift 2
  cmake -S "$top" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
    -DPELMORA_BUILD_BENCH=OFF ${PELMORA_SHARED_DIR:+-DPELMORA_SHARED_DIR="$PELMORA_SHARED_DIR"} >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 900 "$@"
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
  ctest --test-dir "$win_build_dir" --output-on-failure -j"$jobs" --timeout 600
else
  echo "mingw-w64 or wine missing: the Windows tests are skipped"
fi

bash "$top/scripts/fuzz.sh" "${PELMORA_FUZZ_SECONDS:-120}"
