// SPDX-License-Identifier: GPL-3.0-or-later
// The host side of the window service: answers its channel by acting on the window the
// engine draws into, through the window-system layer.
#pragma once

#include "engine/embedding/plugin_registrar.h"

namespace plugins {

void WindowServicePluginRegisterWithRegistrar(engine::PluginRegistrar& registrar);

}  // namespace plugins
