// SPDX-License-Identifier: GPL-3.0-or-later
// The KDE Plasma module's entry, found by name when the module is opened.
#include "platform/kwin_backend_factory.h"

extern "C" __attribute__((visibility("default")))
const platform::KwinBackendEntry kelvanuKwinBackend{.create = &platform::createKwinBackend};
