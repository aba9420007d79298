#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite; runs it a second time built
# with clang under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/);
# runs the Windows build's tests under Wine when the cross tools are installed
# (the set-up installs them); then replays the fuzz corpus and fuzzes the
# engine for a bounded time under the same sanitizers.
#   PELMORA_ASAN=0          skips the sanitizer run of the suite
#   PELMORA_FUZZ_SECONDS=N  fuzzing time after the replay (default 120)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}
asan_dir=${PELMORA_ASAN_BUILD_DIR:-$top/build-asan}
jobs=$(nproc)

bash "$top/scripts/setup.sh"
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --timeout 600

if [ "${PELMORA_ASAN:-1}" != 0 ]; then
  echo "The suite again under AddressSanitizer and UndefinedBehaviorSanitizer ($asan_dir)"
  cmake -S "$top" -B "$asan_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    -DPELMORA_BUILD_BENCH=OFF ${PELMORA_SHARED_DIR:+-DPELMORA_SHARED_DIR="$PELMORA_SHARED_DIR"} >/dev/null
  cmake --build "$asan_dir" -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$top/tests/lsan.supp" \
    ctest --test-dir "$asan_dir" --output-on-failure -j"$jobs" --timeout 900
fi

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  win_build_dir=${PELMORA_WIN_BUILD_DIR:-$top/build-win}
  PELMORA_WIN_BUILD_DIR=$win_build_dir bash "$top/scripts/build-windows.sh"
  ctest --test-dir "$win_build_dir" --output-on-failure -j"$jobs" --timeout 600
else
  echo "mingw-w64 or wine missing: the Windows tests are skipped"
fi

bash "$top/scripts/fuzz.sh" "${PELMORA_FUZZ_SECONDS:-120}"
