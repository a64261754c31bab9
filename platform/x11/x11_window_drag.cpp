// SPDX-License-Identifier: GPL-3.0-or-later
// Moving the window with the pointer: by the window manager where it offers that,
// otherwise by the window itself under a pointer grab.
#include "platform/x11/x11_window.h"

#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_window_parts.h"

namespace platform::x11 {
namespace {

// _NET_WM_MOVERESIZE direction: move.
constexpr long kNetWmMoveResizeMove = 8;

}  // namespace

platform::Status X11Window::beginDrag() {
  if (drag_) return platform::Status::success();
  Window rootReturn = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int buttons = 0;
  XQueryPointer(display_, window_, &rootReturn, &child, &rootX, &rootY, &x, &y, &buttons);
  if ((buttons & Button1Mask) == 0) {
    // The button was let go before the request came: there is nothing to drag with.
    return platform::Status::success();
  }
  // Anchor the drag where the button went down: the pointer has moved on by the time the
  // content decides that this press is a drag.
  const Drag anchor = press_ ? *press_ : Drag{rootX, rootY, geometry_.x, geometry_.y};
  if (backend_.windowManagerMovesWindows()) {
    // The window manager moves the window from here on and takes the pointer; the
    // release never reaches us, so the content sees it now.
    XUngrabPointer(display_, CurrentTime);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = backend_.atoms()._NET_WM_MOVERESIZE;
    event.xclient.format = 32;
    event.xclient.data.l[0] = anchor.startRootX;
    event.xclient.data.l[1] = anchor.startRootY;
    event.xclient.data.l[2] = kNetWmMoveResizeMove;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = kSourceApplication;
    XSendEvent(display_, backend_.root(), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &event);
    press_.reset();
    backend_.flush();
    deliver(PointerEvent::Phase::Up, x, y, 1);
    return platform::Status::success();
  }
  const int grabbed = XGrabPointer(display_, window_, False, ButtonReleaseMask | PointerMotionMask,
                                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  if (grabbed != GrabSuccess) {
    return platform::Status::failure("the pointer is grabbed by another client");
  }
  drag_ = anchor;
  backend_.flush();
  return platform::Status::success();
}

void X11Window::endDrag(const XButtonEvent* release) {
  drag_.reset();
  XUngrabPointer(display_, CurrentTime);
  backend_.flush();
  if (release != nullptr) deliver(PointerEvent::Phase::Up, release->x, release->y, 1);
}

}  // namespace platform::x11
