// SPDX-License-Identifier: GPL-3.0-or-later
// The GNOME route module's entry, found by name when the module is opened.
#include "platform/gnome/shell_extension_route.h"
#include "platform/gnome/shell_extension_route_module.h"

extern "C" __attribute__((visibility("default")))
const platform::gnome::ShellExtensionRouteEntry kelvanuShellExtensionRoute{
    .create = &platform::gnome::createTextRoute};
