// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 module's entry, found by name when the module is opened.
#include "platform/x11_backend_factory.h"

extern "C" __attribute__((visibility("default")))
const platform::X11BackendEntry kelvanuX11Backend{.create = &platform::createX11Backend};
