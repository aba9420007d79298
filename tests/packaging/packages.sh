#!/usr/bin/env bash
# Builds the Debian packages from a build folder into a temporary folder and
# checks them as a packager would: two packages, lintian-clean, no Qt in the
# command line's, the version everywhere the project's, hardened stripped
# programs, systemd units that systemd accepts, the timer disabled.
#   packages.sh BUILD_DIR VERSION [CPACK]
# Exits 77 (skipped) when cpack's dpkg-shlibdeps or lintian is missing.
set -euo pipefail

build_dir=$1
version=$2
cpack=${3:-cpack}

for tool in dpkg-shlibdeps lintian systemd-analyze readelf; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
check_deb=$work/out/pelmora-check_${version}_${arch}.deb
window_deb=$work/out/pelmora_${version}_${arch}.deb
mapfile -t debs < <(find "$work/out" -maxdepth 1 -name '*.deb' | sort)
[ "${#debs[@]}" -eq 2 ] || fail "cpack made ${#debs[@]} packages: ${debs[*]}"
for deb in "$check_deb" "$window_deb"; do
  [ -f "$deb" ] || { fail "no $(basename "$deb")"; exit 1; }
done

# Errors and warnings fail; information and pedantic notes are shown.
lintian --pedantic --info "$check_deb" "$window_deb" >"$work/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian reports errors or warnings"; fi

field() { dpkg-deb -f "$1" "$2"; }
for deb in "$check_deb" "$window_deb"; do
  [ "$(field "$deb" Version)" = "$version" ] || fail "$(basename "$deb"): version $(field "$deb" Version)"
done
relations=$(field "$check_deb" Pre-Depends Depends Recommends Suggests)
if grep -qi 'qt' <<<"$relations"; then fail "pelmora-check names a Qt package: $relations"; fi
field "$window_deb" Depends | grep -q 'libqt6widgets6' ||
  fail "pelmora does not depend on Qt Widgets: $(field "$window_deb" Depends)"
field "$check_deb" Depends | grep -q 'libssl3' || fail "pelmora-check does not depend on libssl3 (dlopened libcrypto)"

root=$work/root
dpkg-deb -x "$check_deb" "$root"
dpkg-deb -x "$window_deb" "$root"

[ "$("$root/usr/bin/pelmora-check" --version)" = "pelmora-check $version" ] ||
  fail "pelmora-check --version: $("$root/usr/bin/pelmora-check" --version)"
for page in pelmora-check pelmora; do
  head_line=$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | head -1)
  [[ $head_line == *"\"Pelmora $version\""* ]] || fail "$page.1 header: $head_line"
done
for package in pelmora-check pelmora; do
  entry=$(gzip -dc "$root/usr/share/doc/$package/changelog.gz" | head -1)
  [[ $entry == "pelmora ($version) "* ]] || fail "$package changelog's latest entry is not $version: $entry"
done

for completion in bash-completion/completions/pelmora-check zsh/vendor-completions/_pelmora-check \
  fish/vendor_completions.d/pelmora-check.fish; do
  [ -f "$root/usr/share/$completion" ] || fail "pelmora-check has no $completion"
done

for program in pelmora-check pelmora; do
  # Read whole first: grep -q leaving early would break the pipe.
  binary=$root/usr/bin/$program
  sections=$(readelf -SW "$binary") dynamic=$(readelf -dW "$binary") segments=$(readelf -lhW "$binary")
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q '\.symtab' <<<"$sections" && fail "$program is not stripped"
  grep -q 'BIND_NOW' <<<"$dynamic" || fail "$program is not linked with -z now"
  grep -q 'GNU_RELRO' <<<"$segments" || fail "$program has no RELRO"
  grep -q 'Type: *DYN' <<<"$segments" || fail "$program is not position-independent"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -qE '__[a-z]+_chk\b' <<<"$symbols" || fail "$program calls no fortified function"
done

# systemd-analyze looks for the units' targets and the ExecStart program in
# the root it is given: the host's targets, the package's files.
units=$root/lib/systemd/system
for unit in /lib/systemd/system/*.target /lib/systemd/system/*.slice /lib/systemd/system/*.socket; do
  [ -e "$units/$(basename "$unit")" ] || cp "$unit" "$units/"
done
verify=$(systemd-analyze verify --man=no --root="$root" \
  /lib/systemd/system/pelmora-check.service /lib/systemd/system/pelmora-check.timer 2>&1) ||
  fail "systemd-analyze verify failed"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
state=$(systemctl --root="$root" is-enabled pelmora-check.timer 2>&1 || true)
[ "$state" = disabled ] || fail "the timer is '$state' after install, not disabled"
state=$(systemctl --root="$root" is-enabled pelmora-check.service 2>&1 || true)
[ "$state" = static ] || fail "the service is '$state', not static (started by the timer only)"

[ "$failures" -eq 0 ] || { sed 's/^/lintian: /' "$work/lintian.log"; exit 1; }
echo "two packages, lintian-clean, version $version, hardened, units verified, timer disabled"
