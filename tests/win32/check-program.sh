#!/usr/bin/env bash
# pelmora-check.exe under Wine as a Windows user meets it: its help names
# the Windows places, and a database deeper than 260 characters is found,
# checked and repaired (a copy in a temporary folder). Arguments: the wine
# program, pelmora-check.exe, the unpacked test data (build-win/tests/data).
set -euo pipefail
wine=$1
check=$2
data=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/win32/script-helpers.sh
source "$here/script-helpers.sh"

# "/?" is the help, as "--help" is.
status=0
help=$(wine "$check" '/?' 2>&1 | tr -d '\r') || status=$?
[ "$status" -eq 0 ] || fail "/? ended with status $status"
[ "$help" = "$(wine "$check" --help | tr -d '\r')" ] || fail "/? does not print the help of --help"
for wanted in 'Usage: pelmora-check' '%LOCALAPPDATA%\pelmora' '%APPDATA%\pelmora\Pelmora.ini' \
  'icacls Pelmora.ini /inheritance:r /grant:r "%USERNAME%:F" *S-1-5-32-544:F *S-1-5-18:F'; do
  grep -qF -- "$wanted" <<<"$help" || fail "the help lacks: $wanted"
done
for unwanted in XDG_ chmod 'pelmora-check(1)' '~/.'; do
  ! grep -qF -- "$unwanted" <<<"$help" || fail "the help speaks of: $unwanted"
done

# A copy of a scenario database 300 characters deep, by its Windows name.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deep=$work
while [ ${#deep} -lt 300 ]; do deep=$deep/level-${#deep}-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; done
mkdir -p "$deep"
cp "$data/scenarios/seeds-v2000.mdb" "$deep/"
chmod 600 "$deep/seeds-v2000.mdb"
windows() { local path="Z:$1"; echo "${path//\//\\}"; }
database=$(windows "$deep/seeds-v2000.mdb")

# Found from the top folder; then repaired by its full name, and sound after.
run() {
  status=0
  output=$(wine "$check" --no-log "$@" 2>&1 | tr -d '\r') || status=$?
}
run --dry-run -r "$(windows "$work")"
# 4: repairs needed and left undone.
[ "$status" -eq 4 ] || fail "the deep folder's dry run ended with status $status: $output"
grep -qxF "Verifying database $database (dry run: nothing is written)" <<<"$output" || fail "the deep database was not found: $output"
grep -qxF "There were 13 tables with incorrect autonumber seeds, none corrected (dry run)" <<<"$output" ||
  fail "the deep database's dry run: $output"
run "$database"
# 1: repairs made.
[ "$status" -eq 1 ] || fail "the deep database's repair ended with status $status: $output"
grep -qxF "There were 13 tables with incorrect autonumber seeds, all corrected" <<<"$output" ||
  fail "the deep database's repair: $output"
run "$database"
[ "$status" -eq 0 ] || fail "the deep database after its repair ended with status $status: $output"
grep -qxF "All tables verified as correct, no action taken" <<<"$output" || fail "the deep database after its repair: $output"

exit $failed
