// SPDX-License-Identifier: GPL-3.0-or-later
// The factory of the backend for KDE Plasma's Wayland session, defined by the sources in
// kde/: the X11 backend on XWayland, typing into native programs through KWin.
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

}  // namespace platform
