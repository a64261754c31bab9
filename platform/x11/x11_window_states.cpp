// SPDX-License-Identifier: GPL-3.0-or-later
// Zoomed, full screen and miniaturized: asked of the window manager, or done by the
// window itself when there is none.
#include "platform/x11/x11_window.h"

#include "platform/x11/x11_backend.h"

namespace platform::x11 {

// Switches the window between zoomed, full screen, miniaturized and normal, by one of two routes.
// With a window manager, the zoom and full-screen setters store the state and ask for it, and
// handleNetStateChange later takes over what the window's property says. Without one, the setters
// change the window themselves and report to the client. Zoom and full screen share
// restoreGeometry_, which holds the geometry from before the first of them.
platform::Status X11Window::setZoomed(bool zoomed) {
  if (zoomed == states_.zoomed) return platform::Status::success();
  if (backend_.hasWindowManager()) {
    states_.zoomed = zoomed;
    if (mapped_) {
      sendNetState(zoomed, backend_.atoms()._NET_WM_STATE_MAXIMIZED_VERT,
                   backend_.atoms()._NET_WM_STATE_MAXIMIZED_HORZ);
    } else {
      writeNetState();
    }
    backend_.flush();
    return platform::Status::success();
  }
  states_.zoomed = zoomed;
  if (zoomed) {
    if (!restoreGeometry_) restoreGeometry_ = geometry_;
    applyGeometry(clampToLimits(backend_.monitorHolding(geometry_, MonitorArea::WorkArea)));
  } else if (restoreGeometry_ && !states_.fullScreen) {
    applyGeometry(*restoreGeometry_);
    restoreGeometry_.reset();
  }
  backend_.flush();
  // Copied first, so that the second callback reports what this call set even if the first one
  // leads to another change.
  const WindowStates states = states_;
  const NSRect frame = backend_.toLogical(geometry_);
  client_.backendFrameChanged(frame);
  client_.backendStatesChanged(states);
  return platform::Status::success();
}

platform::Status X11Window::setFullScreen(bool fullScreen) {
  if (fullScreen == states_.fullScreen) return platform::Status::success();
  if (backend_.hasWindowManager()) {
    states_.fullScreen = fullScreen;
    if (mapped_) {
      sendNetState(fullScreen, backend_.atoms()._NET_WM_STATE_FULLSCREEN);
    } else {
      writeNetState();
    }
    backend_.flush();
    return platform::Status::success();
  }
  states_.fullScreen = fullScreen;
  if (fullScreen) {
    // A zoomed window has its geometry saved already. Zoomed from 800x600 and then made full
    // screen, it still has 800x600 saved; leaving full screen goes back to the work area and keeps
    // the 800x600 for unzooming.
    if (!restoreGeometry_) restoreGeometry_ = geometry_;
    applyGeometry(backend_.monitorHolding(geometry_, MonitorArea::Frame));
  } else if (restoreGeometry_) {
    applyGeometry(states_.zoomed
                      ? clampToLimits(backend_.monitorHolding(geometry_, MonitorArea::WorkArea))
                      : *restoreGeometry_);
    if (!states_.zoomed) restoreGeometry_.reset();
  }
  backend_.flush();
  const WindowStates states = states_;
  client_.backendFrameChanged(backend_.toLogical(geometry_));
  client_.backendStatesChanged(states);
  return platform::Status::success();
}

// With a window manager, states_ is not touched here: miniaturized follows the hidden atom in
// handleNetStateChange, which also tells the client.
platform::Status X11Window::setMiniaturized(bool miniaturized) {
  if (miniaturized == states_.miniaturized) return platform::Status::success();
  if (miniaturized) {
    if (backend_.hasWindowManager()) {
      XIconifyWindow(display_, window_, DefaultScreen(display_));
    } else {
      states_.miniaturized = true;
      XUnmapWindow(display_, window_);
    }
  } else if (wantMapped_ || backend_.hasWindowManager()) {
    XMapWindow(display_, window_);
    if (!backend_.hasWindowManager()) states_.miniaturized = false;
  }
  backend_.flush();
  if (!backend_.hasWindowManager()) client_.backendStatesChanged(states_);
  return platform::Status::success();
}

void X11Window::handleNetStateChange() {
  const Atoms& atoms = backend_.atoms();
  WindowStates states = states_;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window_, atoms._NET_WM_STATE, 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) != Success) {
    return;
  }
  bool vertical = false, horizontal = false, full = false, hidden = false;
  // A missing property also comes back as Success, with format 0: the four flags stay false.
  if (data != nullptr && format == 32) {
    // Xlib hands out 32-bit items as longs, whatever the size of a long.
    const auto* list = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      vertical |= list[i] == atoms._NET_WM_STATE_MAXIMIZED_VERT;
      horizontal |= list[i] == atoms._NET_WM_STATE_MAXIMIZED_HORZ;
      full |= list[i] == atoms._NET_WM_STATE_FULLSCREEN;
      hidden |= list[i] == atoms._NET_WM_STATE_HIDDEN;
    }
  }
  if (data != nullptr) XFree(data);
  // Maximized along one axis only does not count as zoomed.
  states.zoomed = vertical && horizontal;
  states.fullScreen = full;
  states.miniaturized = hidden;
  // A request granted as asked matches the stored states and ends here, without a report.
  if (states == states_) return;
  states_ = states;
  client_.backendStatesChanged(states);
}

}  // namespace platform::x11
