// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 backend: one Xlib connection serving every window, the keyboard, the clipboard
// and the screens of the process.
//
// Promise: nothing the backend sends waits in Xlib's output buffer while the run loop
// sleeps, and every event Xlib has read is handled without waiting for the socket to become
// readable again. A lost connection ends the process with one line on standard error and
// status 1; SIGINT, SIGTERM and SIGHUP, and a normal exit, first put the keymap back and hand the
// clipboard text to a clipboard manager. Protocol errors never end the process: each is one
// line on standard error (ErrorTrap still catches those of a stretch of requests); an
// exception nobody caught puts the keymap back before the process aborts.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/backend.h"
#include "platform/run_loop.h"
#include "platform/x11/atoms.h"
#include "platform/x11/native_text_route.h"
#include "platform/x11/screen_geometry.h"
#include "platform/x11/xlib.h"

namespace platform::x11 {

class ClipboardOwner;
class Keyboard;
class TerminationSignals;
class X11Window;

enum class MonitorArea { Frame, WorkArea };

class X11Backend final : public Backend {
 public:
  // Takes ownership of an open connection.
  explicit X11Backend(Display* display);
  ~X11Backend() override;
  X11Backend(const X11Backend&) = delete;
  X11Backend& operator=(const X11Backend&) = delete;

  // Backend
  std::unique_ptr<BackendWindow> createWindow(WindowClient& client,
                                              const WindowDescription& description) override;
  platform::Status setActivationPolicy(NSApplicationActivationPolicy policy) override;
  platform::Status activate(BackendWindow* keyCandidate) override;
  platform::Status deactivate() override;
  std::vector<ScreenDescription> screens() override;
  NSPoint pointerLocation() override;
  bool canCreateKeyEvent(KeyDirection direction) override;
  void postKeyEvent(const KeyEventDescription& event) override;
  void prepareKeyEvents(std::u16string_view units) override;
  bool isProcessTrusted() override;
  void showTrustPrompt() override;
  void writeClipboard(std::string utf8,
                      std::function<void(std::optional<std::string> failure)> done) override;

  // What the windows share.
  Display* display() const { return display_; }
  Window root() const { return root_; }
  const Atoms& atoms() const { return atoms_; }
  double scale() const { return scale_; }
  // Whether an EWMH window manager runs (it announces itself on the root window).
  bool hasWindowManager() const { return wmCheckWindow_ != 0; }
  // Whether the window is one of this connection's (a panel or the clipboard's).
  bool isOurs(Window window) const;
  bool windowManagerSupports(Atom hint) const;
  // Whether the window manager gives the focus to a window whose input hint is False
  // when it is clicked, unless the window offers WM_TAKE_FOCUS (i3 does: it sends that
  // message instead, which a window that never takes the focus can leave unanswered).
  bool windowManagerFocusesNoInputWindows() const { return wmFocusesNoInputWindows_; }
  // Whether a compositing manager runs, so that a 32-bit visual shows as transparent.
  bool hasCompositor() const;
  Time lastEventTime() const { return lastEventTime_; }

  // Logical points (origin at the primary monitor's top-left) ↔ root device pixels.
  DeviceRect toDevice(const NSRect& frame) const;
  NSRect toLogical(const DeviceRect& rect) const;
  NSPoint toLogical(int rootX, int rootY) const;
  // The monitor (or its work area) that shares the most with `rect`; the primary one when
  // none does.
  DeviceRect monitorHolding(const DeviceRect& rect, MonitorArea area);
  // `rect` moved onto the nearest monitor when it lies off every one.
  DeviceRect onScreen(const DeviceRect& rect);
  // The largest size a window of ours is given (x and y are 0).
  DeviceRect largestWindow();

  // Remembers the window that holds the focus now, unless it is one of ours, so that
  // `deactivate` can give the focus back to it.
  void rememberFocusOwner();
  // Gives the focus back to the remembered window (or to PointerRoot without a window
  // manager). Does nothing unless one of our windows holds the focus.
  void restoreFocusOwner();
  bool ownsFocus();

  // Flushes the output buffer now. Call after every batch of requests; the events that
  // came into Xlib's queue with their replies are dispatched before the loop sleeps.
  void flush();

  void registerWindow(Window window, X11Window* owner);
  void unregisterWindow(Window window);
  // The input-only windows that stand for a window's pointer regions: their events go to
  // `owner`, and they count as ours, but they are no windows of their own.
  void registerRegionWindow(Window window, X11Window* owner);
  void unregisterRegionWindow(Window window);

  // Restores the keymap and hands the clipboard over; safe to call more than once.
  void shutdown();

  // Whether a drag moves the window by the window manager (_NET_WM_MOVERESIZE), rather than
  // by the window itself under a pointer grab.
  bool windowManagerMovesWindows() const;

  // Sends each keystroke for a native Wayland client by `route` (null: XTest only).
  void setNativeTextRoute(std::unique_ptr<NativeTextRoute> route) {
    nativeRoute_ = std::move(route);
  }

 private:
  void dispatchPending();
  void dispatch(XEvent& event);
  void handleRootProperty(const XPropertyEvent& event);
  void readWindowManager();
  void readScale();
  void followTyping();
  std::optional<DeviceRect> workArea();
  // The monitors, primary first, cut to the root window; read once per screen change.
  const std::vector<DeviceRect>& monitors();
  DeviceRect rootRect() const;
  void clipboardWindowDestroyed();
  bool mayCoverOurWindows(const XEvent& event) const;

  Display* display_;
  int screen_;
  Window root_;
  Atoms atoms_;
  double scale_ = 1.0;
  DeviceRect primary_{};
  std::vector<DeviceRect> monitors_;
  // The work area read since the window manager last changed it.
  std::optional<std::optional<DeviceRect>> workArea_;
  Window wmCheckWindow_ = 0;
  std::vector<Atom> wmSupported_;
  bool wmFocusesNoInputWindows_ = false;
  int randrEventBase_ = -1;
  Time lastEventTime_ = CurrentTime;
  Window previousFocus_ = 0;
  XErrorHandler previousErrorHandler_ = nullptr;
  std::map<Window, X11Window*> windows_;
  std::map<Window, X11Window*> regionWindows_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<ClipboardOwner> clipboard_;
  std::unique_ptr<TerminationSignals> signals_;
  std::unique_ptr<NativeTextRoute> nativeRoute_;
  RunLoop::Id connectionWatch_ = 0;
  RunLoop::Id queueWatch_ = 0;
  RunLoop::Id typingTimer_ = 0;
  bool shutDown_ = false;
};

}  // namespace platform::x11
