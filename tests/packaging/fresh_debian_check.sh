#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a Kelvanu package on a fresh Debian 12: makes a minimal root with debootstrap
# (about a minute; needs root and the Debian mirror), installs the package there with
# apt-get, which must bring in every dependency, starts the program in the root on a
# virtual X server and sees its window, then removes the package and checks that none
# of its files is left. Not part of the test suite: it downloads the base system.
#
#   fresh_debian_check.sh PACKAGE.deb [ROOT]   (an existing ROOT is reused)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deb=$(realpath "$1")
root=${2:-$(mktemp -d "${TMPDIR:-/tmp}/kelvanu-debian.XXXXXX")/root}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ ! -x "$root/usr/bin/apt-get" ]; then
  echo "== debootstrap bookworm into $root"
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$root.debootstrap.log" 2>&1 \
    || { tail -20 "$root.debootstrap.log" >&2; fail "debootstrap failed"; }
fi
mount -t proc proc "$root/proc"
trap 'umount "$root/proc"' EXIT
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== install $(basename "$deb")"
cp "$deb" "$root/tmp/kelvanu.deb"
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends /tmp/kelvanu.deb >/dev/null
in_root dpkg -L kelvanu | sort >"$root.files"
for file in /usr/bin/kelvanu /usr/lib/kelvanu/libApp.so /usr/share/applications/org.kelvanu.Kelvanu.desktop; do
  grep -qxF "$file" "$root.files" || fail "the installed package lacks $file"
done

echo "== start it"
# The X server's socket is an abstract one, which the root shares with this machine.
"$here/../desktop/with-xvfb" bash -c '
  root=$1
  chroot "$root" env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME=/tmp kelvanu >"$root.program.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 400); do
    if xwininfo -root -tree | grep -qF " \"Kelvanu\")"; then
      xwininfo -root -tree | grep -F " \"Kelvanu\")"
      kill $pid; wait $pid 2>/dev/null; exit 0
    fi
    kill -0 $pid 2>/dev/null || { cat "$root.program.log" >&2; exit 1; }
    sleep 0.05
  done
  kill $pid; exit 1' _ "$root" || fail "no Kelvanu window appeared"

echo "== remove it"
in_root apt-get remove -y -qq kelvanu >/dev/null
if in_root dpkg -s kelvanu >/dev/null 2>&1; then fail "kelvanu is still installed"; fi
left=0
while read -r file; do
  case $file in /. | /usr | /usr/bin | /usr/lib | /usr/share | /usr/share/* ) [ -d "$root$file" ] && continue ;; esac
  if [ -e "$root$file" ] || [ -L "$root$file" ]; then
    echo "left behind: $file" >&2
    left=1
  fi
done <"$root.files"
[ "$left" -eq 0 ] || fail "removing the package left files behind"
echo "installed, started and removed cleanly on a fresh Debian 12"
