// SPDX-License-Identifier: GPL-3.0-or-later
// The factory of the Wayland backend, defined by the Wayland backend's sources.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"

namespace platform {

// Connects to the compositor named by $WAYLAND_DISPLAY. Returns null, with the reason in
// `why`, when there is none there or it lacks a protocol the backend needs.
Result<std::unique_ptr<Backend>> createWaylandBackend();

}  // namespace platform
