#!/usr/bin/env bash
# Times the engine on the 190 MB benchmark database, side by side with
#   cat file > /dev/null (warm cache), mdb-export of the same tables, and
#   pelmora-check --dry-run (when build/pelmora-check exists),
# each run several times (median), and prints the ratios against the targets.
#   bash bench/run.sh            (BENCH_RUNS=5 by default)
# The database is unpacked into a temporary folder and removed afterwards.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}
archive=${PELMORA_SHARED_DIR:-$top/../shared}/bench/large-v2000.mdb.gz
expected_sha=c4b11fd4e4ff198a6b22a3b6b718993202cf857ce10ff2d17acdefa8f74b863d
runs=${BENCH_RUNS:-5}
[ -f "$archive" ] || { echo "run.sh: $archive is absent (the benchmark files are not in the repository; set PELMORA_SHARED_DIR)" >&2; exit 1; }

for program in mdb-export mdb-tables gzip sha256sum; do
  command -v "$program" >/dev/null || { echo "run.sh: $program is missing (Debian packages mdbtools, gzip)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

PELMORA_BUILD_DIR=$build_dir bash "$top/scripts/setup.sh" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
db=$work/large-v2000.mdb
gzip -dc "$archive" > "$db"
echo "$expected_sha  $db" | sha256sum -c --quiet -
mapfile -t tables < <(mdb-tables -1 "$db")

now_ns() { date +%s%N; }
# Runs "$@" once and sets elapsed_ms to its wall time. Not meant for a
# command substitution: a failure has to stop the whole run.
time_ms() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null || { echo "run.sh: $1 failed" >&2; exit 1; }
  end=$(now_ns)
  elapsed_ms=$(awk -v ns=$((end - start)) 'BEGIN {printf "%.1f", ns / 1e6}')
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

run_engine() { "$build_dir/bench_engine" "$db" 2>/dev/null; }
run_cat() { cat "$db"; }
run_mdbtools() { local t; for t in "${tables[@]}"; do mdb-export "$db" "$t"; done; }
checker=
if [ -x "$build_dir/pelmora-check" ]; then
  # Run from a folder of its own: the tool writes its run log beside itself.
  mkdir "$work/check"
  cp "$build_dir/pelmora-check" "$work/check/"
  checker=$work/check/pelmora-check
fi
run_check() { (cd "$work" && "$checker" --dry-run "$(basename "$db")"); }

echo "Engine maxima:"
run_engine | sed 's/^/  /'
cat "$db" >/dev/null  # warm the cache

declare -A ms
for what in engine cat mdbtools check; do
  [ "$what" != check ] || [ -n "$checker" ] || continue
  samples=()
  for ((i = 0; i < runs; i++)); do
    time_ms "run_$what"
    samples+=("$elapsed_ms")
  done
  ms[$what]=$(printf '%s\n' "${samples[@]}" | median)
  echo "$what: median ${ms[$what]} ms of ${samples[*]}"
done

rss_kb=$(/usr/bin/time -v "$build_dir/bench_engine" "$db" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
verdict() { awk -v v="$1" -v t="$3" -v op="$2" 'BEGIN {ok = (op == "<=") ? v <= t : v >= t; print ok ? "ok" : "MISSED"}'; }
engine_cat=$(ratio "${ms[engine]}" "${ms[cat]}")
mdb_engine=$(ratio "${ms[mdbtools]}" "${ms[engine]}")
rss_mb=$(awk -v k="$rss_kb" 'BEGIN {printf "%.1f", k / 1024}')
echo
echo "file: $(stat -c %s "$db") bytes, ${#tables[@]} tables, $runs runs each"
printf '%-28s %10s   target %-6s %s\n' \
  "engine / cat" "$engine_cat" "<= 2" "$(verdict "$engine_cat" "<=" 2)" \
  "mdbtools / engine" "$mdb_engine" ">= 20" "$(verdict "$mdb_engine" ">=" 20)" \
  "engine max RSS (MB)" "$rss_mb" "<= 24" "$(verdict "$rss_mb" "<=" 24)"
if [ -n "$checker" ]; then
  printf '%-28s %10s\n' "pelmora-check --dry-run / cat" "$(ratio "${ms[check]}" "${ms[cat]}")"
else
  echo "pelmora-check --dry-run: skipped ($build_dir/pelmora-check does not exist yet)"
fi
