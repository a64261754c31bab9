// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/backend.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fatal_failure.h"
#include "platform/headless/headless_backend.h"
#include "platform/kwin_backend_factory.h"
#include "platform/translation.h"
#include "platform/wayland_backend_factory.h"
#include "platform/x11_backend_factory.h"

namespace platform {

// Weak, so that a build without one of the backends still links; their sources define them.
std::unique_ptr<Backend> createX11Backend() __attribute__((weak));
Result<std::unique_ptr<Backend>> createWaylandBackend() __attribute__((weak));
std::unique_ptr<Backend> createKwinBackend(KwinStart& start) __attribute__((weak));

namespace {

using platform::fillIn;

std::unique_ptr<Backend>& installed() {
  static std::unique_ptr<Backend> backend;
  return backend;
}

void sayLine(const std::string& text) {
  std::fputs(("kelvanu: " + text + "\n").c_str(), stderr);
}

using Started = Result<std::unique_ptr<Backend>>;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The Wayland backend where a compositor is reachable and offers what it needs, else X11
// on $DISPLAY (XWayland on the desktops whose compositor does not); KELVANU_BACKEND=wayland
// or x11 forces one. Every way of failing is one line.
Started startBackend() {
  const std::string forced = environment("KELVANU_BACKEND");
  if (!forced.empty() && forced != "wayland" && forced != "x11") {
    return Started::failure(
        fillIn(_("KELVANU_BACKEND must be wayland or x11, not \"%s\""), {forced.substr(0, 40)}));
  }
  // KDE Plasma first: KWin may have started us with a connection of its own, and its
  // session needs the X11 backend, whatever WAYLAND_DISPLAY says.
  if (forced != "wayland" && createKwinBackend) {
    KwinStart start;
    auto backend = createKwinBackend(start);
    if (backend) {
      if (!start.line.empty()) sayLine(start.line);
      return backend;
    }
    if (start.onKwin) return Started::failure(start.line);
  }
  const bool tryWayland =
      forced == "wayland" || (forced.empty() && !environment("WAYLAND_DISPLAY").empty());
  std::string whyNotWayland;
  if (tryWayland) {
    if (!createWaylandBackend) {
      whyNotWayland = _("this build has no Wayland backend");
    } else if (auto backend = createWaylandBackend()) {
      return std::move(*backend);
    } else {
      whyNotWayland = backend.error();
    }
    if (forced == "wayland") return Started::failure(whyNotWayland);
  }
  if (!createX11Backend) {
    return Started::failure(
        tryWayland ? fillIn(_("%s, and this build has no X11 backend"), {whyNotWayland})
                   : _("this build has no window-system backend (the X11 backend is missing)"));
  }
  if (auto backend = createX11Backend()) {
    if (tryWayland) {
      const std::string display = environment("DISPLAY");
      sayLine(fillIn(_("%s; using X11 on %s instead"),
                     {whyNotWayland, display.empty() ? _("the X display") : display}));
    }
    return backend;
  }
  if (tryWayland)
    return Started::failure(
        fillIn(_("%s, and there is no X display either (is DISPLAY set?)"), {whyNotWayland}));
  return Started::failure(_("cannot connect to the X display (is DISPLAY set?)"));
}

}  // namespace

void installBackend(std::unique_ptr<Backend> backend) {
  installed() = std::move(backend);
}

bool hasBackend() {
  return installed() != nullptr;
}

Backend& backend() {
  auto& current = installed();
  if (!current) {
    Started started = startBackend();
    if (started) {
      current = std::move(*started);
    } else {
      // The program cannot go on: it ends once the caller returns to the run loop. Until
      // then the calls go to a window system in memory, which can take them all.
      reportFatalFailure(started.error());
      current = std::make_unique<headless::HeadlessBackend>();
    }
  }
  return *current;
}

}  // namespace platform
