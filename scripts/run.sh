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
unpack() {  # packed file, unpacked copy
  case "$1" in
    *.xz) ( umask 022; xz -d -c "$1" > "$2" ) ;;
    *.gz) ( umask 022; gzip -d -c "$1" > "$2" ) ;;
  esac
}
# Access 97 to 2003 and 2007 to 365 files, one of them encrypted
# (standard-aes-v2010.accdb), and the front-end of a split database.
for f in "$data_dir"/*.mdb.xz "$data_dir"/ace/*.accdb.xz "$data_dir"/ace/*.accdb.gz; do
  name=$(basename "$f"); name=${name%.xz}; name=${name%.gz}
  unpack "$f" "$demo_dir/$name"
done
# The split database's back-end, where the front-end's link finds it: a
# copy of a database with broken seeds.
mkdir -p "$demo_dir/split-back-ends"
unpack "$data_dir/ace/seeds-v2007.accdb.xz" "$demo_dir/split-back-ends/seeds-v2007.accdb"
install -m 0755 "$build_dir/pelmora" "$build_dir/pelmora-check" "$demo_dir/"
# password-broken-v2000.mdb and standard-aes-v2010.accdb are protected with
# the password "password".
( umask 077; printf 'DatabasePassword=password\n' > "$demo_dir/Pelmora.ini" )

cd "$demo_dir"
echo "Demo folder: $demo_dir (the run log is written there, Pelmora<date>.log)"
if [ "$mode" = check ]; then
  # --follow-links: the split front-end's back-end is checked after it.
  # 1 and 4 (repairs made, repairs left) are no failure.
  ./pelmora-check --follow-links -- *.mdb *.accdb || [ $? -lt 8 ] ||
    echo "(some databases failed; see the errors above)"
else
  exec ./pelmora
fi
