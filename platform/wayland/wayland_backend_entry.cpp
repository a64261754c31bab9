// SPDX-License-Identifier: GPL-3.0-or-later
// The Wayland module's entry, found by name when the module is opened.
#include "platform/wayland_backend_factory.h"

extern "C" __attribute__((visibility("default")))
const platform::WaylandBackendEntry kelvanuWaylandBackend{.create =
                                                              &platform::createWaylandBackend};
