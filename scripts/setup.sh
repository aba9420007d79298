#!/usr/bin/env bash
# Installs what Pelmora needs on Debian 12 (when missing), then configures and
# builds it into build/. Safe to run again: it only does what is left to do.
#   bash scripts/setup.sh              everything scripts/test.sh runs: the two
#                                      programs, the tests, benchmarks and fuzz
#                                      tools, and the Windows cross tools
#                                      (PELMORA_WINDOWS=0 leaves those out)
#   bash scripts/setup.sh --programs   only what pelmora and pelmora-check need
# Sourced with PELMORA_SETUP_ONLY_PACKAGES=1 it only defines the functions.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}

# The two programs: compiler, CMake, Qt 6 (pelmora-check takes the locale's
# date patterns from Qt Core when building), OpenSSL, JSON, Carlito (drawn
# for the window's Calibri, same metrics); xz unpacks the demo databases.
program_packages=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev libssl-dev nlohmann-json3-dev xz-utils
  fonts-crosextra-carlito
)

# The test suite, the sanitizer build and fuzzing (clang), the window tests
# (Xvfb), the reference reader (mdbtools), the benchmarks (time, gzip) and
# the package checks (cpack's dpkg-shlibdeps and file, lintian,
# systemd-analyze).
test_packages=(
  clang libclang-rt-14-dev googletest libgtest-dev
  mdbtools xvfb xauth time gzip
  dpkg-dev file lintian systemd
)

# The Windows cross build (scripts/build-windows.sh) and its tests under
# Wine; the Linux build does not need them.
windows_packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 xdotool xvfb xauth fonts-crosextra-carlito googletest cmake file
  nlohmann-json3-dev xz-utils
)

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
  fi
}

install_windows_tools() { install_missing "${windows_packages[@]}"; }

if [ "${PELMORA_SETUP_ONLY_PACKAGES:-}" = 1 ]; then
  return 0 2>/dev/null || exit 0
fi

programs_only=0
case "${1:-}" in
  "") ;;
  --programs) programs_only=1 ;;
  *) echo "usage: bash scripts/setup.sh [--programs]" >&2; exit 2 ;;
esac

# CI builds with warnings as errors; a developer's build only shows them.
werror=OFF
[ -z "${CI:-}" ] || werror=ON
configure() {
  # Only the lines that say which test data is there and what is skipped.
  cmake -S "$top" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_WERROR=$werror \
    ${PELMORA_SHARED_DIR:+-DPELMORA_SHARED_DIR="$PELMORA_SHARED_DIR"} "$@" |
    { grep -E '^-- (Test data|Benchmark data|Window test)' || true; }
}

if [ "$programs_only" = 1 ]; then
  install_missing "${program_packages[@]}"
  # A build folder that already has the tests keeps them; a new one is made
  # without, as their packages may be missing.
  if [ -f "$build_dir/CMakeCache.txt" ]; then
    configure
  else
    configure -DPELMORA_BUILD_TESTS=OFF -DPELMORA_BUILD_BENCH=OFF
  fi
  cmake --build "$build_dir" -j"${PELMORA_JOBS:-$(nproc)}" --target pelmora pelmora-check
  exit 0
fi

install_missing "${program_packages[@]}" "${test_packages[@]}"
# The Windows cross tools too, so that scripts/test.sh also builds and runs
# the Windows programs' tests; PELMORA_WINDOWS=0 leaves them out.
if [ "${PELMORA_WINDOWS:-1}" != 0 ]; then install_windows_tools; fi

configure -DPELMORA_BUILD_TESTS=ON -DPELMORA_BUILD_BENCH=ON
cmake --build "$build_dir" -j"${PELMORA_JOBS:-$(nproc)}"
