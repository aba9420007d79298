#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian with mingw-w64:
# build-win/pelmora.exe (the window) and build-win/pelmora-check.exe, both
# statically linked, and the release archive for users,
# build-win/pelmora-<version>-windows-x64.zip (both programs stripped and a
# README.txt). With PELMORA_WINDOWS_TESTS=ON (the default) the test
# programs are built too; scripts/test.sh runs them under Wine.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# shellcheck source=scripts/setup.sh
PELMORA_SETUP_ONLY_PACKAGES=1 source "$top/scripts/setup.sh"
install_windows_tools

build_dir=${PELMORA_WIN_BUILD_DIR:-$top/build-win}

# CI builds with warnings as errors, as the Linux build does.
werror=OFF
[ -z "${CI:-}" ] || werror=ON
cmake -S "$top" -B "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DPELMORA_BUILD_TESTS="${PELMORA_WINDOWS_TESTS:-ON}" -DPELMORA_WERROR=$werror \
  ${PELMORA_SHARED_DIR:+-DPELMORA_SHARED_DIR="$PELMORA_SHARED_DIR"} >/dev/null
cmake --build "$build_dir" -j"${PELMORA_JOBS:-$(nproc)}"
ls "$build_dir"/pelmora-*-windows-x64.zip
