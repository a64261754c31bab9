// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/embedding/engine_app_delegate.h"

#include "engine/core/event_loop.h"

namespace engine {

EngineAppDelegate::EngineAppDelegate() {
  // The application runs on the engine's loop from its launch on.
  EventLoop::current();
}

bool EngineAppDelegate::setOutlet(std::string_view name,
                                  std::shared_ptr<platform::NSObject> target) {
  if (name != kMainWindowOutlet) return false;
  auto window = std::dynamic_pointer_cast<platform::NSWindow>(target);
  if (!window) return false;
  mainWindow_ = window;
  return true;
}

void EngineAppDelegate::applicationDidFinishLaunching(const platform::NSNotification& notification) {
  // The engine started with its view controller; launching adds nothing to it.
  (void)notification;
}

}  // namespace engine
