// One top-level X window of the X11 backend.
//
// Promise: the window never takes the keyboard focus while its style mask holds the
// non-activating bit (WM_HINTS input False, no WM_TAKE_FOCUS, no XSetInputFocus on it), and
// what `present` drew is repainted from a server-side copy on Expose without asking the
// content again. Frames are in logical points and become device pixels at the display's
// scale.
#pragma once

#include <deque>
#include <optional>
#include <string>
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

  Window xid() const { return window_; }
  bool mayTakeFocus() const;
  bool isMapped() const { return mapped_; }
  // Gives this window the keyboard focus (the caller checked that it may take it).
  void takeFocus();
  void handleEvent(const XEvent& event);
  void scaleChanged();

 private:
  void keepAboveWithoutWindowManager(const XVisibilityEvent& visibility);
  struct Drag {
    int startRootX = 0;
    int startRootY = 0;
    int startX = 0;
    int startY = 0;
  };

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
  void applyGeometry(const DeviceRect& rect);
  void handleConfigure(const XConfigureEvent& event);
  void handleNetStateChange();
  void resizeBackBuffer(int width, int height);
  void fillBackBuffer(int x, int y, int width, int height);
  void copyToWindow(int x, int y, int width, int height);
  void putPixels(const PixelBuffer& pixels, const PixelRect& rect);
  void deliver(PointerEvent::Phase phase, int x, int y, int button = 0, double dx = 0,
               double dy = 0);
  void endDrag(const XButtonEvent* release);
  DeviceRect clampToLimits(DeviceRect rect) const;
  std::uint32_t opaqueBackground() const;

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
  std::vector<std::uint8_t> scratch_;

  DeviceRect geometry_{};
  // Geometries asked of the server whose ConfigureNotify has not come back yet.
  std::deque<DeviceRect> pendingGeometry_;
  std::string title_;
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
  // When the window last raised itself over a window that covered it (no window manager).
  platform::TimePoint lastSelfRaise_{};
  bool wantMapped_ = false;
  bool focusOnMap_ = false;
  bool pointerInside_ = false;
  std::optional<Drag> drag_;
  // Where the primary button went down (root coordinates) and where the window was then:
  // a drag keeps that point of the window under the pointer.
  std::optional<Drag> press_;
  Cursor arrowCursor_ = 0;
  Cursor handCursor_ = 0;
};

}  // namespace platform::x11
