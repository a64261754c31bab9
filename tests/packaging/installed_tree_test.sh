#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `cmake --install` into a prefix, then the prefix moved elsewhere: the moved tree holds
# what it must, and its program starts, shows its window and runs on its own bundle
# with nothing from the build or the source tree.
#
#   installed_tree_test.sh BUILD_DIR SOURCE_DIR   (on an X server: with-xvfb)
source "$(dirname "${BASH_SOURCE[0]}")/installed_program.sh"
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
add_backend_modules "$build_dir"

cmake --install "$build_dir" --prefix "$workdir/first" >"$workdir/install.log" \
  || { cat "$workdir/install.log" >&2; fail "cmake --install failed"; }
mkdir "$workdir/elsewhere"
mv "$workdir/first" "$workdir/elsewhere/moved"
prefix=$workdir/elsewhere/moved

check_tree "$prefix"
check_missing_bundle_file "$prefix"
run_installed "$prefix" "$build_dir" "$source_dir" "$workdir/first"
echo "the moved install tree runs"
