# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/run and scripts/screenshots: Kelvanu on a private virtual X server,
# found by its window class, clicked and photographed. Sourced, not run.
#
# kelvanu_xvfb_start sets DISPLAY and arranges for Kelvanu and the server to be stopped
# when the calling script exits, however it exits.

kelvanu_xvfb_pid=
kelvanu_pid=
kelvanu_workdir=

kelvanu_cleanup() {
  if [ -n "$kelvanu_pid" ]; then
    kill "$kelvanu_pid" 2>/dev/null || true
    wait "$kelvanu_pid" 2>/dev/null || true
    kelvanu_pid=
  fi
  if [ -n "$kelvanu_xvfb_pid" ]; then
    kill "$kelvanu_xvfb_pid" 2>/dev/null || true
    wait "$kelvanu_xvfb_pid" 2>/dev/null || true
    kelvanu_xvfb_pid=
  fi
  [ -z "$kelvanu_workdir" ] || rm -rf "$kelvanu_workdir"
}

# Starts Xvfb on a display it picks itself (-displayfd), so that it never meets a
# server that is already running, and exports DISPLAY for it.
kelvanu_xvfb_start() {
  kelvanu_workdir=$(mktemp -d "${TMPDIR:-/tmp}/kelvanu-xvfb.XXXXXX")
  trap kelvanu_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset \
    3>"$kelvanu_workdir/display" 2>"$kelvanu_workdir/xvfb.log" &
  kelvanu_xvfb_pid=$!
  local display= _
  for _ in $(seq 1 200); do
    if grep -q '^[0-9][0-9]*$' "$kelvanu_workdir/display" 2>/dev/null; then
      display=$(head -n 1 "$kelvanu_workdir/display")
      break
    fi
    kill -0 "$kelvanu_xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$kelvanu_workdir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$display"
}

# Starts the program in the background; its messages go to a log shown if it fails. It
# gets runtime and state folders of its own: alone on the virtual server, it starts
# centred and keeps no place in the user's files.
kelvanu_start() {
  mkdir -p -m 700 "$kelvanu_workdir/runtime" "$kelvanu_workdir/state"
  XDG_RUNTIME_DIR="$kelvanu_workdir/runtime" XDG_STATE_HOME="$kelvanu_workdir/state" \
    "$1" 2>"$kelvanu_workdir/kelvanu.log" &
  kelvanu_pid=$!
}

# The id of the mapped top-level window of class kelvanu/Kelvanu, or nothing.
kelvanu_window() {
  xwininfo -root -children 2>/dev/null |
    awk '/\("kelvanu" "Kelvanu"\)/ { print $1; exit }'
}

# The colour of one pixel of a window, as RRGGBB.
kelvanu_pixel() {
  xwd -silent -id "$1" 2>/dev/null |
    convert xwd:- -format "%[hex:p{$2,$3}]" info:- 2>/dev/null | cut -c1-6 | tr A-F a-f
}

# kelvanu_wait_for_panel WIDTH HEIGHT [X Y RRGGBB]
# Waits until the panel is mapped at WIDTH x HEIGHT and painted: the pixel at X,Y has
# the colour RRGGBB (by default a point of the title bar, in the bar's colour). Then
# prints its window id. Fails after ten seconds, or at once if the program has ended.
kelvanu_wait_for_panel() {
  local width=$1 height=$2 x=${3:-5} y=${4:-5} colour=${5:-444444} window geometry _
  for _ in $(seq 1 200); do
    if ! kill -0 "$kelvanu_pid" 2>/dev/null; then
      echo "kelvanu ended early:" >&2
      cat "$kelvanu_workdir/kelvanu.log" >&2
      return 1
    fi
    window=$(kelvanu_window)
    if [ -n "$window" ]; then
      geometry=$(xwininfo -id "$window" 2>/dev/null |
        awk '/Width:/ { w = $2 } /Height:/ { h = $2 } /Map State:/ { m = $3 }
             END { print w "x" h " " m }')
      if [ "$geometry" = "${width}x${height} IsViewable" ] &&
        [ "$(kelvanu_pixel "$window" "$x" "$y")" = "$colour" ]; then
        echo "$window"
        return 0
      fi
    fi
    sleep 0.05
  done
  return 1
}

# kelvanu_geometry NAME: the panel's geometry fact NAME (keyboard, help, close-button,
# help-button, help-page-close-button, or "key INDEX"), as the release build's
# kelvanu-panel-geometry gives it: a width and height, or a point.
kelvanu_geometry() {
  "$KELVANU_ROOT/build/release/tools/kelvanu-panel-geometry" |
    awk -v name="$*" 'index($0, name " ") == 1 { print substr($0, length(name) + 2); found = 1 }
                      END { exit !found }'
}

# Clicks the primary button at X,Y in the window's own coordinates, through XTest.
kelvanu_click() {
  xdotool mousemove --sync --window "$1" "$2" "$3" click 1
}

# Saves a picture of the window alone as PNG.
kelvanu_capture() {
  xwd -silent -id "$1" | convert xwd:- "png:$2"
}

# Stops the program with SIGTERM, which it answers by putting the keymap back and
# ending, and then the server.
kelvanu_stop() {
  kelvanu_cleanup
}
