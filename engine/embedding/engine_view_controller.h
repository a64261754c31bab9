// SPDX-License-Identifier: GPL-3.0-or-later
// The host side of the engine: the view controller that runs the UI inside a window.
//
// Creating one starts the engine: the binding, the binary messenger (which becomes the
// UI's default messenger) and the UI library, loaded from the bundle, whose entry routine
// runs as the loop's next task. Made a window's content, it draws the UI's frames into
// that window and feeds it the window's pointer input. It is also the plug-in registry:
// one registrar per plug-in key.
//
// A UI library that is missing or cannot be loaded ends the process with one line on
// standard error and exit status 1, as any other broken bundle file does.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/channels/binary_messenger.h"
#include "engine/embedding/app_library.h"
#include "engine/embedding/plugin_registrar.h"
#include "engine/ui/surface.h"
#include "platform/view_controller.h"

namespace engine {

class EngineViewController : public platform::NSViewController, private Surface {
 public:
  EngineViewController();
  ~EngineViewController() override;

  BinaryMessenger& binaryMessenger() { return messenger_; }
  // The UI library that runs in it.
  const AppLibrary& library() const { return *library_; }
  // The registrar of the plug-in `key`, made on first request.
  PluginRegistrar& registrarForPlugin(std::string_view key);

  void viewDidMoveToWindow(platform::NSWindow& window) override;
  void viewWillLeaveWindow(platform::NSWindow& window) override;
  void viewDidResize(platform::Size logical, double scale) override;
  void pointerEvent(const platform::PointerEvent& event) override;

 private:
  // Surface
  Size size() const override { return size_; }
  double scale() const override { return scale_; }
  void present(const Frame& frame, std::span<const IntRect> damage) override;
  bool requestFrame(std::function<void()> draw) override;
  void setCursor(CursorShape cursor) override;
  void setPointerRegions(std::span<const IntRect> regions) override;

  BinaryMessenger messenger_;
  std::unique_ptr<AppLibrary> library_;
  std::map<std::string, std::unique_ptr<PluginRegistrar>, std::less<>> registrars_;
  Size size_;
  double scale_ = 1;
};

}  // namespace engine
