// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_mode.h"

#include "engine/channels/method_channel.h"
#include "engine/codec/value.h"
#include "plugins/window_service/window_service.h"
#include "protocol/window_channel.h"

namespace app {
namespace {

namespace window_channel = protocol::window_channel;
using engine::Task;

// Asks the host whether the panel may take the keyboard focus. The host's answer, and
// any failure to get one, make no difference to keyboard mode, so nothing is read or
// logged.
Task<> _focalisable(bool focalisable) {
  try {
    co_await engine::MethodChannel(window_channel::kName)
        .invokeMethod(window_channel::kSetFocalisable, engine::Value(focalisable));
  } catch (...) {
  }
}

}  // namespace

Task<> appliquerTailleClavier() {
  co_await _focalisable(false);
  auto& window = plugins::windowManager();
  // The window is resizable only while its limits and size change.
  co_await window.setResizable(true);
  co_await window.setMinimumSize(kKeyboardSize);
  co_await window.setMaximumSize(kKeyboardSize);
  co_await window.setSize(kKeyboardSize);
  co_await window.setAlwaysOnTop(true);
  co_await window.setAlignment(plugins::WindowAlignment::Center);
  co_await window.setResizable(false);
}

}  // namespace app
