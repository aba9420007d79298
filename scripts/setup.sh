#!/usr/bin/env bash
# Installs what Pelmora needs on Debian 12 (when missing), then configures and
# builds it into build/. Safe to run again: it only does what is left to do.
# Sourced with PELMORA_SETUP_ONLY_PACKAGES=1 it only defines the functions.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}

packages=(
  g++ clang libclang-rt-14-dev cmake make pkg-config
  qt6-base-dev libgl-dev googletest libgtest-dev
  fonts-crosextra-carlito
  mdbtools xvfb xauth time gzip xz-utils
  libssl-dev nlohmann-json3-dev dpkg-dev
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

install_missing "${packages[@]}"
# The Windows cross tools too, so that scripts/test.sh also builds and runs
# the Windows programs' tests; PELMORA_WINDOWS=0 leaves them out.
if [ "${PELMORA_WINDOWS:-1}" != 0 ]; then install_windows_tools; fi

# CI builds with warnings as errors; a developer's build only shows them.
werror=OFF
[ -z "${CI:-}" ] || werror=ON
# Only the lines that say which test data is there and what is skipped.
cmake -S "$top" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_WERROR=$werror \
  ${PELMORA_SHARED_DIR:+-DPELMORA_SHARED_DIR="$PELMORA_SHARED_DIR"} | { grep -E '^-- (Test data|Benchmark data|Window test)' || true; }
cmake --build "$build_dir" -j"${PELMORA_JOBS:-$(nproc)}"
