#!/usr/bin/env bash
# Installs both Debian packages on this machine, uses them as an
# administrator would (a run that logs as root, the timer enabled, a
# drop-in), removes and purges them, and checks that nothing is left.
# Changes the system: run it by hand, as root, on a machine where Pelmora
# is not installed; the suite does not run it.
#   install-purge.sh BUILD_DIR
set -euo pipefail

build_dir=$(cd "$1" && pwd)
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "install-purge.sh: run it as root" >&2; exit 2; }
for package in pelmora pelmora-check; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
    echo "install-purge.sh: $package is installed already" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >/dev/null
debs=("$work"/out/pelmora-check_*.deb "$work"/out/pelmora_*.deb)

# Everything outside the package database, caches and apt's own logs.
snapshot() {
  find /etc /usr /lib /opt /var -xdev \
    \( -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log/apt \
       -o -path /var/log/dpkg.log -o -path /var/tmp -o -path /var/lib/man-db \) -prune -o -print | sort
}
snapshot >"$work/before"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
for package in pelmora pelmora-check; do
  dpkg-query -W -f='${Status}\n' "$package" | grep -q 'install ok installed' || fail "$package is not installed"
done
[ "$(systemctl is-enabled pelmora-check.timer 2>&1)" = disabled ] || fail "the timer is enabled after install"
pelmora-check --version
man -w pelmora-check pelmora >/dev/null || fail "the manual pages are not found"
bash -c 'source /usr/share/bash-completion/completions/pelmora-check && complete -p pelmora-check' >/dev/null ||
  fail "bash completion not loaded"

# A run as root that logs where the service logs, on a copy of a test
# database; the timer enabled and a drop-in, as the README says.
xz -dc "$top/tests/data/seeds-v2000.mdb.xz" >"$work/seeds.mdb"
install -d -m 700 /var/log/pelmora
pelmora-check --log-dir /var/log/pelmora "$work/seeds.mdb" >/dev/null || true
ls /var/log/pelmora/Pelmora*.log >/dev/null 2>&1 || fail "the root run wrote no log in /var/log/pelmora"
systemctl enable pelmora-check.timer >/dev/null 2>&1
[ -L /etc/systemd/system/timers.target.wants/pelmora-check.timer ] || fail "systemctl enable made no link"
mkdir -p /etc/systemd/system/pelmora-check.service.d
printf '[Service]\nReadWritePaths=/srv/access\n' >/etc/systemd/system/pelmora-check.service.d/folders.conf
echo 'PELMORA_CHECK_FOLDERS="/srv/access"' >/etc/default/pelmora-check

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pelmora pelmora-check >/dev/null 2>&1
[ -e /usr/bin/pelmora-check ] && fail "remove left /usr/bin/pelmora-check"
[ -d /var/log/pelmora ] || fail "remove took the logs (only purge should)"
# apt no longer knows a removed local package that left nothing to purge.
mapfile -t left < <(dpkg-query -W -f='${Package}\n' pelmora pelmora-check 2>/dev/null || true)
[ "${#left[@]}" -eq 0 ] || DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${left[@]}" >/dev/null 2>&1
if dpkg -l pelmora pelmora-check 2>/dev/null | grep -q '^[a-z][a-z] '; then
  fail "dpkg still knows the packages: $(dpkg -l pelmora pelmora-check | grep '^[a-z][a-z] ')"
fi

snapshot >"$work/after"
if ! diff "$work/before" "$work/after"; then fail "the file system differs after purge (above)"; fi

[ "$failures" -eq 0 ] || exit 1
echo "installed, used, removed and purged: nothing left"
