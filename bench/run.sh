#!/usr/bin/env bash
# Times pelmora-check --dry-run --no-log on every benchmark database side by
# side with cat FILE > /dev/null, in one run, and prints each ratio to cat
# beside its target:
#   one CPU    both under taskset -c 0, warm cache: wall time
#   all CPUs   unpinned, warm cache: wall time, and CPU time (user + sys)
#   cold       the file dropped from the page cache (bench_measure --evict)
#              before each run of either program: wall time
#   peak RSS   of pelmora-check, the largest over its runs
#   bash bench/run.sh     (BENCH_RUNS=7 warm runs, BENCH_COLD_RUNS=5 cold)
#   PELMORA_CHECK=path    times that pelmora-check instead of the build's
#   BENCH_FLOOR=1         also times bench_read_floor (the file's bytes read
#                         by 1, 2, 3 and 5 threads, and mapped by 3, and
#                         nothing done with them) and prints, after the
#                         targets, what the least CPU time with all CPUs is
#                         for a scan that reads the file: the floor's CPU
#                         time with that many threads plus the check's own
#                         work (its pinned CPU time less the floor's, one
#                         thread pinned the same way)
# Every run is measured by bench_measure (wait4 of the child alone); runs are
# interleaved, cat then check, so that a change in the machine's load hits
# both alike; the figure is the median. Each database is unpacked into a
# temporary folder (on a disk, not tmpfs, for the cold runs), checked
# against its sha256, and removed after its turn.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}
bench_dir=${PELMORA_SHARED_DIR:-$top/../shared}/bench
runs=${BENCH_RUNS:-7}
cold_runs=${BENCH_COLD_RUNS:-5}

# One line per file: archive in $bench_dir, one-CPU target, cold target,
# sha256 of the unpacked file ("-": not checked).
files=(
  "large-v2000.mdb.gz   1.3 1.1 c4b11fd4e4ff198a6b22a3b6b718993202cf857ce10ff2d17acdefa8f74b863d"
  "tables-8000.mdb.gz   1.5 1.3 d0fbf0bed36c2fc59a6422e69470f1698bfb1c5b5cb5242da8e7f5d86fe6d29e"
  "moved-1M.mdb.gz      1.5 1.1 df8a8c222aefa1227d7cdd3fc72473437545b36f73f57addf50703bd31cfb474"
  "wide255-50k.mdb.gz   1.5 1.1 2e322765f9675af4c366b980116262d3b980f2db7aa5996a71060513aaf3b4f2"
  "large-v2016.accdb.gz 1.5 1.1 657de290a3f11aca2b2791f79ded0e572013f51ff282605c0cb6f0af8bd9a72a"
  "tables-32000.mdb.gz  1.5 1.1 1e66f82e78cb7b36c281bf567c00f6654308a7f846c29d99910e5682173d9cc3"
)
wall_target=1.0  # all CPUs, wall time
cpu_target=1.5   # all CPUs, CPU time
rss_target_mb=16
for entry in "${files[@]}"; do
  archive=$bench_dir/${entry%% *}
  [ -f "$archive" ] || { echo "run.sh: $archive is absent (the benchmark files are not in the repository; set PELMORA_SHARED_DIR)" >&2; exit 1; }
done
for program in gzip sha256sum taskset; do
  command -v "$program" >/dev/null || { echo "run.sh: $program is missing (Debian package gzip, coreutils, util-linux)" >&2; exit 1; }
done

PELMORA_BUILD_DIR=$build_dir bash "$top/scripts/setup.sh" >/dev/null
measure=$build_dir/bench_measure
checker=${PELMORA_CHECK:-$build_dir/pelmora-check}
floor=$build_dir/bench_read_floor
floor_threads="1 2 3 5"
[ "${BENCH_FLOOR:-0}" = 1 ] || floor=
for program in "$measure" "$checker" $floor; do
  [ -x "$program" ] || { echo "run.sh: $program was not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/var/tmp}/pelmora-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ "$(stat -f -c %T "$work")" = tmpfs ]; then
  echo "run.sh: $work is on tmpfs, where nothing can be dropped from the cache; set TMPDIR to a folder on a disk" >&2
  exit 1
fi

# Runs one measured command: "$1" is pinned, warm or cold, the rest the
# command. Appends "wall cpu rss" to the sample list named by $what.
run_one() {
  local mode=$1 wall cpu rss code
  shift
  case $mode in
  pinned) read -r wall cpu rss code < <("$measure" taskset -c 0 "$@") ;;
  warm) read -r wall cpu rss code < <("$measure" "$@") ;;
  cold) read -r wall cpu rss code < <("$measure" --evict "$db" "$@") ;;
  esac
  # A dry run that finds repairs exits 4; 8 and above is a failure.
  [ "${code:-99}" -lt 8 ] || { echo "run.sh: $* exited with $code" >&2; exit 1; }
  samples["$what.$mode.wall"]+="$wall "
  samples["$what.$mode.cpu"]+="$cpu "
  samples["$what.$mode.rss"]+="$rss "
}
median() { printf '%s\n' $1 | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
largest() { printf '%s\n' $1 | sort -g | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# "1.23/1.5" and, when over the target, a "!" after it.
against() { awk -v v="$1" -v t="$2" 'BEGIN {printf "%s/%s%s", v, t, (v <= t) ? "" : "!"}'; }

rows=()
floor_rows=()
for entry in "${files[@]}"; do
  read -r archive one_target cold_target sha <<<"$entry"
  name=${archive%.gz}
  db=$work/$name
  gzip -dc "$bench_dir/$archive" >"$db"
  [ "$sha" = - ] || echo "$sha  $db" | sha256sum -c --quiet -
  echo "== $name: $(stat -c %s "$db") bytes, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  cat "$db" >/dev/null  # warm the cache

  declare -A samples=()
  for ((i = 0; i < runs; i++)); do
    for mode in pinned warm; do
      what=cat run_one "$mode" cat "$db"
      what=check run_one "$mode" "$checker" --dry-run --no-log "$db"
    done
    if [ -n "$floor" ]; then
      what=read1 run_one pinned "$floor" read 1 "$db"
      for n in $floor_threads; do what=read$n run_one warm "$floor" read "$n" "$db"; done
      what=map3 run_one warm "$floor" map 3 "$db" 4
    fi
  done
  for ((i = 0; i < cold_runs; i++)); do
    what=cat run_one cold cat "$db"
    what=check run_one cold "$checker" --dry-run --no-log "$db"
  done
  declare -A med=()
  for key in "${!samples[@]}"; do med[$key]=$(median "${samples[$key]}"); done
  for mode in pinned warm cold; do
    echo "  $mode: cat ${med[cat.$mode.wall]} ms (cpu ${med[cat.$mode.cpu]}), check ${med[check.$mode.wall]} ms (cpu ${med[check.$mode.cpu]})"
  done
  rss_mb=$(awk -v kb="$(largest "${samples[check.warm.rss]} ${samples[check.pinned.rss]}")" 'BEGIN {printf "%.1f", kb / 1024}')
  rows+=("$(printf '%-18s %-12s %-12s %-12s %-12s %-10s' "$name" \
    "$(against "$(ratio "${med[check.pinned.wall]}" "${med[cat.pinned.wall]}")" "$one_target")" \
    "$(against "$(ratio "${med[check.warm.wall]}" "${med[cat.warm.wall]}")" "$wall_target")" \
    "$(against "$(ratio "${med[check.warm.cpu]}" "${med[cat.warm.cpu]}")" "$cpu_target")" \
    "$(against "$(ratio "${med[check.cold.wall]}" "${med[cat.cold.wall]}")" "$cold_target")" \
    "$(against "$rss_mb" "$rss_target_mb")")")
  if [ -n "$floor" ]; then
    # Ratios to cat's warm wall and CPU time. "own": the check's work beyond
    # reading, in units of cat's CPU time; the floor's one thread, not cat,
    # is taken off, as it starts up as a C++ program does.
    own=$(awk -v c="${med[check.pinned.cpu]}" -v k="${med[read1.pinned.cpu]}" -v w="${med[cat.warm.cpu]}" \
      'BEGIN {printf "%.2f", (c - k) / w}')
    row=$(printf '%-18s %-6s' "$name" "$own")
    for what in $(printf 'read%s ' $floor_threads) map3; do
      row+=$(printf ' %-18s' "$(awk -v fw="${med[$what.warm.wall]}" -v fc="${med[$what.warm.cpu]}" \
        -v cw="${med[cat.warm.wall]}" -v cc="${med[cat.warm.cpu]}" -v own="$own" \
        'BEGIN {printf "%.2f %.2f >=%.2f", fw / cw, fc / cc, fc / cc + own}')")
    done
    floor_rows+=("$row")
  fi
  unset samples med
  rm -f "$db"
done

echo
echo "pelmora-check --dry-run --no-log / cat, medians of $runs warm and $cold_runs cold runs;"
echo "each figure / its target, \"!\" where missed; RSS: peak MB of pelmora-check"
printf '%-18s %-12s %-12s %-12s %-12s %-10s\n' file "one CPU" "all: wall" "all: CPU" cold "RSS MB"
printf '%s\n' "${rows[@]}"
if [ -n "$floor" ]; then
  echo
  echo "bench_read_floor / cat, warm, all CPUs: wall, CPU, and >= the least CPU time a"
  echo "scan reading the file that way can have (the floor's CPU plus own: the"
  echo "check's pinned CPU time less the floor's pinned, over cat's)"
  header=$(printf '%-18s %-6s' file own)
  for n in $floor_threads; do header+=$(printf ' %-18s' "$n thread$([ "$n" = 1 ] || echo s)"); done
  printf '%s %-18s\n' "$header" "mapped, 3"
  printf '%s\n' "${floor_rows[@]}"
fi
