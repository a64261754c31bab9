// SPDX-License-Identifier: GPL-3.0-or-later
// One top-level X window of the X11 backend.
//
// Promise: the window never takes the keyboard focus while its style mask holds the
// non-activating bit (WM_HINTS input False, no WM_TAKE_FOCUS, no XSetInputFocus on it).
// What `present` drew is kept whole, at the content's size, in a server-side picture that
// is the window's background, so the server repaints anything exposed by itself; the
// window is first mapped with a picture in it. Sizes are cut to what the server can
// allocate before anything is made at them, and a window another client destroys is made
// again. Frames are in logical points and become device pixels at the display's scale.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/run_loop.h"
#include "platform/x11/screen_geometry.h"
#include "platform/x11/xlib.h"

namespace platform::x11 {

class X11Backend;

class X11Window final : public BackendWindow {
 public:
  X11Window(X11Backend& backend, WindowClient& client, const WindowDescription& description);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // BackendWindow
  platform::Status setFrame(NSRect frame) override;
  platform::Status setTitle(const std::string& title) override;
  platform::Status setStyleMask(NSWindowStyleMask mask) override;
  platform::Status setTitleBarAppearance(const TitleBarAppearance& appearance) override;
  platform::Status setLevel(NSWindowLevel level) override;
  platform::Status setCollectionBehavior(NSWindowCollectionBehavior behavior) override;
  platform::Status setFloatingPanel(bool floating) override;
  platform::Status setHidesOnDeactivate(bool hides) override;
  platform::Status setSizeLimits(NSSize min, NSSize max) override;
  platform::Status setBackgroundColor(std::uint32_t argb, bool opaque) override;
  platform::Status setSkipTaskbar(bool skip) override;
  platform::Status setIcon(std::span<const IconImage> images) override;
  platform::Status orderFront(bool takeFocus) override;
  platform::Status orderOut() override;
  platform::Status resignFocus() override;
  platform::Status setZoomed(bool zoomed) override;
  platform::Status setMiniaturized(bool miniaturized) override;
  platform::Status setFullScreen(bool fullScreen) override;
  platform::Status beginDrag() override;
  double scale() const override;
  void present(const PixelBuffer& pixels, std::span<const PixelRect> damage) override;
  void setCursor(CursorShape shape) override;
  // Each region gets an input-only child window, and the window itself asks for motion
  // only while a button is held: the pointer wakes the program where it crosses a
  // region's edge, not at every move.
  void setPointerRegions(std::span<const PixelRect> regions) override;

  Window xid() const { return window_; }
  bool mayTakeFocus() const;
  bool isMapped() const { return mapped_; }
  // False until the window has been offered the focus or asked for it: until then it
  // cannot hold it, and nobody needs to ask the server.
  bool mayHaveFocus() const { return mayHaveFocus_; }
  // Gives this window the keyboard focus (the caller checked that it may take it).
  void takeFocus();
  void handleEvent(const XEvent& event);
  // Crossings of the input-only windows of the pointer regions.
  void handleRegionEvent(const XEvent& event);
  // The desktop's scale changed from `previousScale` to the backend's scale now.
  void scaleChanged(double previousScale);
  // Another client mapped, moved, resized or restacked one of its top-level windows, or
  // put one on the root window; with no window manager a floating window looks whether
  // that window now covers it.
  void otherWindowRestacked();

 private:
  struct Drag {
    int startRootX = 0;
    int startRootY = 0;
    int startX = 0;
    int startY = 0;
  };

  // Making, making again and the events (x11_window.cpp).
  void createXWindow();
  long eventMask() const;
  void windowDestroyed();

  // Hints and properties (x11_window_properties.cpp).
  void writeWmHints();
  void writeProtocols();
  void writeNormalHints();
  void writeMotifHints();
  void writeNetState();
  void writeDesktop();
  void writeWindowType();
  void sendNetState(bool add, Atom first, Atom second = 0);
  void sendStatesAfterMap();
  void setNetStateFlag(Atom state, bool on);
  bool decorated() const;
  bool nonActivating() const { return (styleMask_ & NSWindowStyleMaskNonactivatingPanel) != 0; }

  // Geometry (x11_window_geometry.cpp).
  DeviceRect clampToLimits(DeviceRect rect) const;
  DeviceRect fitToServer(DeviceRect rect);
  void reportFrameLater();
  void applyGeometry(const DeviceRect& rect);
  void handleConfigure(const XConfigureEvent& event);
  void configured(DeviceRect rect);

  // Zoomed, full screen, miniaturized (x11_window_states.cpp).
  void handleNetStateChange();

  // Showing (x11_window_showing.cpp).
  void mapNow();

  // Pixels (x11_window_pixels.cpp).
  std::uint32_t opaqueBackground() const;
  void resizeBackBuffer(int width, int height);
  void coverWindowWithBackBuffer();
  void fillMargins();
  void copyToWindow(int x, int y, int width, int height);
  void putPixels(const PixelBuffer& pixels, const PixelRect& rect);

  // Pointer events and the cursor (x11_window_pointer.cpp).
  void handlePointerEvent(const XEvent& event);
  void deliver(PointerEvent::Phase phase, int x, int y, int button = 0, double dx = 0,
               double dy = 0, unsigned modifiers = 0);
  void deliverCrossing(int x, int y);
  void defineArrowCursor();

  // Dragging (x11_window_drag.cpp).
  void endDrag(const XButtonEvent* release);

  // The pointer-region child windows (x11_window_pointer_regions.cpp).
  // Makes the region windows match `regions_`; `placed` is where they are now.
  void placeRegionWindows(std::span<const PixelRect> placed);
  void forgetRegionWindows();

  // Keeping above without a window manager (x11_window_stacking.cpp).
  void keepAboveWithoutWindowManager(const XVisibilityEvent& visibility);
  bool keepsItselfAbove() const;
  Window topLevelWindow();
  void checkCoverSoon();
  bool coveredByAnotherWindow();
  void raiseIfCovered();

  // The icon (x11_window_icon.cpp).
  void writeIcon();

  X11Backend& backend_;
  WindowClient& client_;
  Display* display_;
  Window window_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  bool argbVisual_ = false;
  Colormap colormap_ = 0;
  GC gc_ = nullptr;
  Pixmap backBuffer_ = 0;
  int backWidth_ = 0;
  int backHeight_ = 0;
  // The content's picture, in the back buffer's top-left corner; the buffer is larger
  // when the window is, and its margins hold `marginColour_`.
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  std::uint32_t marginColour_ = 0xff000000;
  std::vector<std::uint8_t> scratch_;

  DeviceRect geometry_{};
  // The geometry of the last real ConfigureNotify (root coordinates).
  DeviceRect actual_{};
  // The window's parent: the root, or a window manager's frame.
  Window parent_ = 0;
  // Geometries asked of the server whose ConfigureNotify has not come back yet.
  std::deque<DeviceRect> pendingGeometry_;
  // The last geometries asked of the server, answered or not.
  std::deque<DeviceRect> requestedGeometry_;
  std::string title_;
  // _NET_WM_ICON's items, written again when the window is made again.
  std::vector<unsigned long> iconCardinals_;
  NSWindowStyleMask styleMask_ = 0;
  TitleBarAppearance titleBar_{};
  NSWindowLevel level_ = kNSNormalWindowLevel;
  NSWindowCollectionBehavior collection_ = NSWindowCollectionBehaviorDefault;
  bool floatingPanel_ = false;
  bool skipTaskbar_ = false;
  NSSize minSize_{0, 0};
  NSSize maxSize_{kNoSizeLimit, kNoSizeLimit};
  std::uint32_t background_ = 0xff000000;
  bool opaque_ = true;
  WindowStates states_{};
  // Geometry before a zoom or full screen made without a window manager.
  std::optional<DeviceRect> restoreGeometry_;

  bool mapped_ = false;
  bool mayHaveFocus_ = false;
  bool netStateReadPosted_ = false;
  // Shown, and waiting for its first picture before it is mapped.
  bool mapWhenDrawn_ = false;
  RunLoop::Id mapTimer_ = 0;
  // A look at whether another window covers this one is posted for a burst of events.
  bool coverCheckPosted_ = false;
  RunLoop::Id raiseTimer_ = 0;
  Cursor cursor_ = 0;
  // Set to false when the window goes, so that a posted task or timer does not touch it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // When the window last raised itself over a window that covered it (no window manager),
  // the oldest of those times first.
  std::array<platform::TimePoint, 4> recentSelfRaises_{};
  bool wantMapped_ = false;
  bool focusOnMap_ = false;
  bool pointerInside_ = false;
  std::vector<PixelRect> regions_;
  std::vector<Window> regionWindows_;            // one for each of `regions_`, in the same order
  std::optional<std::pair<int, int>> lastMove_;  // where the last move was reported
  std::optional<Drag> drag_;
  // Where the primary button went down (root coordinates) and where the window was then:
  // a drag keeps that point of the window under the pointer.
  std::optional<Drag> press_;
  // Where the pointer was last seen while a button is held (window coordinates): where a
  // release really happened.
  std::optional<std::pair<int, int>> heldAt_;
  Cursor arrowCursor_ = 0;
  Cursor handCursor_ = 0;
};

}  // namespace platform::x11
