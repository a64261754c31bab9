// SPDX-License-Identifier: GPL-3.0-or-later
// The layer-shell protocol's client header, which names an argument `namespace`: a
// keyword in C++.
#pragma once

// NOLINTBEGIN
#define namespace layer_namespace
#include "platform/wayland/protocols/wlr-layer-shell-unstable-v1-client.h"
#undef namespace
// NOLINTEND
