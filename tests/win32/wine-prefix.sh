#!/usr/bin/env bash
# Makes the Wine prefix $WINEPREFIX for the Windows tests, once: a 64-bit
# prefix, with Carlito (Calibri's metrics) as Wine's replacement for Calibri.
# $1 is the wine program.
set -euo pipefail
wine=${1:-wine}
: "${WINEPREFIX:?}"
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/.pelmora-ready" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Calibri /t REG_SZ /d Carlito /f >/dev/null
  wineserver -w
  touch "$WINEPREFIX/.pelmora-ready"
fi
