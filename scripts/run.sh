#!/usr/bin/env bash
# Sets up Pelmora and tries it on a folder of demo databases (unpacked copies
# of the test databases in tests/data, never the originals), as a user would:
# the tool copied into the folder that holds the databases.
#   bash scripts/run.sh           the window (needs a display)
#   bash scripts/run.sh --check   no window: pelmora-check on every demo database
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}
demo_dir=${PELMORA_DEMO_DIR:-$top/demo}
# The repository's own test databases, xz-packed.
data_dir=$top/tests/data

mode=window
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: bash scripts/run.sh [--check]" >&2; exit 2 ;;
esac

bash "$top/scripts/setup.sh" --programs

rm -rf "$demo_dir"
mkdir -p "$demo_dir"
for f in "$data_dir"/*.mdb.xz; do
  ( umask 022; xz -d -c "$f" > "$demo_dir/$(basename "$f" .xz)" )
done
install -m 0755 "$build_dir/pelmora" "$build_dir/pelmora-check" "$demo_dir/"
# password-broken-v2000.mdb is protected with the password "password".
( umask 077; printf 'DatabasePassword=password\n' > "$demo_dir/Pelmora.ini" )

cd "$demo_dir"
echo "Demo folder: $demo_dir (the run log is written there, Pelmora<date>.log)"
if [ "$mode" = check ]; then
  # 1 and 4 (repairs made, repairs left) are no failure.
  ./pelmora-check -- *.mdb || [ $? -lt 8 ] || echo "(some databases failed; see the errors above)"
else
  exec ./pelmora
fi
