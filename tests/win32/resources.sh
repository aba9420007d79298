#!/usr/bin/env bash
# What Explorer and the loader read from each program: an icon, version
# information of the project's version and a manifest (asInvoker, Windows
# 10/11, long paths; for the window also Common Controls 6 and per-monitor
# DPI awareness), as windres decompiles them.
# Arguments: windres, the project version (x.y.z), then --window EXE and/or
# --console EXE.
set -euo pipefail
windres=$1
version=$2
shift 2
IFS=. read -r major minor patch <<<"$version"
failed=0

expect() {
  local exe=$1 what=$2 pattern=$3
  grep -qE -- "$pattern" <<<"$rc" || { echo "FAIL: $exe: no $what (/$pattern/)"; failed=1; }
}

while [ $# -gt 0 ]; do
  kind=$1 exe=$2
  shift 2
  rc=$("$windres" -i "$exe" -O rc)
  expect "$exe" "icon group" '^[0-9]+ 14 /\* RT_GROUP_ICON \*/'
  expect "$exe" "VERSIONINFO" "^1 VERSIONINFO"
  expect "$exe" "file version" "^ FILEVERSION ${major:-0}, *${minor:-0}, *${patch:-0}, *0$"
  expect "$exe" "product version" "^ PRODUCTVERSION ${major:-0}, *${minor:-0}, *${patch:-0}, *0$"
  expect "$exe" "version text" "VALUE \"ProductVersion\", \"$version\""
  expect "$exe" "file version text" "VALUE \"FileVersion\", \"$version\""
  expect "$exe" "product name" 'VALUE "ProductName", "Ostrel Pelmora"'
  expect "$exe" "description" 'VALUE "FileDescription", "[^"]+"'
  expect "$exe" "copyright" 'VALUE "LegalCopyright", "Copyright \(C\) [0-9]{4} [^"]+"'
  expect "$exe" "original name" "VALUE \"OriginalFilename\", \"$(basename "$exe")\""
  expect "$exe" "manifest" '^1 24 /\* RT_MANIFEST \*/'
  expect "$exe" "asInvoker" 'requestedExecutionLevel level=""asInvoker""'
  expect "$exe" "Windows 10/11" 'supportedOS Id=""\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}""'
  expect "$exe" "longPathAware" '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>'
  if [ "$kind" = --window ]; then
    expect "$exe" "PerMonitorV2" '<dpiAwareness xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">PerMonitorV2'
    expect "$exe" "Common Controls 6" 'name=""Microsoft.Windows.Common-Controls"" version=""6\.0\.0\.0""'
  fi
done
exit $failed
