// What a plug-in is given when the host installs it: the engine's messenger, for its
// channels, and the window the engine draws into.
#pragma once

#include <string>

#include "engine/channels/binary_messenger.h"

namespace platform {
class NSWindow;
}

namespace engine {

class EngineViewController;

class PluginRegistrar {
 public:
  PluginRegistrar(std::string key, EngineViewController& controller)
      : key_(std::move(key)), controller_(controller) {}
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  const std::string& key() const { return key_; }
  BinaryMessenger& messenger() const;
  // The window whose content the engine is; null while it is in none.
  platform::NSWindow* window() const;

 private:
  std::string key_;
  EngineViewController& controller_;
};

}  // namespace engine
