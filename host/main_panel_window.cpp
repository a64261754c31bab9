// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/main_panel_window.h"

#include <algorithm>
#include <cmath>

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
  // Nothing here can fail in AppKit, and what a window system refuses changes nothing for
  // the panel: the outcomes are let go, here and in the focus handler below.
  // A new content controller may size the window to its view: the window keeps its frame.
  (void)setFrame(windowFrame, true);
  (void)setPreferredContentZoom(startZoom);
  (void)setLevel(kNSFloatingWindowLevel);
  (void)setFloatingPanel(true);
  (void)setHidesOnDeactivate(false);
  (void)setCollectionBehavior(NSWindowCollectionBehaviorCanJoinAllSpaces |
                              NSWindowCollectionBehaviorFullScreenAuxiliary);
  (void)setStyleMask(styleMask() | NSWindowStyleMaskNonactivatingPanel);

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
  keyboardSize_ = contentPointSize();
  Status moved = NSPanel::setFrameOrigin(origin);
  // The program's own placement: what the place file holds stays until the panel moves.
  startedUp_ = true;
  place->panelPlaced(frame().origin);
  return moved;
}

bool MainPanelWindow::showsKeyboard() const {
  const NSSize size = contentPointSize();
  // The content's size is the frame's, in whole points, divided by the zoom: within a
  // point of the keyboard's.
  return std::abs(size.width - keyboardSize_.width) < 1 &&
         std::abs(size.height - keyboardSize_.height) < 1;
}

void MainPanelWindow::frameDidChange() {
  if (place && startedUp_ && showsKeyboard()) place->panelMoved(frame().origin);
}

Status MainPanelWindow::zoomTo(double zoom) {
  Status zoomed = setPreferredContentZoom(zoom);
  if (!zoomed) return zoomed;
  // Grown from its top-left corner, the panel may now stick out of the screen.
  const NSRect now = frame();
  const NSRect area = screen().visibleFrame();
  auto fit = [](double origin, double length, double start, double end) {
    return std::max(start, std::min(origin, end - length));
  };
  const NSPoint inside{fit(now.origin.x, now.size.width, area.minX(), area.maxX()),
                       fit(now.origin.y, now.size.height, area.minY(), area.maxY())};
  if (inside != now.origin) return NSPanel::setFrameOrigin(inside);
  return zoomed;
}

void MainPanelWindow::scrollWheel(const PointerEvent& event) {
  if ((event.modifiers & kPointerModifierControl) == 0 || event.scrollDeltaY == 0)
    return NSPanel::scrollWheel(event);
  const double zoom = PanelZoom::step(preferredContentZoom(), event.scrollDeltaY < 0);
  if (zoom == preferredContentZoom()) return;
  if (zoomTo(zoom) && zoomFile) zoomFile->saveSoon(zoom);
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
      (void)panel->setStyleMask(panel->styleMask() & ~NSWindowStyleMaskNonactivatingPanel);
    (void)NSApp().setActivationPolicy(NSApplicationActivationPolicyRegular);
    (void)NSApp().activateIgnoringOtherApps(true);
    if (auto panel = window.lock()) (void)panel->makeKeyAndOrderFront(nullptr);
  } else {
    if (auto panel = window.lock()) {
      (void)panel->setStyleMask(panel->styleMask() | NSWindowStyleMaskNonactivatingPanel);
      panel->resignFirstResponder();
    }
    // The activation policy stays what it was.
    (void)NSApp().deactivate();
  }
  result.success(true);
}

}  // namespace host
