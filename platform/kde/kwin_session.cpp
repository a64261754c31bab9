// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the backend on KDE Plasma's Wayland session.
//
// KWin starts the virtual keyboard chosen in System Settings with WAYLAND_SOCKET set to a
// connection of its own, the only one that gets the input method, and DISPLAY set to
// XWayland. Started that way, Kelvanu's panel is its X11 window there and each letter goes
// by a commit to a native text field or by XTest to an X11 window. Started by hand on
// KWin, it says in one line how to choose it, then types by XTest alone; in both cases the
// Wayland clipboard is set too. A wlroots compositor's layer-shell route is never taken on
// KWin, which gives a clicked layer surface the keyboard focus.
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/kde/kwin_text_route.h"
#include "platform/kwin_backend_factory.h"
#include "platform/translation.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11_backend_factory.h"

namespace platform {
namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

void writeLine(const char* line) {
  const ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
  (void)ignored;
}

// KWin closed the connection it started us with: it stopped or restarted its virtual
// keyboard, or it ended. Leave as a close would, keymap first; KWin starts a new one when
// it wants one. When XWayland went with KWin, the keymap cannot be restored and the X11
// backend's own line says the connection is lost: one line either way.
void kwinWentAway(x11::X11Backend& backend) {
  backend.shutdown();
  const std::string line =
      std::string("kelvanu: ") + _("KWin closed the virtual keyboard's connection; ending") + "\n";
  writeLine(line.c_str());
  // Not std::exit: the backend's destructor would talk to an XWayland that may be ending
  // too, and say so in a second line. What a close must do is done.
  _exit(0);
}

}  // namespace

std::unique_ptr<Backend> createKwinBackend(KwinStart& start) {
  const bool startedByKwin = isSet("WAYLAND_SOCKET");
  if (!startedByKwin && !isSet("WAYLAND_DISPLAY")) return nullptr;
  // With WAYLAND_SOCKET set this takes that connection (and clears the variable, so that
  // nothing started from here inherits it).
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    if (!startedByKwin) return nullptr;
    start.onKwin = true;
    start.line = _("cannot use the Wayland connection given in WAYLAND_SOCKET");
    return nullptr;
  }
  std::string why;
  auto route = kde::KwinTextRoute::create(display, why);
  if (!route) {
    if (!startedByKwin) return nullptr;
    start.onKwin = true;
    start.line = why;
    return nullptr;
  }
  if (!startedByKwin && !route->isKwin()) return nullptr;
  start.onKwin = true;

  auto backend = createX11Backend();
  if (!backend) {
    start.line = _("KWin gave no XWayland display to show the panel on (is DISPLAY set?)");
    return nullptr;
  }
  if (!route->hasInputMethod()) {
    start.line = startedByKwin
                     ? _("the compositor that started Kelvanu gave it no input method; typing "
                         "into X11 programs only")
                     : _("to type into every program, choose Kelvanu in System Settings → "
                         "Input Devices → Virtual Keyboard; until then letters reach X11 "
                         "programs only, and every one is on the clipboard");
  }
  auto& x11Backend = static_cast<x11::X11Backend&>(*backend);
  if (startedByKwin) route->setLostHandler([&x11Backend] { kwinWentAway(x11Backend); });
  x11Backend.setNativeTextRoute(std::move(route));
  return backend;
}

}  // namespace platform
