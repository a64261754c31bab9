#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package that CPack makes: its name, version and dependencies, exactly the
# files it must hold, lintian's verdict on it (no error, no warning), and its program, unpacked into a throwaway root, starting and
# running on the unpacked bundle with nothing from the build or the source tree.
#
#   debian_package_test.sh BUILD_DIR SOURCE_DIR VERSION   (on an X server: with-xvfb)
source "$(dirname "${BASH_SOURCE[0]}")/installed_program.sh"
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
add_backend_modules "$build_dir"
version=$3

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$workdir/out" >"$workdir/cpack.log" 2>&1 \
  || { cat "$workdir/cpack.log" >&2; fail "cpack failed"; }
debs=("$workdir"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages, not one"
deb=${debs[0]}
[ "$(basename "$deb")" = "kelvanu_${version}_$(dpkg --print-architecture).deb" ] \
  || fail "the package is named $(basename "$deb")"

# Informational tags are printed for whoever reads the log; errors and warnings fail.
command -v lintian >/dev/null || fail "lintian is not installed (Debian package lintian)"
lintian --fail-on error,warning --display-info "$deb" >"$workdir/lintian.log" 2>&1 \
  || { grep -v '^running with root privileges' "$workdir/lintian.log" >&2; fail "lintian finds errors or warnings"; }
grep -v '^running with root privileges' "$workdir/lintian.log" || true

[ "$(dpkg-deb -f "$deb" Package)" = kelvanu ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
depends_names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
# What the program links to, and the fonts it draws with.
for needed in libc6 libstdc++6 libcairo2 libpango-1.0-0 libpangocairo-1.0-0 libx11-6 \
  libxtst6 libxrandr2 fonts-liberation2 fonts-dejavu-core; do
  grep -qxF "$needed" <<<"$depends_names" || fail "Depends lacks $needed: $depends"
done

# Exactly the install tree's files under /usr: nothing missing, nothing stray (tests,
# benchmarks, headers).
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort >"$workdir/files"
printf 'usr/%s\n' "${installed_files[@]}" | sort >"$workdir/expected"
diff -u "$workdir/expected" "$workdir/files" >&2 || fail "the package's files differ from the above"
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print; bad = 1 } END { exit bad }' \
  || fail "the package has folders without mode 755"

# The maintainer scripts are the ones that place the GNOME Shell extension, and nothing
# else: no postrm, which would keep the package listed after `apt remove`.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$control" = "control md5sums postinst prerm triggers " ] || fail "the package's control files are: $control"
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$workdir" ./postinst ./prerm

dpkg -x "$deb" "$workdir/root"
prefix=$workdir/root/usr
check_tree "$prefix"
cmp "$source_dir/packaging/org.kelvanu.Kelvanu.desktop" \
  "$prefix/share/applications/org.kelvanu.Kelvanu.desktop" || fail "the packaged launcher entry differs from the source"

# postinst links the form that the installed gnome-shell (here a stand-in dpkg-query's
# answer) loads; a trigger run after a Shell upgrade changes it; prerm takes it away, and
# a folder of that name that is not ours is left alone.
mkdir -p "$workdir/fakebin"
printf '#!/bin/sh\n[ -n "$FAKE_SHELL_VERSION" ] || exit 1\nprintf %%s "$FAKE_SHELL_VERSION"\n' \
  >"$workdir/fakebin/dpkg-query"
chmod +x "$workdir/fakebin/dpkg-query"
link=$workdir/root/usr/share/gnome-shell/extensions/kelvanu@kelvanu.org
postinst() {
  PATH="$workdir/fakebin:$PATH" FAKE_SHELL_VERSION=$1 DPKG_ROOT=$workdir/root \
    sh "$workdir/postinst" "$2" || fail "postinst $2 failed"
}
for case in "43.9-0+deb12u2|configure|gnome-43" "44.1-1|configure|gnome-43" \
  "1:45.2-1|triggered|gnome-45" "47.0-2|triggered|gnome-45" "|configure|gnome-45"; do
  IFS='|' read -r shell_version action form <<<"$case"
  postinst "$shell_version" "$action"
  [ "$(readlink "$link")" = "/usr/share/kelvanu/shell-extension/$form/kelvanu@kelvanu.org" ] \
    || fail "GNOME Shell '$shell_version': the extension links to $(readlink "$link"), not $form"
  [ -f "$prefix/share/kelvanu/shell-extension/$form/kelvanu@kelvanu.org/metadata.json" ] \
    || fail "the package lacks the $form form"
done
DPKG_ROOT=$workdir/root sh "$workdir/prerm" remove || fail "prerm failed"
[ ! -e "$link" ] && [ ! -L "$link" ] || fail "prerm left the extension's link"
mkdir -p "$link"
postinst 43.9 configure
[ -d "$link" ] && [ ! -L "$link" ] && [ -z "$(ls -A "$link")" ] \
  || fail "postinst changed a folder that was not its own"
DPKG_ROOT=$workdir/root sh "$workdir/prerm" remove
[ -d "$link" ] || fail "prerm removed a folder that was not its own"
rmdir "$link"
echo "the extension's form follows the GNOME Shell version"

run_installed "$prefix" "$build_dir" "$source_dir"
echo "the unpacked package runs"
