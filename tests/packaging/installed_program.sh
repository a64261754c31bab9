# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the tests of installed trees: checking a tree's files and starting the
# program from it on the X server that DISPLAY names. Source it; it sets `workdir`, a
# temporary folder removed on exit.

set -euo pipefail

workdir=$(mktemp -d "${TMPDIR:-/tmp}/kelvanu-installed.XXXXXX")
program_pid=
cleanup() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The files every installed tree holds, relative to its prefix.
installed_files=(
  bin/kelvanu
  lib/kelvanu/Info.plist
  lib/kelvanu/MainMenu.interface
  lib/kelvanu/libApp.so
  lib/kelvanu/libkelvanu-engine.so
  share/applications/org.kelvanu.Kelvanu.desktop
  share/metainfo/org.kelvanu.Kelvanu.metainfo.xml
  share/icons/hicolor/scalable/apps/org.kelvanu.Kelvanu.svg
  share/icons/hicolor/64x64/apps/org.kelvanu.Kelvanu.png
  share/icons/hicolor/256x256/apps/org.kelvanu.Kelvanu.png
  share/doc/kelvanu/copyright
  share/doc/kelvanu/changelog.gz
  share/man/man1/kelvanu.1.gz
  share/man/fr/man1/kelvanu.1.gz
  share/man/wo/man1/kelvanu.1.gz
  share/locale/fr/LC_MESSAGES/kelvanu.mo
  share/locale/wo/LC_MESSAGES/kelvanu.mo
  share/kelvanu/shell-extension/gnome-43/kelvanu@kelvanu.org/extension.js
  share/kelvanu/shell-extension/gnome-43/kelvanu@kelvanu.org/metadata.json
  share/kelvanu/shell-extension/gnome-45/kelvanu@kelvanu.org/extension.js
  share/kelvanu/shell-extension/gnome-45/kelvanu@kelvanu.org/metadata.json
)

# add_backend_modules BUILD_DIR: the backend modules that build made are installed too,
# each a file of every installed tree (lib/kelvanu/libkelvanu-x11.so, ...).
add_backend_modules() {
  local module
  for module in "$1"/bundle/libkelvanu-*.so; do
    case ${module##*/} in
      libkelvanu-engine.so) ;;
      *) installed_files+=("lib/kelvanu/${module##*/}") ;;
    esac
  done
}

# desktop_value FILE KEY: KEY's value in the file's [Desktop Entry] group.
desktop_value() {
  awk -v key="$2" '
    /^\[/ { group = $0; next }
    group == "[Desktop Entry]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$1"
}

# png_size FILE: "WIDTHxHEIGHT" from the PNG header.
png_size() {
  local signature
  signature=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [ "$signature" = 89504e470d0a1a0a ] || fail "$1 is not a PNG file"
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
  echo "${w}x${h}"
}

# check_tree PREFIX: the tree holds every file it must, its icons have their sizes, its
# launcher entry names its icon, and no binary looks for libraries at a fixed path.
check_tree() {
  local prefix=$1 file
  for file in "${installed_files[@]}"; do
    [ -f "$prefix/$file" ] || fail "$prefix/$file is missing"
  done
  [ -x "$prefix/bin/kelvanu" ] || fail "$prefix/bin/kelvanu is not executable"

  local size
  for size in 64 256; do
    local png=$prefix/share/icons/hicolor/${size}x${size}/apps/org.kelvanu.Kelvanu.png
    [ "$(png_size "$png")" = "${size}x${size}" ] \
      || fail "$png is $(png_size "$png"), not ${size}x${size}"
  done

  local icon
  icon=$(desktop_value "$prefix/share/applications/org.kelvanu.Kelvanu.desktop" Icon)
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] \
    || fail "the launcher's icon \"$icon\" is not among the installed icons"
  check_french "$prefix"

  local binaries=(bin/kelvanu)
  for file in "$prefix"/lib/kelvanu/*.so; do binaries+=("lib/kelvanu/${file##*/}"); done
  for file in "${binaries[@]}"; do
    local paths
    paths=$(readelf -d "$prefix/$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
    local entry
    for entry in ${paths//:/ }; do
      case $entry in
        '$ORIGIN'*) ;;
        *) fail "$prefix/$file looks for libraries in $entry, outside the installed tree" ;;
      esac
    done
  done
}

# check_french PREFIX: the installed program finds its French messages beside itself
# (under a French locale made here with localedef, so that none need be installed), and
# the French manual page reads.
check_french() {
  local prefix=$1
  mkdir -p "$workdir/locales"
  localedef -i fr_FR -f UTF-8 "$workdir/locales/fr_FR.UTF-8" >/dev/null 2>&1 || true
  [ -d "$workdir/locales/fr_FR.UTF-8" ] || fail "localedef could not make fr_FR.UTF-8 (Debian package locales)"
  local first
  first=$(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LOCPATH="$workdir/locales" LANG=fr_FR.UTF-8 \
    "$prefix/bin/kelvanu" --help | head -n 1)
  [ "$first" = "Utilisation : kelvanu [OPTION]" ] || fail "the French --help begins \"$first\""
  local page
  for page in fr wo; do
    zcat "$prefix/share/man/$page/man1/kelvanu.1.gz" | grep -q '^\.SH NOM$' \
      || fail "share/man/$page/man1/kelvanu.1.gz is not the French manual page"
  done
}

# check_missing_bundle_file PREFIX: without the property list the program stops with
# one line naming the installed file it looked for, and status 1.
check_missing_bundle_file() {
  local prefix=$1
  local broken=$workdir/broken
  cp -a "$prefix" "$broken"
  rm "$broken/lib/kelvanu/Info.plist"
  local status=0
  "$broken/bin/kelvanu" >"$workdir/broken.out" 2>"$workdir/broken.err" || status=$?
  [ "$status" -eq 1 ] || fail "without its property list the program exited with $status, not 1"
  local expected="kelvanu: $broken/lib/kelvanu/Info.plist: missing"
  [ "$(cat "$workdir/broken.err")" = "$expected" ] \
    || fail "without its property list the program said \"$(cat "$workdir/broken.err")\", not \"$expected\""
  rm -rf "$broken"
}

# run_installed PREFIX FOREIGN_DIR...: starts PREFIX/bin/kelvanu, waits until its
# window is on screen with the class its launcher entry names, and checks that it runs
# on the bundle of PREFIX and has loaded nothing from under any FOREIGN_DIR. Ends it.
run_installed() {
  local prefix=$1
  shift
  local class
  class=$(desktop_value "$prefix/share/applications/org.kelvanu.Kelvanu.desktop" StartupWMClass)
  [ -n "$class" ] || fail "the launcher entry names no StartupWMClass"

  "$prefix/bin/kelvanu" >"$workdir/program.log" 2>&1 &
  program_pid=$!

  # Polls for at most 20 s: the window appears once the engine has drawn the panel.
  local window= attempt
  for attempt in $(seq 1 400); do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      cat "$workdir/program.log" >&2
      fail "$prefix/bin/kelvanu exited before showing its window"
    fi
    window=$(xwininfo -root -tree 2>/dev/null | grep -F " \"$class\")" | awk '{ print $1; exit }' || true)
    if [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      break
    fi
    window=
    sleep 0.05
  done
  if [ -z "$window" ]; then
    xwininfo -root -tree >&2 || true
    fail "no viewable window of class \"$class\" appeared"
  fi

  local mapped
  mapped=$(awk '$6 ~ /^\// { print $6 }' "/proc/$program_pid/maps" | sort -u)
  local library
  for library in libApp.so libkelvanu-engine.so libkelvanu-x11.so; do
    grep -qxF "$prefix/lib/kelvanu/$library" <<<"$mapped" \
      || fail "$library was not loaded from $prefix/lib/kelvanu; loaded: $mapped"
  done
  # On X11 the other window systems' modules, and the libraries only they need, stay out.
  for library in libkelvanu-wayland.so libkelvanu-kde.so libkelvanu-gnome.so \
    libwayland-client.so libwayland-cursor.so; do
    if grep -F "/$library" <<<"$mapped"; then
      fail "an X11 start mapped $library"
    fi
  done
  local foreign
  for foreign in "$@"; do
    if grep -F "$foreign/" <<<"$mapped"; then
      fail "the installed program loaded the files above from $foreign"
    fi
  done

  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}
