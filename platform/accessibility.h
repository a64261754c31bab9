// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the process may post keyboard events to other applications.
//
// On X11 that is whether the XTest extension is present and usable.
#pragma once

#include "platform/core_foundation.h"

namespace platform {

// The options key whose true value asks the system to show its request for the trust
// when the process does not have it.
inline constexpr char kAXTrustedCheckOptionPrompt[] = "AXTrustedCheckOptionPrompt";

bool AXIsProcessTrusted();
// Returns the trust; with the prompt option true and no trust, also shows the system's
// request (the answer comes later, so the result stays false this time).
bool AXIsProcessTrustedWithOptions(const CFDictionary& options);

}  // namespace platform
