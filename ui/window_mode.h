// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard mode: the window's geometry and behaviour while the key grid is shown.
//
// `appliquerTailleClavier` completes once the window is exactly `kKeyboardSize`, fixed,
// above other windows, centred and not focusable. Only a failing window-service step
// makes it fail; the host refusing or ignoring the focus request does not.
#pragma once

#include "engine/core/task.h"
#include "ui/panel_geometry.h"

namespace app {

engine::Task<> appliquerTailleClavier();

}  // namespace app
