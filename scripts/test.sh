#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, then fuzzes the engine for a
# bounded time under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}

bash "$top/scripts/setup.sh"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 600
bash "$top/scripts/fuzz.sh" "${PELMORA_FUZZ_SECONDS:-120}"
