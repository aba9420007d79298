#!/usr/bin/env bash
# The Windows programs under Wine, as a user meets them: pelmora.exe driven
# with xdotool on this X server (run under xvfb-run), window-probe reading
# what X cannot show, and pelmora-check.exe. Arguments: pelmora.exe,
# pelmora-check.exe, window-probe.exe, the unpacked test data
# (build-win/tests/data), the wine program.
set -euo pipefail

pelmora=$1
check=$2
probe=$3
data=$4
wine=${5:-wine}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The prefix is a fixture of its own (made before this test runs); made
# here only when the script is run alone.
bash "$here/wine-prefix.sh" "$wine"
work=$(mktemp -d)
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "windows shown:" >&2
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
    local name
    name=$(xdotool getwindowname "$id" 2>/dev/null || true)
    echo "  $name" >&2
    [ "$name" = "Ostrel Pelmora" ] || probe box "$name" >&2 || true
  done
  exit 1
}

# The id of the visible window with exactly this title, once it is up:
# given up after $2 seconds (default 60), and at once when the program (the
# process $pid started last) has ended without showing it.
wait_for() {
  local title=$1 tries=$((${2:-60} * 5)) id
  for ((i = 0; i < tries; i++)); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the program ended without showing '$title'" >&2
      return 1
    fi
    sleep 0.2
  done
  return 1
}

# Keys to the window with this id, once it has the keyboard focus.
press() {
  local id=$1
  shift
  sleep 0.5
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  sleep 0.5
  xdotool key --delay 150 "$@"
}

probe() { "$wine" "$probe" "$@"; }

expect_equal() {
  local what=$1 expected=$2 actual=$3
  if [ "$expected" != "$actual" ]; then
    echo "--- expected $what" >&2
    printf '%s\n' "$expected" | cat -A >&2
    echo "--- actual $what" >&2
    printf '%s\n' "$actual" | cat -A >&2
    fail "$what"
  fi
}

# Waits for the program to end; its exit status must be $2.
expect_end() {
  local pid=$1 status=0
  wait "$pid" || status=$?
  [ "$status" -eq "$2" ] || fail "the program ended with status $status, not $2"
}

# The repairs of the seed scenario databases (tests/data/README.md), in
# catalog order.
repairs=(
  "Orders OrderID 57 => 121"
  "AtMax ID 120 => 121"
  "EmptyNegative ID -5 => 1"
  "NegativeSeed ID -3 => 11"
  "AllNegative ID -20 => 1"
  "ZeroMax ID 0 => 1"
  "MSysLocal ID 3 => 6"
  "Abc ID 2 => 6"
  "Order Details DetailID 1 => 6"
  "SecondColumn ID 4 => 6"
  "DeletedTail ID 81 => 91"
  "BigTable ID 101 => 200001"
  "Größe Nummer 1 => 4"
)
summary="There were 13 tables with incorrect autonumber seeds, all corrected"

# The messages of a log, time stamps checked and cut off, back in UTF-8.
log_messages() {
  local log=$1 stamp='^[0-9]{1,2}/[0-9]{1,2}/[0-9]{4}( [0-9]{1,2}:[0-9]{2}:[0-9]{2} [AP]M)?:  '
  if LC_ALL=C grep -qavE "${stamp}.*"$'\r'"\$" "$log"; then fail "a line of $log has no time stamp or no CR LF"; fi
  LC_ALL=C sed -E "s#${stamp}##; s#\r\$##" "$log" | iconv -f CP1252 -t UTF-8
}

# Every byte that differs lies in the counter of a table definition: offset
# 20 of a 4096-byte Jet 4 page.
expect_only_counters_changed() {
  local original=$1 copy=$2 changed=0 offset
  while read -r offset _; do
    changed=1
    (((offset - 1) % 4096 >= 20 && (offset - 1) % 4096 < 24)) || fail "byte $((offset - 1)) changed outside a counter"
  done < <(cmp -l "$original" "$copy" || true)
  [ "$changed" -eq 1 ] || fail "no counter was written"
}

state() { probe layout | tr -d '\r' | sed -n "s/^$1 //p"; }

# Selects entry $2 of the file list and presses Check, through the tab
# order Check, FileBox, Exit; each step is checked before the next, as a
# loaded machine may drop a key.
check_file() {
  local main=$1 entry=$2
  press "$main" Tab
  [ "$(state focus)" = 102 ] || fail "Tab from Check did not reach the file list"
  for ((i = 0; i < 5 && $(state selected) != entry; i++)); do press "$main" Down; done
  [ "$(state selected)" = "$entry" ] || fail "file $entry was not selected"
  press "$main" shift+Tab
  [ "$(state focus)" = 103 ] || fail "shift+Tab from the file list did not reach Check"
  press "$main" space
}

# What Wine does once for a prefix on this display (its server, services
# and desktop) is done before anything is timed: the first window of the
# run then comes up as fast as the later ones.
probe layout >/dev/null 2>&1 || true

echo "== a folder without databases: the Info box alone, then the end"
mkdir -p "$work/empty/program" "$work/empty/data"
cp "$pelmora" "$work/empty/program/"
(cd "$work/empty/data" && exec "$wine" "$work/empty/program/pelmora.exe") &
pid=$!
box=$(wait_for Info) || fail "no Info box"
[ -z "$(xdotool search --onlyvisible --name '^Ostrel Pelmora$' 2>/dev/null || true)" ] || fail "the window is shown"
expect_equal "the box" "icon 0 buttons 1 owner 0
There are no databbases in this folder, please save the file to another location." "$(probe box Info)"
press "$box" Return
expect_end "$pid" 0
[ -z "$(ls "$work/empty/program" | grep -v pelmora.exe || true)" ] || fail "something was written beside the program"

echo "== Check on a copy of a scenario database"
mkdir -p "$work/check/program" "$work/check/data"
cp "$pelmora" "$work/check/program/"
install -m 644 "$data/scenarios/seeds-v2000.mdb" "$work/check/data/Prüfung.mdb"
install -m 644 "$data/scenarios/clean-v2000.mdb" "$work/check/data/ORDERS.MDB"
# ACE databases are listed beside the Jet ones.
install -m 644 "$data/ace/scenarios/seeds-v2007.accdb" "$work/check/data/Bestellungen.accdb"
# Wine shows dot files as hidden.
install -m 644 "$data/scenarios/clean-v2000.mdb" "$work/check/data/.hidden.mdb"
install -m 644 "$data/ace/scenarios/seeds-v2007.accdb" "$work/check/data/.hidden.accdb"
echo x >"$work/check/data/notes.txt"
(cd "$work/check/data" && exec "$wine" "$work/check/program/pelmora.exe") &
pid=$!
main=$(wait_for "Ostrel Pelmora") || fail "no window"
expect_equal "the layout" "$(cat "$here/window-layout.txt")" "$(probe layout | tr -d '\r')"

check_file "$main" 2
box=$(wait_for Info 60) || fail "no Operation Complete box; the window: $(probe layout | grep -E '^(focus|selected)' | tr '\r\n' '  ')"
expect_equal "the box" "icon 0 buttons 1 owner 1
Operation Complete." "$(probe box Info)"
expect_equal "the panel" "$(printf '%s\r\n' "${repairs[@]}" "$summary" | head -c -2)" "$(probe text 104)"
press "$box" Return
sleep 1
press "$main" Tab Tab
[ "$(state focus)" = 105 ] || fail "Tab, Tab from Check did not reach Exit"
press "$main" space
expect_end "$pid" 0

logs=("$work"/check/program/Pelmora*.log)
[ ${#logs[@]} -eq 1 ] && [ -f "${logs[0]}" ] || fail "no log beside the program"
LC_ALL=C grep -qa $'\xEF\xBB\xBF' "${logs[0]}" && fail "the log has a byte-order mark"
LC_ALL=C grep -qa "Pr"$'\xFC'"fung" "${logs[0]}" || fail "the log is not in code page 1252"
expect_equal "the log" "$(printf '%s\n' "Verifying database Prüfung.mdb" "${repairs[@]}" "$summary" "Clean up complete")" \
  "$(log_messages "${logs[0]}")"
expect_only_counters_changed "$data/scenarios/seeds-v2000.mdb" "$work/check/data/Prüfung.mdb"
cmp -s "$data/scenarios/clean-v2000.mdb" "$work/check/data/ORDERS.MDB" || fail "the other database changed"
cmp -s "$data/ace/scenarios/seeds-v2007.accdb" "$work/check/data/Bestellungen.accdb" || fail "the ACE database changed"

echo "== an error that no step handles: the platform's message, then the end"
mkdir -p "$work/error/program" "$work/error/data"
cp "$pelmora" "$work/error/program/"
install -m 644 "$data/scenarios/seeds-v2000.mdb" "$work/error/data/Orders.mdb"
# A folder where today's log should be: the run's first line cannot be written.
log_name="Pelmora$(date +%Y%-m%-d).log"
mkdir "$work/error/program/$log_name"
(cd "$work/error/data" && exec "$wine" "$work/error/program/pelmora.exe") &
pid=$!
main=$(wait_for "Ostrel Pelmora") || fail "no window"
check_file "$main" 0
box=$(wait_for Pelmora) || fail "no error box"
expect_equal "the box" "icon 1 buttons 1 owner 1
Run-time error '75':"$'\r\n\r\n'"Path/File access error: $(tr / '\\' <<<"Z:$work/error/program")\\$log_name" "$(probe box Pelmora)"
press "$box" Return
expect_end "$pid" 1
cmp -s "$data/scenarios/seeds-v2000.mdb" "$work/error/data/Orders.mdb" || fail "the database changed"

echo "== pelmora-check.exe"
mkdir -p "$work/cli/program" "$work/cli/data"
cp "$check" "$work/cli/program/"
install -m 644 "$data/scenarios/seeds-v2003.mdb" "$work/cli/data/Größe.mdb"
cd "$work/cli/data"
status=0
out=$("$wine" "$work/cli/program/pelmora-check.exe" --dry-run Größe.mdb | tr -d '\r') || status=$?
[ "$status" -eq 4 ] || fail "a dry run that found repairs ended with status $status, not 4"
cmp -s "$data/scenarios/seeds-v2003.mdb" Größe.mdb || fail "a dry run wrote the database"
grep -q "^Verifying database Größe.mdb (dry run: nothing is written)\$" <<<"$out" || fail "dry run: $out"
status=0
out=$("$wine" "$work/cli/program/pelmora-check.exe" Größe.mdb | tr -d '\r') || status=$?
[ "$status" -eq 1 ] || fail "a run that repaired ended with status $status, not 1"
expect_equal "pelmora-check's output" "$(printf '%s\n' "Verifying database Größe.mdb" "${repairs[@]}" "$summary")" "$out"
expect_only_counters_changed "$data/scenarios/seeds-v2003.mdb" Größe.mdb
logs=("$work"/cli/program/Pelmora*.log)
# The dry run's lines, then the real run's.
expect_equal "pelmora-check's log" \
  "$(printf '%s\n' "Verifying database Größe.mdb (dry run: nothing is written)" "${repairs[@]}" \
    "${summary/all corrected/none corrected (dry run)}" "Clean up complete" \
    "Verifying database Größe.mdb" "${repairs[@]}" "$summary" "Clean up complete")" \
  "$(log_messages "${logs[0]}")"
echo "all passed"
