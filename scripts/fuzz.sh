#!/usr/bin/env bash
# Builds the engine's fuzz target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, then fuzzes it for a bounded time
# from a corpus seeded with the small fixtures.
#   bash scripts/fuzz.sh [seconds]      (default 120)
# Fails on any crash, sanitizer report, leak, timeout or memory blow-up; the
# input that caused it is kept in fuzz-out/.
set -euo pipefail

seconds=${1:-120}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: bash scripts/fuzz.sh [seconds]" >&2; exit 2 ;;
esac

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_FUZZ_BUILD_DIR:-$top/build-fuzz}
fixtures=${PELMORA_SHARED_DIR:-$top/../shared}/fixtures
out_dir=$top/fuzz-out
max_seed_bytes=$((600 * 1024))

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
cmake -S "$top" -B "$build_dir" \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DPELMORA_BUILD_FUZZ=ON -DPELMORA_BUILD_TESTS=OFF -DPELMORA_BUILD_GUI=OFF >/dev/null
cmake --build "$build_dir" --target fuzz_engine -j2

# libFuzzer adds what it finds to the corpus folder: a throw-away copy, never
# the shared fixtures.
corpus=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-corpus.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
max_len=0
# The ACE files too, the encrypted ones included: without their password they
# reach the encryption header's parser and the password check.
for f in "$fixtures"/real/*.mdb "$fixtures"/scenarios/*.mdb "$fixtures"/ace/*/*.accdb "$fixtures"/ace/*/*.mdb; do
  [ -e "$f" ] || continue
  size=$(stat -c %s "$f")
  [ "$size" -lt "$max_seed_bytes" ] || continue
  cp "$f" "$corpus/$(basename "$(dirname "$f")")-$(basename "$f")"
  [ "$size" -le "$max_len" ] || max_len=$size
done
if [ "$max_len" -eq 0 ]; then
  echo "fuzz.sh: no seed files under $fixtures" >&2
  exit 1
fi

mkdir -p "$out_dir"
echo "Fuzzing fuzz_engine for ${seconds}s ($(ls "$corpus" | wc -l) seeds, -max_len=$max_len)"
UBSAN_OPTIONS=print_stacktrace=1 \
"$build_dir/fuzz_engine" \
  -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out_dir/" -print_final_stats=1 "$corpus"
