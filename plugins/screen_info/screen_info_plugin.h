// SPDX-License-Identifier: GPL-3.0-or-later
// The host side of the screen-information plug-in: answers its channel from the window
// system's screens.
#pragma once

#include "engine/embedding/plugin_registrar.h"

namespace plugins {

void ScreenInfoPluginRegisterWithRegistrar(engine::PluginRegistrar& registrar);

}  // namespace plugins
