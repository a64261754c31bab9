// SPDX-License-Identifier: GPL-3.0-or-later
// Showing and hiding the window (mapped with its first picture), and the focus it may
// take or gives back.
#include "platform/x11/x11_window.h"

#include "platform/x11/error_trap.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_window_parts.h"

namespace platform::x11 {

platform::Status X11Window::orderFront(bool wantsFocus) {
  wantMapped_ = true;
  if (!mapped_) {
    // The states and the desktop are in the properties already; a window manager reads
    // them when it manages the window.
    writeNetState();
    writeDesktop();
    writeNormalHints();
    if (wantsFocus && mayTakeFocus()) focusOnMap_ = true;
    if (backBuffer_) {
      mapNow();
    } else if (!mapWhenDrawn_) {
      // Shown with its first picture, so that no unpainted window is ever on screen; a
      // content that draws nothing still gets its window after a moment.
      mapWhenDrawn_ = true;
      mapTimer_ = runLoop().addTimer(std::chrono::milliseconds(500),
                                     [this, alive = std::weak_ptr<bool>(alive_)] {
                                       if (alive.expired()) return;
                                       mapTimer_ = 0;
                                       mapNow();
                                     });
    }
  } else {
    XRaiseWindow(display_, window_);
    if (wantsFocus && mayTakeFocus()) takeFocus();
  }
  backend_.flush();
  return platform::Status::success();
}

platform::Status X11Window::orderOut() {
  wantMapped_ = false;
  focusOnMap_ = false;
  mapWhenDrawn_ = false;
  if (mayHaveFocus_) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == window_) backend_.restoreFocusOwner();
  }
  XWithdrawWindow(display_, window_, DefaultScreen(display_));
  backend_.flush();
  return platform::Status::success();
}

platform::Status X11Window::resignFocus() {
  focusOnMap_ = false;
  if (mayHaveFocus_) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == window_) backend_.restoreFocusOwner();
  }
  backend_.flush();
  return platform::Status::success();
}

void X11Window::takeFocus() {
  // The one place that gives our window the focus; a non-activating window never gets it.
  if (!mayTakeFocus() || !client_.backendAcceptsFocus()) return;
  if (!mapped_) {
    focusOnMap_ = true;
    return;
  }
  backend_.rememberFocusOwner();
  mayHaveFocus_ = true;
  if (backend_.windowManagerSupports(backend_.atoms()._NET_ACTIVE_WINDOW)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = backend_.atoms()._NET_ACTIVE_WINDOW;
    event.xclient.format = 32;
    event.xclient.data.l[0] = kSourceApplication;
    event.xclient.data.l[1] = static_cast<long>(backend_.lastEventTime());
    XSendEvent(display_, backend_.root(), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &event);
  } else {
    ErrorTrap trap(display_);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  }
  backend_.flush();
}

void X11Window::mapNow() {
  mapWhenDrawn_ = false;
  if (mapTimer_ != 0) {
    runLoop().cancelTimer(mapTimer_);
    mapTimer_ = 0;
  }
  if (!wantMapped_) return;
  XMapRaised(display_, window_);
  backend_.flush();
  if (!cursor_) {
    runLoop().post([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.expired()) return;
      defineArrowCursor();
      backend_.flush();
    });
  }
}

}  // namespace platform::x11
