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
#include <wayland-client.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/fatal_failure.h"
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

// KWin closed the connection it started us with: it stopped or restarted its virtual
// keyboard, or it ended. That is no failure: the run ends with status 0 and the program
// says why; KWin starts a new one when it wants one. The ending is reported before the
// keymap goes back, so that when XWayland is going away with KWin, what the teardown meets
// there stays unsaid: one line either way.
void kwinWentAway(x11::X11Backend& backend) {
  reportEnding(_("KWin closed the virtual keyboard's connection; ending"));
  backend.shutdown();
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
