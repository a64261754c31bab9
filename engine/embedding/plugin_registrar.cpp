// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/embedding/plugin_registrar.h"

#include "platform/view_controller.h"

namespace engine {

platform::NSWindow* PluginRegistrar::window() const { return view_.window(); }

}  // namespace engine
