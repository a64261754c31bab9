// SPDX-License-Identifier: GPL-3.0-or-later
// The factory of the X11 backend, defined by the X11 backend's sources.
//
// The process's default backend. A build without the X11 backend still links: `backend()`
// then stops with a message naming the missing backend.
#pragma once

#include <memory>

#include "platform/backend.h"

namespace platform {

// Connects to the display named by $DISPLAY. Returns null when there is no usable display;
// the caller reports that.
std::unique_ptr<Backend> createX11Backend();

}  // namespace platform
