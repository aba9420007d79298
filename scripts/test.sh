#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, then the Windows build's
# tests under Wine when the cross tools are installed (the set-up installs
# them), then fuzzes the engine for a bounded time under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}

bash "$top/scripts/setup.sh"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 600
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  win_build_dir=${PELMORA_WIN_BUILD_DIR:-$top/build-win}
  PELMORA_WIN_BUILD_DIR=$win_build_dir bash "$top/scripts/build-windows.sh"
  ctest --test-dir "$win_build_dir" --output-on-failure -j"$(nproc)" --timeout 600
else
  echo "mingw-w64 or wine missing: the Windows tests are skipped"
fi
bash "$top/scripts/fuzz.sh" "${PELMORA_FUZZ_SECONDS:-120}"
