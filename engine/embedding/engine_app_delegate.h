// SPDX-License-Identifier: GPL-3.0-or-later
// The base class of a host's application delegate: it declares the main-window outlet,
// through which the host finds the window that holds the engine's view controller.
//
// The outlet is named "mainWindow" in the interface file and holds the window weakly, as
// the application owns it.
#pragma once

#include <memory>

#include "platform/application.h"
#include "platform/window.h"

namespace engine {

class EngineAppDelegate : public platform::NSApplicationDelegate {
 public:
  static constexpr char kMainWindowOutlet[] = "mainWindow";

  EngineAppDelegate();

  std::shared_ptr<platform::NSWindow> mainWindow() const { return mainWindow_.lock(); }

  bool setOutlet(std::string_view name, std::shared_ptr<platform::NSObject> target) override;
  void applicationDidFinishLaunching(const platform::NSNotification& notification) override;

 private:
  std::weak_ptr<platform::NSWindow> mainWindow_;
};

}  // namespace engine
