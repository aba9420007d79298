#!/usr/bin/env bash
# Builds the engine's fuzz target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, replays the kept regression
# corpus (fuzz/corpus/engine.tar.xz, every input once, deterministic), then
# fuzzes for a bounded time from that corpus and the small test databases:
# ../shared's fixtures when present, else the repository's tests/data.
#   bash scripts/fuzz.sh [seconds]      (default 120; 0 replays only)
# Fails on any crash, sanitizer report, leak, timeout or memory blow-up; the
# input that caused it is kept in fuzz-out/. Once fixed, add it to the kept
# corpus (see fuzz/corpus/README.md) so that every later run replays it.
set -euo pipefail

seconds=${1:-120}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: bash scripts/fuzz.sh [seconds]" >&2; exit 2 ;;
esac

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_FUZZ_BUILD_DIR:-$top/build-fuzz}
fixtures=${PELMORA_SHARED_DIR:-$top/../shared}/fixtures
kept_archive=$top/fuzz/corpus/engine.tar.xz
out_dir=$top/fuzz-out
max_seed_bytes=$((600 * 1024))

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
cmake -S "$top" -B "$build_dir" \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DPELMORA_BUILD_FUZZ=ON -DPELMORA_BUILD_TESTS=OFF -DPELMORA_BUILD_GUI=OFF -DPELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target fuzz_engine fuzz_write -j"${PELMORA_JOBS:-$(nproc)}"

mkdir -p "$out_dir"
export UBSAN_OPTIONS=print_stacktrace=1
# fuzz_engine reads what it is given; fuzz_write repairs it in memory and
# checks that only counters changed.
targets=(fuzz_engine fuzz_write)
run_target() { "$build_dir/$1" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out_dir/$1-" "${@:2}"; }

# The kept inputs are mostly near-copies of test databases: packed together
# they take a few kilobytes each.
kept=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-kept.XXXXXX")
corpus=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-corpus.XXXXXX")
trap 'rm -rf "$kept" "$corpus"' EXIT
tar -C "$kept" -xJf "$kept_archive"
echo "Replaying the kept corpus: $(ls "$kept" | wc -l) inputs"
for target in "${targets[@]}"; do run_target "$target" -runs=0 "$kept"; done
[ "$seconds" -gt 0 ] || exit 0

# libFuzzer adds what it finds to the corpus folder: a throw-away copy, never
# the kept corpus or the test databases.
cp "$kept"/* "$corpus/"
if [ -d "$fixtures/real" ] && [ -d "$fixtures/scenarios" ]; then
  # The ACE files too, the encrypted ones included: without their password
  # they reach the encryption header's parser and the password check.
  for f in "$fixtures"/real/*.mdb "$fixtures"/scenarios/*.mdb "$fixtures"/ace/*/*.accdb "$fixtures"/ace/*/*.mdb; do
    [ -e "$f" ] || continue
    [ "$(stat -c %s "$f")" -lt "$max_seed_bytes" ] || continue
    cp "$f" "$corpus/$(basename "$(dirname "$f")")-$(basename "$f")"
  done
else
  echo "fuzz.sh: $fixtures absent; seeding from tests/data"
  for f in "$top"/tests/data/*.mdb.xz "$top"/tests/data/ace/*.accdb.xz; do
    name=$(basename "$f" .xz)
    xz -d -c "$f" > "$corpus/scenarios-$name"
    [ "$(stat -c %s "$corpus/scenarios-$name")" -lt "$max_seed_bytes" ] || rm "$corpus/scenarios-$name"
  done
fi
max_len=0
for f in "$corpus"/*; do
  size=$(stat -c %s "$f")
  [ "$size" -le "$max_len" ] || max_len=$size
done

# The time is shared between the targets, each on a copy of the seeds.
share=$(( (seconds + ${#targets[@]} - 1) / ${#targets[@]} ))
for target in "${targets[@]}"; do
  own=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-$target.XXXXXX")
  cp "$corpus"/* "$own/"
  echo "Fuzzing $target for ${share}s ($(ls "$own" | wc -l) seeds, -max_len=$max_len)"
  status=0
  run_target "$target" -max_total_time="$share" -max_len="$max_len" -print_final_stats=1 "$own" || status=$?
  rm -rf "$own"
  [ "$status" -eq 0 ] || exit "$status"
done
