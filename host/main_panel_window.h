// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's only window: a floating panel on every desktop that hosts the engine and,
// by default, never takes the keyboard focus, so a click on a key leaves the focus with the
// application being typed in.
//
// It serves the window channel, on which the UI makes the panel focusable or not; the
// choice is one value for the whole process.
#pragma once

#include "engine/channels/host_method_channel.h"
#include "host/panel_place.h"
#include "host/panel_zoom.h"
#include "platform/window.h"

namespace host {

class MainPanelWindow : public platform::NSPanel {
 public:
  // Whether the panel may become the key and the main window. Only the window channel
  // changes it.
  static inline bool focalisable = false;
  // Where the panel was when the program last ran, and where its moves are kept; none
  // (the tests that run the host in-process) leaves the panel where the UI puts it.
  static inline PanelPlace* place = nullptr;
  // The zoom the panel starts at, and where Ctrl and the wheel keep a new one; none (the
  // tests that run the host in-process) keeps the zoom in memory only.
  static inline double startZoom = 1.0;
  static inline PanelZoom* zoomFile = nullptr;

  // Zooms the panel to `zoom`, keeping it inside the visible frame of its screen.
  platform::Status zoomTo(double zoom);

  void awakeFromNib() override;
  bool canBecomeKeyWindow() override { return focalisable; }
  bool canBecomeMainWindow() override { return focalisable; }
  platform::NSWindow* initWithContentRect(platform::NSRect contentRect,
                                          platform::NSWindowStyleMask style,
                                          platform::NSBackingStoreType backing,
                                          bool defer) override;

  // While the program starts, the UI centres the window twice: at its start-up size, and
  // again once it has the keyboard's fixed size, which ends the start-up. When a place is
  // remembered and the panel fits on a screen there, each of these moves goes to that
  // place instead, so the UI's steps run in their order and the panel never jumps from
  // the centre to its place. Later moves go where they are asked.
  platform::Status setFrameOrigin(platform::NSPoint origin) override;

  // The window channel's handler; `window` may be gone by the time a call comes.
  static void handleWindowCall(const std::weak_ptr<MainPanelWindow>& window,
                               const engine::MethodCall& call, engine::MethodResult& result);

 protected:
  // Keeps the keyboard panel's place; the help page's size is not the keyboard's, so its
  // place is never kept.
  void frameDidChange() override;
  // Ctrl and the wheel make the panel larger or smaller by steps; other scrolls go to the
  // content.
  void scrollWheel(const platform::PointerEvent& event) override;

 private:
  bool showsKeyboard() const;

  bool startedUp_ = false;
  platform::NSSize keyboardSize_{};
};

}  // namespace host
