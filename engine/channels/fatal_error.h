// SPDX-License-Identifier: GPL-3.0-or-later
// Stops the process with a message on standard error, for programming errors in the use
// of channels that must never pass silently, in every build type.
#pragma once

#include <string_view>

namespace engine::detail {

[[noreturn]] void fatalChannelError(std::string_view message);

}  // namespace engine::detail
