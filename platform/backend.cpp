// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/backend.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend_module.h"
#include "platform/fatal_failure.h"
#include "platform/headless/headless_backend.h"
#include "platform/kwin_backend_factory.h"
#include "platform/translation.h"
#include "platform/wayland_backend_factory.h"
#include "platform/x11_backend_factory.h"

namespace platform {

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
using Module = Result<std::unique_ptr<BackendModule>>;

// Which backends this build made a module of; a bundle may still lack one.
#ifdef KELVANU_X11_MODULE
constexpr bool kBuiltX11 = true;
#else
constexpr bool kBuiltX11 = false;
#endif
#ifdef KELVANU_WAYLAND_MODULE
constexpr bool kBuiltWayland = true;
#else
constexpr bool kBuiltWayland = false;
#endif
#ifdef KELVANU_KDE_MODULE
constexpr bool kBuiltKde = true;
#else
constexpr bool kBuiltKde = false;
#endif

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The Wayland backend where a compositor is reachable and offers what it needs, else X11
// on $DISPLAY (XWayland on the desktops whose compositor does not); KELVANU_BACKEND=wayland
// or x11 forces one. Each backend is a module of the bundle, opened only when its turn
// comes, so that a process maps the libraries of one window system; a module opened stays
// loaded, as the backend it made does. Every way of failing is one line; a module that
// cannot be opened is named in it.
Started startBackend() {
  const std::string forced = environment("KELVANU_BACKEND");
  if (!forced.empty() && forced != "wayland" && forced != "x11") {
    return Started::failure(
        fillIn(_("KELVANU_BACKEND must be wayland or x11, not \"%s\""), {forced.substr(0, 40)}));
  }
  const bool tryWayland =
      forced == "wayland" || (forced.empty() && !environment("WAYLAND_DISPLAY").empty());
  // Opened before the KDE module, which needs it too, so that it stays when that one is
  // closed again.
  std::optional<Module> waylandModule;
  if (tryWayland && kBuiltWayland)
    waylandModule.emplace(BackendModule::open(kWaylandBackendModule, kWaylandBackendEntrySymbol));

  // KDE Plasma first: KWin may have started us with a connection of its own, and its
  // session needs the X11 backend, whatever WAYLAND_DISPLAY says. Only a Wayland session
  // can be KWin's.
  const bool waylandSession =
      !environment("WAYLAND_SOCKET").empty() || !environment("WAYLAND_DISPLAY").empty();
  if (forced != "wayland" && waylandSession && kBuiltKde) {
    if (Module kde = BackendModule::open(kKwinBackendModule, kKwinBackendEntrySymbol)) {
      KwinStart start;
      auto backend = (*kde)->entry<KwinBackendEntry>().create(start);
      if (backend) {
        if (!start.line.empty()) sayLine(start.line);
        return backend;
      }
      if (start.onKwin) return Started::failure(start.line);
      // Not KWin's session: its module, and the X11 libraries it brought, go again.
      (*kde)->close();
    } else {
      sayLine(fillIn(_("%s; carrying on without the KDE Plasma route"), {kde.error()}));
    }
  }

  std::string whyNotWayland;
  if (tryWayland) {
    if (!waylandModule) {
      whyNotWayland = _("this build has no Wayland backend");
    } else if (!*waylandModule) {
      whyNotWayland = waylandModule->error();
    } else if (auto backend = (**waylandModule)->entry<WaylandBackendEntry>().create()) {
      return std::move(*backend);
    } else {
      whyNotWayland = backend.error();
    }
    if (forced == "wayland") return Started::failure(whyNotWayland);
  }
  if (!kBuiltX11) {
    return Started::failure(
        tryWayland ? fillIn(_("%s, and this build has no X11 backend"), {whyNotWayland})
                   : _("this build has no window-system backend (the X11 backend is missing)"));
  }
  Module x11Module = BackendModule::open(kX11BackendModule, kX11BackendEntrySymbol);
  if (!x11Module) {
    return Started::failure(
        tryWayland ? fillIn(_("%s, and the X11 backend cannot be loaded (%s)"),
                            {whyNotWayland, x11Module.error()})
                   : fillIn(_("the X11 backend cannot be loaded (%s)"), {x11Module.error()}));
  }
  if (auto backend = (*x11Module)->entry<X11BackendEntry>().create()) {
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
