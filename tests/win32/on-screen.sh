#!/usr/bin/env bash
# Runs a Windows test program whose cases create windows under Wine on this
# X server (run under xvfb-run), in a Wine prefix of its own ($WINEPREFIX)
# whose server is ended afterwards. Arguments: the wine program, then the
# test program and its arguments.
set -euo pipefail
wine=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The prefix is a fixture of its own (made before this test runs); made
# here only when the script is run alone.
bash "$here/wine-prefix.sh" "$wine"
status=0
"$wine" "$@" || status=$?
wineserver -k 2>/dev/null || true
exit "$status"
