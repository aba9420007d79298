#!/usr/bin/env bash
# pelmora-check.exe under Wine as a Windows user meets it: its help names
# the Windows places. Arguments: the wine program, pelmora-check.exe, the
# unpacked test data (build-win/tests/data).
set -euo pipefail
wine=$1
check=$2
data=$3
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# "/?" is the help, as "--help" is.
status=0
help=$("$wine" "$check" '/?' 2>&1 | tr -d '\r') || status=$?
[ "$status" -eq 0 ] || fail "/? ended with status $status"
[ "$help" = "$("$wine" "$check" --help | tr -d '\r')" ] || fail "/? does not print the help of --help"
for wanted in 'Usage: pelmora-check' '%LOCALAPPDATA%\pelmora' '%APPDATA%\pelmora\Pelmora.ini' \
  'icacls Pelmora.ini /inheritance:r /grant:r "%USERNAME%:F" *S-1-5-32-544:F *S-1-5-18:F'; do
  grep -qF -- "$wanted" <<<"$help" || fail "the help lacks: $wanted"
done
for unwanted in XDG_ chmod 'pelmora-check(1)' '~/.'; do
  ! grep -qF -- "$unwanted" <<<"$help" || fail "the help speaks of: $unwanted"
done

exit $failed
