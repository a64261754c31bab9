# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/run and scripts/test: the Debian packages Kelvanu builds, runs
# and is tested with, and how to get them.

KELVANU_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Building and running.
KELVANU_BUILD_PACKAGES=(
  g++ cmake pkg-config
  libcairo2-dev libpango1.0-dev libx11-dev libxtst-dev libxrandr-dev libxext-dev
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
)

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
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq \
    && DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

kelvanu_jobs() { nproc 2>/dev/null || echo 2; }
