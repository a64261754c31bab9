// The keyboard's only window: a floating panel on every desktop that hosts the engine and,
// by default, never takes the keyboard focus, so a click on a key leaves the focus with the
// application being typed in.
//
// It serves the window channel, on which the UI makes the panel focusable or not; the
// choice is one value for the whole process.
#pragma once

#include "engine/channels/host_method_channel.h"
#include "platform/window.h"

namespace host {

class MainPanelWindow : public platform::NSPanel {
 public:
  // Whether the panel may become the key and the main window. Only the window channel
  // changes it.
  static inline bool focalisable = false;

  void awakeFromNib() override;
  bool canBecomeKeyWindow() override { return focalisable; }
  bool canBecomeMainWindow() override { return focalisable; }
  platform::NSWindow* initWithContentRect(platform::NSRect contentRect,
                                          platform::NSWindowStyleMask style,
                                          platform::NSBackingStoreType backing,
                                          bool defer) override;

  // The window channel's handler; `window` may be gone by the time a call comes.
  static void handleWindowCall(const std::weak_ptr<MainPanelWindow>& window,
                               const engine::MethodCall& call, engine::MethodResult& result);
};

}  // namespace host
