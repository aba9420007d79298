#!/usr/bin/env bash
# Sets up Pelmora and tries it on a folder of demo databases (copies of the
# test fixtures, never the originals), as a user would: the tool copied into
# the folder that holds the databases.
#   bash scripts/run.sh           the window (needs a display)
#   bash scripts/run.sh --check   no window: pelmora-check on every demo database
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PELMORA_BUILD_DIR:-$top/build}
demo_dir=${PELMORA_DEMO_DIR:-$top/demo}
scenarios=${PELMORA_SHARED_DIR:-$top/../shared}/fixtures/scenarios

mode=window
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: bash scripts/run.sh [--check]" >&2; exit 2 ;;
esac

bash "$top/scripts/setup.sh"

rm -rf "$demo_dir"
mkdir -p "$demo_dir"
for f in "$scenarios"/*.mdb; do
  install -m 0644 "$f" "$demo_dir/"
done
install -m 0755 "$build_dir/pelmora" "$build_dir/pelmora-check" "$demo_dir/"
# password-broken-v2000.mdb is protected with the password "password".
( umask 077; printf 'DatabasePassword=password\n' > "$demo_dir/Pelmora.ini" )

cd "$demo_dir"
echo "Demo folder: $demo_dir (the run log is written there, Pelmora<date>.log)"
if [ "$mode" = check ]; then
  ./pelmora-check -- *.mdb || echo "(some databases failed; see the errors above)"
else
  exec ./pelmora
fi
