// SPDX-License-Identifier: GPL-3.0-or-later
// The factory of the backend for KDE Plasma's Wayland session, defined by the sources in
// kde/: the X11 backend on XWayland, typing into native programs through KWin. They make a
// module of their own (libkelvanu-kde.so, needing the X11 and Wayland modules), opened at
// start when a Wayland session may be KWin's, and closed again when it is not.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"

namespace platform {

struct KwinStart {
  // The session is KWin's: KWin started us (WAYLAND_SOCKET), or WAYLAND_DISPLAY is KWin.
  bool onKwin = false;
  // One line for the user, or empty: how to choose Kelvanu as KWin's virtual keyboard when
  // it was started by hand, or why it cannot run when null is returned on KWin.
  std::string line;
};

// Null with `onKwin` false when this is no KWin session: the caller picks another backend.
std::unique_ptr<Backend> createKwinBackend(KwinStart& start);

// The module, in the engine library's folder, and its entry: a KwinBackendEntry.
inline constexpr const char* kKwinBackendModule = "libkelvanu-kde.so";
inline constexpr const char* kKwinBackendEntrySymbol = "kelvanuKwinBackend";
struct KwinBackendEntry {
  std::unique_ptr<Backend> (*create)(KwinStart& start);
};

}  // namespace platform
