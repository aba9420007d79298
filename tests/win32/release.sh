#!/usr/bin/env bash
# The release archive as a user unpacks it: exactly the programs and
# README.txt; the programs stripped, still carrying their resources, and
# running; README.txt with CR LF line ends, naming the Windows places.
# Arguments: the archive, cmake, objdump, windres, the project version,
# wine, then --window EXE and/or --console EXE naming the programs it holds.
set -euo pipefail
zip=$1 cmake=$2 objdump=$3 windres=$4 version=$5 wine=$6
shift 6
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/win32/script-helpers.sh
source "$here/script-helpers.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected=README.txt
resources=()
while [ $# -gt 0 ]; do
  expected+=$'\n'$2
  resources+=("$1" "$work/$2")
  shift 2
done
members=$("$cmake" -E tar tf "$zip" | sort)
[ "$members" = "$(sort <<<"$expected")" ] || fail "the archive holds: $(tr '\n' ' ' <<<"$members")"
(cd "$work" && "$cmake" -E tar xf "$zip")

for ((i = 1; i < ${#resources[@]}; i += 2)); do
  exe=${resources[i]}
  "$objdump" -t "$exe" | grep -qx 'no symbols' || fail "$(basename "$exe") keeps its symbols"
  ! "$objdump" -h "$exe" | grep -q '\.debug' || fail "$(basename "$exe") keeps debug sections"
done
bash "$here/resources.sh" "$windres" "$version" "${resources[@]}" || fail "the packed programs' resources"
check=$work/pelmora-check.exe
[ "$(wine "$check" --version | tr -d '\r')" = "pelmora-check $version" ] || fail "the packed pelmora-check.exe does not run"

readme=$work/README.txt
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has a line without CR LF"
[ "$(tail -c 2 "$readme" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "README.txt does not end with CR LF"
for wanted in "Pelmora $version" 'pelmora.exe' 'pelmora-check.exe' '%LOCALAPPDATA%\pelmora' \
  '%APPDATA%\pelmora\Pelmora.ini' \
  'icacls Pelmora.ini /inheritance:r /grant:r "%USERNAME%:F" *S-1-5-32-544:F *S-1-5-18:F'; do
  grep -qF -- "$wanted" "$readme" || fail "README.txt lacks: $wanted"
done
exit $failed
