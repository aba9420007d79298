#!/usr/bin/env bash
# Each program runs alone on a clean Windows: a PE32+ file for x86-64 that
# imports only Windows' own DLLs (no C++ runtime, no libwinpthread beside it).
# Arguments: the objdump to use, then the .exe files.
set -euo pipefail
objdump=$1
shift
own='^(KERNEL32|USER32|GDI32|ADVAPI32|SHELL32|COMCTL32|COMDLG32|OLE32|BCRYPT|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'
for exe in "$@"; do
  file -b "$exe" | grep -q '^PE32+ executable .*x86-64, for MS Windows' || { echo "not PE32+ x86-64: $exe: $(file -b "$exe")"; exit 1; }
  while read -r dll; do
    grep -qiE "$own" <<<"$dll" || { echo "$exe imports $dll"; exit 1; }
  done < <("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done
