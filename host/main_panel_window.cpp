// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/main_panel_window.h"

#include "engine/embedding/engine_view_controller.h"
#include "platform/application.h"
#include "platform/class_registry.h"
#include "plugins/screen_info/screen_info_channel.h"
#include "plugins/screen_info/screen_info_plugin.h"
#include "plugins/window_service/window_service_channel.h"
#include "plugins/window_service/window_service_plugin.h"
#include "protocol/window_channel.h"

namespace host {
namespace {

using namespace platform;
namespace window_channel = protocol::window_channel;

const ClassRegistration<MainPanelWindow> registration{"MainPanelWindow"};

}  // namespace

void MainPanelWindow::awakeFromNib() {
  auto controller = std::make_shared<engine::EngineViewController>();
  NSRect windowFrame = frame();
  setContentViewController(controller);
  // A new content controller may size the window to its view: the window keeps its frame.
  setFrame(windowFrame, true);
  setLevel(kNSFloatingWindowLevel);
  setFloatingPanel(true);
  setHidesOnDeactivate(false);
  setCollectionBehavior(NSWindowCollectionBehaviorCanJoinAllSpaces |
                        NSWindowCollectionBehaviorFullScreenAuxiliary);
  setStyleMask(styleMask() | NSWindowStyleMaskNonactivatingPanel);

  std::weak_ptr<MainPanelWindow> self =
      std::static_pointer_cast<MainPanelWindow>(shared_from_this());
  engine::HostMethodChannel(window_channel::kName, controller->binaryMessenger())
      .setMethodCallHandler([self](const engine::MethodCall& call, engine::MethodResult& result) {
        handleWindowCall(self, call, result);
      });

  plugins::ScreenInfoPluginRegisterWithRegistrar(
      controller->registrarForPlugin(plugins::screen_info_channel::kPluginKey));
  plugins::WindowServicePluginRegisterWithRegistrar(
      controller->registrarForPlugin(plugins::window_service_channel::kPluginKey));

  NSPanel::awakeFromNib();
}

NSWindow* MainPanelWindow::initWithContentRect(NSRect contentRect, NSWindowStyleMask style,
                                               NSBackingStoreType backing, bool defer) {
  return NSPanel::initWithContentRect(contentRect, style, backing, defer);
}

Status MainPanelWindow::setFrameOrigin(NSPoint origin) {
  if (!place || startedUp_) return NSPanel::setFrameOrigin(origin);
  std::vector<NSRect> screens;
  for (const NSScreen& screen : NSScreen::screens()) screens.push_back(screen.frame());
  if (auto remembered = place->originFor(frame().size, screens)) origin = *remembered;
  // A window of fixed size is in the UI's keyboard mode, whose centring ends the start-up.
  if (minSize() != maxSize()) return NSPanel::setFrameOrigin(origin);
  startedUp_ = true;
  keyboardSize_ = frame().size;
  Status moved = NSPanel::setFrameOrigin(origin);
  place->panelMoved(frame().origin);
  return moved;
}

void MainPanelWindow::frameDidChange() {
  if (place && startedUp_ && frame().size == keyboardSize_) place->panelMoved(frame().origin);
}

void MainPanelWindow::handleWindowCall(const std::weak_ptr<MainPanelWindow>& window,
                                       const engine::MethodCall& call,
                                       engine::MethodResult& result) {
  if (call.method != window_channel::kSetFocalisable || !call.arguments.isBool())
    return result.notImplemented();

  const bool focusable = call.arguments.asBool();
  focalisable = focusable;
  if (focusable) {
    if (auto panel = window.lock())
      panel->setStyleMask(panel->styleMask() & ~NSWindowStyleMaskNonactivatingPanel);
    NSApp().setActivationPolicy(NSApplicationActivationPolicyRegular);
    NSApp().activateIgnoringOtherApps(true);
    if (auto panel = window.lock()) panel->makeKeyAndOrderFront(nullptr);
  } else {
    if (auto panel = window.lock()) {
      panel->setStyleMask(panel->styleMask() | NSWindowStyleMaskNonactivatingPanel);
      panel->resignFirstResponder();
    }
    // The activation policy stays what it was.
    NSApp().deactivate();
  }
  result.success(true);
}

}  // namespace host
