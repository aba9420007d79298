#!/usr/bin/env bash
# Times the engine on every benchmark database, side by side in one run with
#   cat file > /dev/null (warm cache),
#   bench_engine file (the seed pass's engine calls), and
#   pelmora-check --dry-run file (when build/pelmora-check exists),
# each several times (median), and prints per file the times, their ratio
# to cat, the peak RSS, and the targets.
#   bash bench/run.sh            (BENCH_RUNS=5 by default)
# Each database is unpacked into a temporary folder, checked against its
# sha256, and removed after its turn.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}
bench_dir=${PELMORA_SHARED_DIR:-$top/../shared}/bench
runs=${BENCH_RUNS:-5}

# One line per file: archive in $bench_dir, target for check / cat, sha256
# of the unpacked file ("-": not checked).
files=(
  "large-v2000.mdb.gz  1.3 c4b11fd4e4ff198a6b22a3b6b718993202cf857ce10ff2d17acdefa8f74b863d"
  "tables-8000.mdb.gz  1.5 d0fbf0bed36c2fc59a6422e69470f1698bfb1c5b5cb5242da8e7f5d86fe6d29e"
  "moved-1M.mdb.gz     1.5 df8a8c222aefa1227d7cdd3fc72473437545b36f73f57addf50703bd31cfb474"
  "wide255-50k.mdb.gz  1.5 2e322765f9675af4c366b980116262d3b980f2db7aa5996a71060513aaf3b4f2"
  "large-v2016.accdb.gz 1.3 657de290a3f11aca2b2791f79ded0e572013f51ff282605c0cb6f0af8bd9a72a"
)
rss_target_mb=16
for entry in "${files[@]}"; do
  archive=$bench_dir/${entry%% *}
  [ -f "$archive" ] || { echo "run.sh: $archive is absent (the benchmark files are not in the repository; set PELMORA_SHARED_DIR)" >&2; exit 1; }
done

for program in gzip sha256sum; do
  command -v "$program" >/dev/null || { echo "run.sh: $program is missing (Debian package gzip, coreutils)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

PELMORA_BUILD_DIR=$build_dir bash "$top/scripts/setup.sh" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
checker=
if [ -x "$build_dir/pelmora-check" ]; then
  # Run from a folder of its own: the tool writes its run log beside itself.
  mkdir "$work/check"
  cp "$build_dir/pelmora-check" "$work/check/"
  checker=$work/check/pelmora-check
fi

now_ns() { date +%s%N; }
# Runs "$@" once and sets elapsed_ms to its wall time. Not meant for a
# command substitution: a failure has to stop the whole run.
time_ms() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null 2>&1 || { echo "run.sh: $1 failed" >&2; exit 1; }
  end=$(now_ns)
  elapsed_ms=$(awk -v ns=$((end - start)) 'BEGIN {printf "%.1f", ns / 1e6}')
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN {print (v <= t) ? "ok" : "MISSED"}'; }
peak_rss_mb() {
  # The program's own exit status (4 for a dry run that finds repairs) is not the point here.
  { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } | awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}'
}

run_cat() { cat "$db"; }
run_engine() { "$build_dir/bench_engine" "$db"; }
# A dry run that finds repairs exits 4; 8 and above is a failure.
run_check() {
  local status=0
  (cd "$work" && "$checker" --dry-run "$(basename "$db")") || status=$?
  [ "$status" -lt 8 ]
}

rows=()
for entry in "${files[@]}"; do
  read -r archive target sha <<<"$entry"
  db=$work/${archive%.gz}
  gzip -dc "$bench_dir/$archive" >"$db"
  [ "$sha" = - ] || echo "$sha  $db" | sha256sum -c --quiet -
  echo "== ${archive%.gz}: $(stat -c %s "$db") bytes"
  "$build_dir/bench_engine" "$db" 2>/dev/null | awk 'NR <= 3 {print "  max: " $0}'
  cat "$db" >/dev/null  # warm the cache

  declare -A ms=()
  # Interleaved, so that a change in the machine's load hits all alike.
  declare -A samples=()
  for ((i = 0; i < runs; i++)); do
    for what in cat engine check; do
      [ "$what" != check ] || [ -n "$checker" ] || continue
      time_ms "run_$what"
      samples[$what]+="$elapsed_ms "
    done
  done
  for what in "${!samples[@]}"; do
    ms[$what]=$(printf '%s\n' ${samples[$what]} | median)
    echo "  $what: median ${ms[$what]} ms of ${samples[$what]}"
  done

  engine_rss=$(peak_rss_mb "$build_dir/bench_engine" "$db")
  engine_cat=$(ratio "${ms[engine]}" "${ms[cat]}")
  if [ -n "$checker" ]; then
    check_rss=$(cd "$work" && peak_rss_mb "$checker" --dry-run "$(basename "$db")")
    check_cat=$(ratio "${ms[check]}" "${ms[cat]}")
    check_ms=${ms[check]}
  else
    check_rss=- check_cat=- check_ms=-
  fi
  rows+=("$(printf '%-18s %7.1f %7.1f %6s %-6s %7s %6s %-6s %6s %6s %-6s' "${archive%.gz}" "${ms[cat]}" \
    "${ms[engine]}" "$engine_cat" "$(verdict "$engine_cat" "$target")" "$check_ms" "$check_cat" \
    "$([ "$check_cat" = - ] && echo - || verdict "$check_cat" "$target")" "$engine_rss" "$check_rss" \
    "$(verdict "$engine_rss" "$rss_target_mb")")")
  unset ms samples
  rm -f "$db"
done

echo
echo "$runs runs each, medians in ms; targets: engine and check within the file's ratio of cat"
echo "(given per file in the list), engine peak RSS <= $rss_target_mb MB"
printf '%-18s %7s %7s %6s %-6s %7s %6s %-6s %6s %6s %-6s\n' file cat engine /cat "" check /cat "" \
  "RSS-e" "RSS-c" ""
printf '%s\n' "${rows[@]}"
[ -n "$checker" ] || echo "pelmora-check: skipped ($build_dir/pelmora-check does not exist yet)"
