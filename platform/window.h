// SPDX-License-Identifier: GPL-3.0-or-later
// The platform window, and the panel the keyboard uses, under AppKit's names.
//
// A window keeps its own state (frame, size limits, style, level, ...) and hands every
// change to its window-system window. The promise callers rely on: the window enforces its
// size limits itself, whatever the window system does. A size below the minimum or above
// the maximum is clamped into the limits, also when the window system resizes the window;
// changing one limit past the other moves the other with it (a minimum set above the
// maximum raises the maximum to it, a maximum set below the minimum lowers the minimum to
// it), so minimum <= maximum always holds and the last limit set wins. The current frame is
// clamped into new limits at once.
//
// Frames are the content area, in logical points, with the origin at the top-left corner
// of the primary screen and y growing downwards (AppKit's origin is bottom-left; this one
// follows X11 on purpose). Changing the size keeps the top-left corner where it is.
//
// Operations return a Status: what the window system refused leaves the window's state as
// it was. Callers with nothing to do about a failure may ignore it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/backend.h"
#include "platform/object.h"
#include "platform/pixel_buffer.h"
#include "platform/pointer_event.h"
#include "platform/screen.h"
#include "platform/status.h"
#include "platform/view_controller.h"
#include "platform/window_types.h"

namespace platform {

class NSWindow : public NSObject, private WindowClient {
 public:
  NSWindow();
  ~NSWindow() override;
  NSWindow(const NSWindow&) = delete;
  NSWindow& operator=(const NSWindow&) = delete;

  // Creates the window-system window, hidden, with `contentRect` as its frame. Returns this.
  // A window used before it was initialised initialises itself with an empty titled frame.
  virtual NSWindow* initWithContentRect(NSRect contentRect, NSWindowStyleMask style,
                                        NSBackingStoreType backing, bool defer);

  // Geometry.
  NSRect frame() const { return frame_; }
  // `display` is accepted for AppKit's sake; the content redraws when it presents again.
  Status setFrame(NSRect frame, bool display);
  // Virtual, so that a window may decide where it goes when asked to move.
  virtual Status setFrameOrigin(NSPoint origin);
  Status setContentSize(NSSize size);
  NSSize minSize() const { return minSize_; }
  NSSize maxSize() const { return maxSize_; }
  Status setMinSize(NSSize size);
  Status setMaxSize(NSSize size);
  // Centres the window in the visible frame of the screen that holds it, with the origin
  // on whole points. A window larger than that area keeps its top-left corner inside it.
  Status center();
  // The screen that shares the largest area with the window (the primary one when none).
  NSScreen screen() const;
  double backingScaleFactor() const { return scale_; }

  // Zoom. The content is drawn `contentZoom()` times its own size: it sees the frame's
  // size divided by the zoom, at the window system's scale times the zoom (so it stays
  // crisp), and pointer positions divided by it, so its hit test follows. The frame, the
  // size limits and the screens stay in the desktop's points.
  double contentZoom() const { return zoom_; }
  // The zoom asked for; the one in use is lower where the window would not fit its
  // screen's visible frame at it (never below 1 for that, nor above what was asked).
  double preferredContentZoom() const { return preferredZoom_; }
  // Zooms the content to `zoom` (a finite number above 0): the content keeps its size in
  // its own points, and the window and its size limits grow or shrink around it, the
  // top-left corner kept.
  Status setPreferredContentZoom(double zoom);
  // The content's size in its own points: the frame's size divided by the zoom.
  NSSize contentPointSize() const;
  // The frame size that shows `size` points of content at the zoom in use: whole points
  // when zoomed (a window system sizes its windows in whole points), and no limit stays
  // no limit.
  NSSize frameSizeFor(NSSize size) const;
  // Sizes the window to show `size` points of content at the preferred zoom, or at the
  // lower zoom at which it fits (see preferredContentZoom).
  Status setContentPointSize(NSSize size);
  // The size limits in the content's points, kept through zoom changes (setMinSize and
  // setMaxSize take the frame's).
  Status setContentMinSize(NSSize size);
  Status setContentMaxSize(NSSize size);

  // Content.
  const std::shared_ptr<NSViewController>& contentViewController() const { return content_; }
  // Makes `controller` the content: it learns the window, then its size and scale.
  void setContentViewController(std::shared_ptr<NSViewController> controller);
  // Shows `pixels`; `damage` lists the device-pixel rectangles that changed (empty: all).
  void present(const PixelBuffer& pixels, std::span<const PixelRect> damage);
  // Calls `draw` once, from the loop, when the window system wants the next frame; false
  // (and `draw` dropped) where it gives no such signal: the content then times its frames.
  bool requestFrame(std::function<void()> draw);
  void setCursor(CursorShape shape);
  CursorShape cursor() const { return cursor_; }
  // See BackendWindow::setPointerRegions.
  void setPointerRegions(std::span<const PixelRect> regions);

  // Appearance and behaviour.
  const std::string& title() const { return title_; }
  Status setTitle(std::string title);
  NSWindowStyleMask styleMask() const { return styleMask_; }
  Status setStyleMask(NSWindowStyleMask mask);
  bool titlebarAppearsTransparent() const { return titleBar_.transparent; }
  Status setTitlebarAppearsTransparent(bool transparent);
  NSWindowTitleVisibility titleVisibility() const { return titleBar_.titleVisibility; }
  Status setTitleVisibility(NSWindowTitleVisibility visibility);
  bool standardWindowButtonsHidden() const { return titleBar_.standardButtonsHidden; }
  Status setStandardWindowButtonsHidden(bool hidden);
  NSWindowLevel level() const { return level_; }
  Status setLevel(NSWindowLevel level);
  NSWindowCollectionBehavior collectionBehavior() const { return collectionBehavior_; }
  Status setCollectionBehavior(NSWindowCollectionBehavior behavior);
  bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
  Status setHidesOnDeactivate(bool hides);
  std::uint32_t backgroundColor() const { return backgroundColor_; }
  Status setBackgroundColor(std::uint32_t argb);
  bool isOpaque() const { return opaque_; }
  Status setOpaque(bool opaque);
  // Kept out of the taskbar and the window switcher.
  bool skipsTaskbar() const { return skipTaskbar_; }
  Status setSkipTaskbar(bool skip);
  // The window's icon for taskbars and window switchers, in one or more sizes.
  Status setIconImages(std::vector<IconImage> images);

  // Ordering and focus.
  // Shows the window in front; gives it the keyboard focus only if `canBecomeKeyWindow()`.
  Status makeKeyAndOrderFront(NSObject* sender);
  Status orderFront(NSObject* sender);
  Status orderOut(NSObject* sender);
  bool isVisible() const { return visible_ && !states_.miniaturized; }
  bool isKeyWindow() const { return key_; }
  // Gives the keyboard focus back if the window holds it. Returns true.
  virtual bool resignFirstResponder();
  virtual bool canBecomeKeyWindow() { return true; }
  virtual bool canBecomeMainWindow() { return true; }
  // Hides and destroys the window-system window for good and lets the content go (after
  // the current task). When it was the application's last window, the application asks
  // its delegate whether to terminate.
  void close();
  bool isClosed() const { return closed_; }

  // Window states.
  bool isZoomed() const { return states_.zoomed; }
  // Toggles between the zoomed (maximised) frame and the one before.
  Status zoom(NSObject* sender);
  bool isMiniaturized() const { return states_.miniaturized; }
  Status miniaturize(NSObject* sender);
  Status deminiaturize(NSObject* sender);
  bool isFullScreen() const { return states_.fullScreen; }
  Status toggleFullScreen(NSObject* sender);
  // Starts a user drag of the window by the pointer (call it while the primary button is
  // down, from the press's handling).
  Status performWindowDrag();

  // The window-system window (null before `initWithContentRect` and after `close`).
  BackendWindow* backendWindow() const { return window_.get(); }

 protected:
  void ensureInitialised();
  // Called after the frame changed, whether the program or the window system changed it.
  virtual void frameDidChange() {}
  // A scroll over the window (a mouse wheel); the content gets it unless an override
  // takes it.
  virtual void scrollWheel(const PointerEvent& event);

 private:
  template <class Call>
  Status withWindow(Call&& call);
  NSSize clampSize(NSSize size) const;
  Status applyFrame(NSRect frame);
  Status applySizeLimits(NSSize min, NSSize max);
  Status applyTitleBar(TitleBarAppearance appearance);
  void notifyContentResized();
  double fittingZoom(NSSize contentSize) const;
  NSSize contentSizeFor(NSSize frameSize) const;

  // WindowClient
  void backendPointerEvent(const PointerEvent& event) override;
  void backendFrameChanged(NSRect frame) override;
  void backendScaleChanged(double scale) override;
  void backendStatesChanged(WindowStates states) override;
  void backendFocusChanged(bool focused) override;
  void backendCloseRequested() override;
  bool backendAcceptsFocus() override;

  std::unique_ptr<BackendWindow> window_;
  bool initialised_ = false;
  bool closed_ = false;
  NSRect frame_;
  NSSize minSize_{0, 0};
  NSSize maxSize_{kNoSizeLimit, kNoSizeLimit};
  double scale_ = 1.0;
  double zoom_ = 1.0;
  double preferredZoom_ = 1.0;
  // The content size last asked for, while the frame still shows it: a zoom scales it
  // and not the frame rounded to whole points, so that zooming back and forth never drifts.
  NSSize askedContentSize_{};
  NSSize contentMinSize_{0, 0};
  NSSize contentMaxSize_{kNoSizeLimit, kNoSizeLimit};
  std::shared_ptr<NSViewController> content_;
  CursorShape cursor_ = CursorShape::Arrow;
  std::string title_;
  NSWindowStyleMask styleMask_ = 0;
  TitleBarAppearance titleBar_;
  NSWindowLevel level_ = kNSNormalWindowLevel;
  NSWindowCollectionBehavior collectionBehavior_ = NSWindowCollectionBehaviorDefault;
  bool hidesOnDeactivate_ = false;
  std::uint32_t backgroundColor_ = 0xFFECECEC;
  bool opaque_ = true;
  bool skipTaskbar_ = false;
  bool visible_ = false;
  bool key_ = false;
  WindowStates states_;
};

class NSPanel : public NSWindow {
 public:
  NSWindow* initWithContentRect(NSRect contentRect, NSWindowStyleMask style,
                                NSBackingStoreType backing, bool defer) override;

  bool isFloatingPanel() const { return floatingPanel_; }
  Status setFloatingPanel(bool floating);
  bool canBecomeMainWindow() override { return false; }

 private:
  bool floatingPanel_ = false;
};

}  // namespace platform
