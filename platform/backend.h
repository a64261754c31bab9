// SPDX-License-Identifier: GPL-3.0-or-later
// The interface between the generic window-system layer and one window system.
//
// The generic classes (NSApplication, NSWindow, NSScreen, the keyboard events, the
// pasteboard, the accessibility check) keep all state and rules that do not depend on the
// window system (size limits, centring, which window may take the focus, when the
// application ends) and call a Backend for the rest. One backend serves the whole process:
// install one with `installBackend` before the first window-system call, otherwise the
// first call chooses one: Wayland where the compositor offers what the panel needs, X11
// otherwise (see backend.cpp).
//
// Everything runs on the run loop's thread. A backend reports window-system events to a
// window through its WindowClient, whenever they happen: the focus, frame, scale and state
// reports may also come from inside a call the window made (the headless backend reports
// them at once); pointer events and close requests never do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/pixel_buffer.h"
#include "platform/pointer_event.h"
#include "platform/status.h"
#include "platform/window_types.h"

namespace platform {

// What a window-system window reports to the platform window that owns it.
class WindowClient {
 public:
  virtual ~WindowClient() = default;

  virtual void backendPointerEvent(const PointerEvent& event) = 0;
  // The window system moved or resized the window (the user, the window manager, a zoom
  // or full-screen change). The client clamps the size to its limits and calls
  // `BackendWindow::setFrame` back when the clamped frame differs.
  virtual void backendFrameChanged(NSRect frame) = 0;
  virtual void backendScaleChanged(double scale) = 0;
  virtual void backendStatesChanged(WindowStates states) = 0;
  // The window now holds the keyboard focus (true) or lost it (false).
  virtual void backendFocusChanged(bool focused) = 0;
  // The user asked the window system to close the window (a close button it draws).
  virtual void backendCloseRequested() = 0;
  // Whether the window may take the keyboard focus now, for a click or a window-manager
  // offer of the focus. A backend may call this at any time.
  virtual bool backendAcceptsFocus() = 0;
};

// What a window is created with. The window starts hidden.
struct WindowDescription {
  NSRect frame{};
  NSWindowStyleMask styleMask = 0;
  std::string title{};
  NSSize minSize{0, 0};
  NSSize maxSize{kNoSizeLimit, kNoSizeLimit};
};

// One picture of the window's icon, for taskbars and window switchers: `width` × `height`
// pixels, row after row, each 0xAARRGGBB with the colour not premultiplied.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb{};
};

// One window-system window. Destroying it destroys the window-system window.
class BackendWindow {
 public:
  virtual ~BackendWindow() = default;

  // `frame` already respects the window's size limits.
  virtual Status setFrame(NSRect frame) = 0;
  virtual Status setTitle(const std::string& title) = 0;
  virtual Status setStyleMask(NSWindowStyleMask mask) = 0;
  virtual Status setTitleBarAppearance(const TitleBarAppearance& appearance) = 0;
  virtual Status setLevel(NSWindowLevel level) = 0;
  virtual Status setCollectionBehavior(NSWindowCollectionBehavior behavior) = 0;
  virtual Status setFloatingPanel(bool floating) = 0;
  virtual Status setHidesOnDeactivate(bool hides) = 0;
  // Passed on so that a window manager can honour them too; the generic window enforces
  // them itself. min <= max always holds.
  virtual Status setSizeLimits(NSSize min, NSSize max) = 0;
  virtual Status setBackgroundColor(std::uint32_t argb, bool opaque) = 0;
  virtual Status setSkipTaskbar(bool skip) = 0;
  // The pictures of the window's icon, in several sizes. A window system without window
  // icons keeps none.
  virtual Status setIcon(std::span<const IconImage> images) {
    (void)images;
    return Status::success();
  }

  // Shows the window above the others of its level; with `takeFocus`, also gives it the
  // keyboard focus (the caller checked that the window may take it).
  virtual Status orderFront(bool takeFocus) = 0;
  virtual Status orderOut() = 0;
  // Gives the keyboard focus away if the window holds it, to the window that had it before.
  virtual Status resignFocus() = 0;
  virtual Status setZoomed(bool zoomed) = 0;
  virtual Status setMiniaturized(bool miniaturized) = 0;
  virtual Status setFullScreen(bool fullScreen) = 0;
  // Starts moving the window with the pointer, as a drag of a title bar does; the button
  // held is the primary one.
  virtual Status beginDrag() = 0;

  // The window system's scale for this window, in device pixels per logical point.
  virtual double scale() const = 0;
  virtual void present(const PixelBuffer& pixels, std::span<const PixelRect> damage) = 0;
  // Calls `draw` once, from the loop, when the window system wants the window's next frame
  // (a compositor's frame pacing), and returns true; false where it gives no such signal
  // now, and the content times its frames itself.
  virtual bool requestFrame(std::function<void()> /*draw*/) { return false; }
  virtual void setCursor(CursorShape shape) = 0;
  // The device-pixel rectangles of the content's parts that react to the pointer being
  // over them (hover looks, cursors); the pointer's moves anywhere else change nothing.
  // A window system that can report only the crossings of these rectangles, and moves
  // while a button is held, wakes the program far less often. Empty: every move counts.
  virtual void setPointerRegions(std::span<const PixelRect> /*regions*/) {}
};

struct ScreenDescription {
  NSRect frame{};
  // The part of the frame that panels, docks and bars leave free.
  NSRect visibleFrame{};
  double scale = 1.0;
};

struct KeyEventDescription {
  std::uint16_t virtualKey = 0;
  bool keyDown = false;
  std::u16string units{};
  int tapLocation = 0;
  // The state of the event source it was made with; nullopt when made without one.
  std::optional<int> sourceState{};
};

enum class KeyDirection { Down, Up };

class Backend {
 public:
  virtual ~Backend() = default;

  virtual std::unique_ptr<BackendWindow> createWindow(WindowClient& client,
                                                      const WindowDescription& description) = 0;

  virtual Status setActivationPolicy(NSApplicationActivationPolicy policy) = 0;
  // Makes the application the active one. `keyCandidate` is the window to give the
  // keyboard focus, or null when none of the application's windows may take it.
  virtual Status activate(BackendWindow* keyCandidate) = 0;
  // Gives the keyboard focus back to the window that had it before the application took it.
  virtual Status deactivate() = 0;

  // The primary screen first. Never empty.
  virtual std::vector<ScreenDescription> screens() = 0;
  virtual NSPoint pointerLocation() = 0;

  // Whether the window system can make a keyboard event now.
  virtual bool canCreateKeyEvent(KeyDirection direction) = 0;
  virtual void postKeyEvent(const KeyEventDescription& event) = 0;
  // Characters that key events will soon carry: a backend that types through keys of its
  // own may bind them ahead, while nobody types. Nothing is typed.
  virtual void prepareKeyEvents(std::u16string_view /*units*/) {}

  virtual bool isProcessTrusted() = 0;
  // Shows the system's request for the trust that posting keyboard events needs.
  virtual void showTrustPrompt() = 0;

  // Puts `utf8` on the clipboard as plain text. `done` runs once, later, with nullopt when
  // the write is in place or the reason it failed. The generic pasteboard makes sure it
  // never runs inside this call.
  virtual void writeClipboard(std::string utf8,
                              std::function<void(std::optional<std::string> failure)> done) = 0;
};

// Installs the process's backend (replacing any other). Windows made on the old one must be
// gone.
void installBackend(std::unique_ptr<Backend> backend);
// The process's backend; chooses and installs one on first use when none was installed.
Backend& backend();
bool hasBackend();

}  // namespace platform
