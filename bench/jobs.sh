#!/usr/bin/env bash
# pelmora-check over 8 copies of the 190 MB benchmark database, -j 4 side by
# side with -j 1 in the same run (median of several runs each), and the peak
# memory of each; prints the ratio against the target.
#   bash bench/jobs.sh            (BENCH_RUNS=5 by default)
# The copies are unpacked into a temporary folder and removed afterwards.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}
archive=${PELMORA_SHARED_DIR:-$top/../shared}/bench/large-v2000.mdb.gz
expected_sha=c4b11fd4e4ff198a6b22a3b6b718993202cf857ce10ff2d17acdefa8f74b863d
runs=${BENCH_RUNS:-5}
copies=8
jobs=4

for program in gzip sha256sum; do
  command -v "$program" >/dev/null || { echo "jobs.sh: $program is missing (Debian package gzip)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "jobs.sh: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

PELMORA_BUILD_DIR=$build_dir bash "$top/scripts/setup.sh" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-jobs.XXXXXX")
trap 'rm -rf "$work"' EXIT
gzip -dc "$archive" > "$work/db1.mdb"
echo "$expected_sha  $work/db1.mdb" | sha256sum -c --quiet -
# Real copies, not links: each file has its own pages in the cache, as
# separate databases would.
for ((i = 2; i <= copies; i++)); do cp "$work/db1.mdb" "$work/db$i.mdb"; done
files=()
for ((i = 1; i <= copies; i++)); do files+=("$work/db$i.mdb"); done
cat "${files[@]}" >/dev/null  # warm the cache

checker=$build_dir/pelmora-check
# A dry run: the copies stay as they are from one run to the next.
# A dry run that finds repairs exits 4; 8 and above is a failure.
run_j() {
  local status=0
  "$checker" --dry-run --no-log -j "$1" "${files[@]}" >/dev/null || status=$?
  [ "$status" -lt 8 ]
}

now_ns() { date +%s%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

j1=() jn=()
# Alternated, so that both see the same state of the machine.
for ((r = 0; r < runs; r++)); do
  for j in 1 "$jobs"; do
    start=$(now_ns)
    run_j "$j" || { echo "jobs.sh: pelmora-check -j $j failed" >&2; exit 1; }
    end=$(now_ns)
    ms=$(awk -v ns=$((end - start)) 'BEGIN {printf "%.1f", ns / 1e6}')
    if [ "$j" = 1 ]; then j1+=("$ms"); else jn+=("$ms"); fi
  done
done
m1=$(printf '%s\n' "${j1[@]}" | median)
mn=$(printf '%s\n' "${jn[@]}" | median)
echo "-j 1 over $copies copies: median $m1 ms of ${j1[*]}"
echo "-j $jobs over $copies copies: median $mn ms of ${jn[*]}"

rss_kb() { /usr/bin/time -v "$checker" --dry-run --no-log -j "$1" "${files[@]}" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
rss1=$(rss_kb 1)
rssn=$(rss_kb "$jobs")
# The program alone (libraries, no database), to tell a job's own memory
# from what the process holds once.
rss0=$(/usr/bin/time -v "$checker" --version 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')

ratio=$(awk -v a="$mn" -v b="$m1" 'BEGIN {printf "%.2f", a / b}')
verdict=$(awk -v v="$ratio" 'BEGIN {print (v <= 0.4) ? "ok" : "MISSED"}')
printf '%-34s %10s %10s %8s\n' measure value target verdict
printf '%-34s %10s %10s %8s\n' "-j $jobs / -j 1 time" "$ratio" "<= 0.4" "$verdict"
printf '%-34s %10s\n' "peak RSS -j 1 (MB)" "$(awk -v k="$rss1" 'BEGIN {printf "%.1f", k / 1024}')"
printf '%-34s %10s\n' "peak RSS -j $jobs (MB)" "$(awk -v k="$rssn" 'BEGIN {printf "%.1f", k / 1024}')"
printf '%-34s %10s\n' "peak RSS of the program alone (MB)" "$(awk -v k="$rss0" 'BEGIN {printf "%.1f", k / 1024}')"
# A job's own memory: with -j 1 what a file adds to the program; with -j N
# what the process holds beyond the program, shared out over the N jobs.
printf '%-34s %10s\n' "one job's own, -j 1 (MB)" "$(awk -v a="$rss1" -v z="$rss0" 'BEGIN {printf "%.2f", (a - z) / 1024}')"
printf '%-34s %10s\n' "one job's own, -j $jobs (MB)" "$(awk -v a="$rssn" -v z="$rss0" -v j="$jobs" 'BEGIN {printf "%.2f", (a - z) / j / 1024}')"
