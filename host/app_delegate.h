// SPDX-License-Identifier: GPL-3.0-or-later
// The application's delegate: it opens the simulate channel once the application has
// launched, asks for the trust that posting keyboard events to other applications needs,
// types the characters the UI sends as synthetic keystrokes, and ends the application
// when its panel closes.
#pragma once

#include <memory>
#include <string>

#include "engine/channels/host_method_channel.h"
#include "engine/embedding/engine_app_delegate.h"

namespace host {

class AppDelegate : public engine::EngineAppDelegate {
 public:
  bool applicationShouldTerminateAfterLastWindowClosed(platform::NSApplication& sender) override;
  bool applicationSupportsSecureRestorableState(platform::NSApplication& sender) override;
  void applicationDidFinishLaunching(const platform::NSNotification& notification) override;
  AppDelegate() = default;

  // Asks for the trust, with the system's request shown when the process lacks it.
  bool demanderAccessibilite();
  // Posts one key-down and one key-up event that both carry the whole of `text`.
  void typeUnicode(const std::string& text);

  // The simulate channel's handler; `delegate` may be gone by the time a call comes.
  static void handleSimulateCall(const std::weak_ptr<AppDelegate>& delegate,
                                 const engine::MethodCall& call, engine::MethodResult& result);

 private:
  void installSimulateChannel();
};

}  // namespace host
