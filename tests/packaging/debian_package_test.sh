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

# No maintainer scripts: nothing to run on install, and nothing that would keep the
# package listed after `apt remove`.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$control" = "control md5sums " ] || fail "the package's control files are: $control"

dpkg -x "$deb" "$workdir/root"
prefix=$workdir/root/usr
check_tree "$prefix"
cmp "$source_dir/packaging/org.kelvanu.Kelvanu.desktop" \
  "$prefix/share/applications/org.kelvanu.Kelvanu.desktop" || fail "the packaged launcher entry differs from the source"
run_installed "$prefix" "$build_dir" "$source_dir"
echo "the unpacked package runs"
