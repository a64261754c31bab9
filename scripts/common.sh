# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/run and scripts/test: the Debian packages Kelvanu builds, runs
# and is tested with, and how to get them.

KELVANU_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Building and running.
KELVANU_BUILD_PACKAGES=(
  g++ cmake pkg-config
  libcairo2-dev libpango1.0-dev libx11-dev libxtst-dev libxrandr-dev libxext-dev
  libx11-xcb-dev libxcb1-dev
  libwayland-dev libxkbcommon-dev wayland-protocols librust-wayland-protocols-dev
  fonts-liberation2 fonts-dejavu-core
  gettext
)
# Testing and measuring, on top of the above.
KELVANU_TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  lintian
  # The French locale the translation tests make for themselves with localedef.
  locales
  xvfb x11-xkb-utils x11-utils xclip
  openbox fluxbox xfwm4 icewm xcompmgr dbus-daemon i3-wm twm
  clang libclang-rt-14-dev
  desktop-file-utils appstream dpkg-dev file librsvg2-bin
  # Real clients and desktops typed into: a GTK 3 entry, an xterm on XWayland under a
  # headless sway, clicked through its virtual-pointer protocol; foot, grim and
  # wl-clipboard for the Wayland desktop tests.
  python3-gi gir1.2-gtk-3.0 sway xwayland xterm xdotool foot grim wl-clipboard
  # A Java Swing text field (run from its source, which needs the JDK's compiler; the
  # JRE's X11 toolkit shows it).
  default-jdk-headless default-jre
  libwayland-dev librust-wayland-protocols-dev
  # KDE Plasma's compositor, headless, with the native programs typed into there: GTK 4, a
  # Qt 5 line edit on Wayland, Firefox.
  kwin-wayland gir1.2-gtk-4.0 python3-pyqt5 qtwayland5 firefox-esr
  # Chromium on the Wayland desktop (it acts on a key's evdev code), and Tk (wish), whose
  # keys go to a window it reparents, with no window manager.
  chromium tk
  # GNOME on Wayland: a headless gnome-shell (with XWayland and dconf for its settings),
  # our Shell extension's own tests under gjs (glib-compile-resources builds their
  # stand-in Shell modules), a GTK 4 entry and Firefox ESR as native clients, iproute2 for
  # the private loopback the test's Firefox page is served on.
  gnome-shell gjs dconf-gsettings-backend dconf-service libglib2.0-bin libglib2.0-dev-bin
  gir1.2-gtk-4.0 firefox-esr iproute2
)

# How long an install waits for another one (an unattended upgrade, a software centre,
# a second terminal) to let go of the package manager's lock, in seconds.
KELVANU_APT_LOCK_WAIT=${KELVANU_APT_LOCK_WAIT:-900}
# How often it looks again, in seconds.
KELVANU_APT_LOCK_POLL=${KELVANU_APT_LOCK_POLL:-5}

# Runs apt-get with the given arguments (as root, through sudo when not root), waiting
# while another program holds the package manager's locks: apt's own lock timeout for
# dpkg's lock, and tries again every few seconds for the package lists' lock, which
# older apt does not wait for. Its output goes where it would; a failure that is not a
# lock is reported at once.
kelvanu_apt_get() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  local start=$SECONDS said= log status
  log=$(mktemp "${TMPDIR:-/tmp}/kelvanu-apt.XXXXXX")
  while true; do
    status=0
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get \
      -o DPkg::Lock::Timeout="$KELVANU_APT_LOCK_WAIT" "$@" 2>"$log" || status=$?
    if [ "$status" -eq 0 ]; then
      grep -v '^$' "$log" >&2 || true
      rm -f "$log"
      return 0
    fi
    if grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$log" \
      && [ $((SECONDS - start)) -lt "$KELVANU_APT_LOCK_WAIT" ]; then
      [ -n "$said" ] || echo "Waiting for another package install to finish..." >&2
      said=yes
      sleep "$KELVANU_APT_LOCK_POLL"
      continue
    fi
    cat "$log" >&2
    rm -f "$log"
    return "$status"
  done
}

# Installs the named packages that are missing, in one apt-get call; nothing at all
# when every one is there.
kelvanu_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  kelvanu_apt_get update -qq \
    && kelvanu_apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

kelvanu_jobs() { nproc 2>/dev/null || echo 2; }
