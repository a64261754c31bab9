// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon as pictures for the window system (taskbars, window switchers): the
// same drawing as packaging/org.kelvanu.Kelvanu.svg, drawn here with Cairo so that the
// program needs no icon file to show it.
#pragma once

#include <vector>

#include "platform/backend.h"

namespace host {

// The icon drawn `side` × `side` pixels.
platform::IconImage programIcon(int side);
// The sizes taskbars and switchers ask for most: 32 and 64 pixels.
std::vector<platform::IconImage> programIcons();

}  // namespace host
