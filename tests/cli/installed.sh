#!/usr/bin/env bash
# pelmora-check installed with `cmake --install` into a prefix of its own, as
# an administrator runs it: as root it logs in /var/log/pelmora and never in
# its bin folder; as a service account whose home does not exist it stops
# before it opens any database, saying why and what to do. Needs root (to
# write /var/log and to become nobody). Arguments: the build folder, the
# unpacked test data. Whatever it adds to /var/log/pelmora is taken away.
set -euo pipefail

build=$1
data=$2

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the installed program's places for root and for nobody need root"
  exit 77
fi

system_logs=/var/log/pelmora
work=$(mktemp -d)
chmod 755 "$work"
logs_existed=0
[ -e "$system_logs" ] && logs_existed=1
declare -A sizes=()
if [ "$logs_existed" = 1 ]; then
  for log in "$system_logs"/*.log; do
    [ -f "$log" ] && sizes[$log]=$(stat -c %s "$log")
  done
fi

# The logs as they were: new files go, grown ones lose what this run added.
cleanup() {
  if [ -d "$system_logs" ]; then
    for log in "$system_logs"/*.log; do
      [ -f "$log" ] || continue
      if [ -n "${sizes[$log]:-}" ]; then
        truncate -s "${sizes[$log]}" "$log"
      else
        rm -f "$log"
      fi
    done
    [ "$logs_existed" = 1 ] || rmdir "$system_logs" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix=$work/usr/local
cmake --install "$build" --prefix "$prefix" >/dev/null
program=$prefix/bin/pelmora-check
[ -x "$program" ] || fail "no $program installed"

mkdir -m 755 "$work/data" "$work/home"
install -m 644 "$data/scenarios/seeds-v2000.mdb" "$work/data/root.mdb"

echo "== root: the log in $system_logs, nothing beside the program"
status=0
(cd "$work/data" && env -u XDG_STATE_HOME HOME="$work/home" "$program" root.mdb >"$work/out" 2>"$work/err") ||
  status=$?
# 1: repairs were made.
[ "$status" -eq 1 ] || fail "status $status: $(cat "$work/err")"
grep -qx "Orders OrderID 57 => 121" "$work/out" || fail "no repair printed: $(cat "$work/out")"
[ -z "$(find "$prefix" -name '*.log')" ] || fail "a log under the prefix: $(find "$prefix" -name '*.log')"
[ -z "$(find "$work/home" "$work/data" -name '*.log')" ] || fail "a log in the home or data folder"
[ "$(stat -c %a "$system_logs")" = 700 ] || [ "$logs_existed" = 1 ] || fail "$system_logs is not private"
grep -qa ":  Verifying database root.mdb"$'\r'"\$" "$system_logs"/*.log || fail "no line for the run in $system_logs"
grep -qa ":  Orders OrderID 57 => 121"$'\r'"\$" "$system_logs"/*.log || fail "no repair line in $system_logs"

echo "== nobody without a home: stopped before any database, with the way out"
install -m 644 -o nobody "$data/scenarios/seeds-v2000.mdb" "$work/data/nobody.mdb"
status=0
(cd "$work/data" && env -u XDG_STATE_HOME HOME=/nonexistent \
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$program" nobody.mdb >"$work/out" 2>"$work/err") ||
  status=$?
# 8: a file could not be checked.
[ "$status" -eq 8 ] || fail "status $status, not 8"
[ ! -s "$work/out" ] || fail "printed: $(cat "$work/out")"
expected="pelmora-check: error 70: The run log folder /nonexistent/.local/state/pelmora cannot be made: Permission denied: /nonexistent
pelmora-check: log in another folder with --log-dir DIR, or write no log with --no-log"
[ "$(cat "$work/err")" = "$expected" ] || fail "the message: $(cat "$work/err")"
cmp -s "$data/scenarios/seeds-v2000.mdb" "$work/data/nobody.mdb" || fail "the database was changed"

echo "== nobody with --no-log: the repairs, no log"
status=0
(cd "$work/data" && env -u XDG_STATE_HOME HOME=/nonexistent \
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$program" --no-log nobody.mdb >"$work/out" 2>"$work/err") ||
  status=$?
[ "$status" -eq 1 ] || fail "status $status: $(cat "$work/err")"
grep -qx "Orders OrderID 57 => 121" "$work/out" || fail "no repair printed"
[ -z "$(find "$work" -name '*.log')" ] || fail "a log was written"
echo "ok"
