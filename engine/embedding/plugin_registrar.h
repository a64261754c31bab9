// SPDX-License-Identifier: GPL-3.0-or-later
// What a plug-in is given when the host installs it: the engine's messenger, for its
// channels, and the window the engine draws into.
#pragma once

#include <string>

#include "engine/channels/binary_messenger.h"

namespace platform {
class NSViewController;
class NSWindow;
}  // namespace platform

namespace engine {

class PluginRegistrar {
 public:
  // `view` is the engine's view; both it and `messenger` outlive the registrar.
  PluginRegistrar(std::string key, BinaryMessenger& messenger, const platform::NSViewController& view)
      : key_(std::move(key)), messenger_(messenger), view_(view) {}
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  const std::string& key() const { return key_; }
  BinaryMessenger& messenger() const { return messenger_; }
  // The window whose content the engine is; null while it is in none.
  platform::NSWindow* window() const;

 private:
  std::string key_;
  BinaryMessenger& messenger_;
  const platform::NSViewController& view_;
};

}  // namespace engine
