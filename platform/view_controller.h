// SPDX-License-Identifier: GPL-3.0-or-later
// What a window shows as its content: the window hands it its size, scale and pointer input,
// and it renders by calling the window's `present`.
//
// A window owns its content view controller. `window()` is valid from
// `viewDidMoveToWindow` until `viewWillLeaveWindow`, and null outside that span.
#pragma once

#include "platform/geometry.h"
#include "platform/object.h"
#include "platform/pointer_event.h"

namespace platform {

class NSWindow;

class NSViewController : public NSObject {
 public:
  NSWindow* window() const { return window_; }

  // The controller became `window`'s content. `viewDidResize` follows right away.
  virtual void viewDidMoveToWindow(NSWindow& window) { (void)window; }
  // The controller stops being `window`'s content (replaced, or the window closed).
  virtual void viewWillLeaveWindow(NSWindow& window) { (void)window; }
  // The content area now measures `logical` points at `scale` device pixels per point.
  virtual void viewDidResize(Size logical, double scale) {
    (void)logical;
    (void)scale;
  }
  virtual void pointerEvent(const PointerEvent& event) { (void)event; }

 private:
  friend class NSWindow;
  NSWindow* window_ = nullptr;
};

}  // namespace platform
