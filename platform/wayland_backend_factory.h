// SPDX-License-Identifier: GPL-3.0-or-later
// The factory of the Wayland backend, defined by the Wayland backend's sources, which make
// a module of their own (libkelvanu-wayland.so, with libwayland-client); the process opens
// it at start (backend.cpp) and reaches the factory through the module's one entry.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"

namespace platform {

// Connects to the compositor named by $WAYLAND_DISPLAY. Returns null, with the reason in
// `why`, when there is none there or it lacks a protocol the backend needs.
Result<std::unique_ptr<Backend>> createWaylandBackend();

// The module, in the engine library's folder, and its entry: a WaylandBackendEntry.
inline constexpr const char* kWaylandBackendModule = "libkelvanu-wayland.so";
inline constexpr const char* kWaylandBackendEntrySymbol = "kelvanuWaylandBackend";
struct WaylandBackendEntry {
  Result<std::unique_ptr<Backend>> (*create)();
};

}  // namespace platform
