// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard mode: the window's geometry and behaviour while the key grid is shown.
//
// `appliquerTailleClavier` completes once the window is exactly `kKeyboardSize`, fixed,
// above other windows, centred and not focusable. Only a failing window-service step
// makes it fail; the host refusing or ignoring the focus request does not.
#pragma once

#include "engine/core/task.h"
#include "engine/ui/geometry.h"

namespace app {

// Minimum, maximum and size of the window in keyboard mode.
inline constexpr engine::Size kKeyboardSize{490, 185};

engine::Task<> appliquerTailleClavier();

}  // namespace app
