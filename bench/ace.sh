#!/usr/bin/env bash
# The ACE side of the benchmark, kept apart from run.sh:
#  1. the Access 2016 benchmark database (large-v2016.accdb.gz) beside the
#     Jet 4 one (large-v2000.mdb.gz): bench_engine and cat on each, in the
#     same run, medians of BENCH_RUNS runs, and each engine / cat ratio;
#  2. the page decryption rate (MB/s) on the encrypted fixtures, through
#     OpenSSL's EVP as built, and again with AES-NI masked off
#     (OPENSSL_ia32cap) to show the rate comes from the hardware instructions.
#   bash bench/ace.sh            (BENCH_RUNS=5 by default)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}
shared=${PELMORA_SHARED_DIR:-$top/../shared}
runs=${BENCH_RUNS:-5}

PELMORA_BUILD_DIR=$build_dir bash "$top/scripts/setup.sh" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-ace-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

declare -A sha=(
  [large-v2000.mdb]=c4b11fd4e4ff198a6b22a3b6b718993202cf857ce10ff2d17acdefa8f74b863d
  [large-v2016.accdb]=657de290a3f11aca2b2791f79ded0e572013f51ff282605c0cb6f0af8bd9a72a
)
files=(large-v2000.mdb large-v2016.accdb)
for f in "${files[@]}"; do
  gzip -dc "$shared/bench/$f.gz" > "$work/$f"
  echo "${sha[$f]}  $work/$f" | sha256sum -c --quiet -
done

now_ns() { date +%s%N; }
time_ms() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null || { echo "ace.sh: $1 failed" >&2; exit 1; }
  end=$(now_ns)
  elapsed_ms=$(awk -v ns=$((end - start)) 'BEGIN {printf "%.1f", ns / 1e6}')
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

run_engine() { "$build_dir/bench_engine" "$1" 2>/dev/null; }
run_cat() { cat "$1"; }

declare -A ms
for f in "${files[@]}"; do
  echo "Engine maxima, $f:"
  run_engine "$work/$f" | sed 's/^/  /'
  cat "$work/$f" >/dev/null  # warm the cache
done
# Interleaved, so that both files see the same machine load.
declare -A samples
for ((i = 0; i < runs; i++)); do
  for f in "${files[@]}"; do
    for what in engine cat; do
      time_ms "run_$what" "$work/$f"
      samples[$f.$what]+="$elapsed_ms "
    done
  done
done
echo
printf '%-20s %12s %12s %14s\n' file "engine ms" "cat ms" "engine / cat"
for f in "${files[@]}"; do
  for what in engine cat; do
    ms[$f.$what]=$(printf '%s\n' ${samples[$f.$what]} | median)
  done
  printf '%-20s %12s %12s %14s\n' "$f" "${ms[$f.engine]}" "${ms[$f.cat]}" "$(ratio "${ms[$f.engine]}" "${ms[$f.cat]}")"
done
echo "(medians of $runs runs; the target is the same ratio for both files)"

enc=$shared/fixtures/ace/encrypted
encrypted=("$enc/rc4-cryptoapi-v2007.accdb:Test123" "$enc/agile-a-v2010.accdb:Test123"
           "$enc/agile-b-v2010.accdb:1234" "$enc/nonstandard-v2010.accdb:password" "$enc/encoded-b-v2000.mdb")
echo
echo "Page decryption rate (EVP as built; the CPU $(grep -qw aes /proc/cpuinfo && echo has || echo lacks) AES-NI):"
"$build_dir/bench_decrypt" "${encrypted[@]}" | sed 's/^/  /'
echo "Same, AES-NI masked off (OPENSSL_ia32cap=~0x200000200000000):"
OPENSSL_ia32cap="~0x200000200000000" "$build_dir/bench_decrypt" "${encrypted[@]}" | sed 's/^/  /'
