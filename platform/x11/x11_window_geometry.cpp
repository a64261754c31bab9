// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window is and how big: limits, what the server allows, the requests in
// flight and what the server (or another client) says the geometry became.
#include "platform/x11/x11_window.h"

#include <algorithm>
#include <cmath>

#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_window_parts.h"

namespace platform::x11 {

double X11Window::scale() const {
  return backend_.scale();
}

DeviceRect X11Window::clampToLimits(DeviceRect rect) const {
  const double scale = backend_.scale();
  const int minWidth = std::max(1, static_cast<int>(std::ceil(minSize_.width * scale - 1e-9)));
  const int minHeight = std::max(1, static_cast<int>(std::ceil(minSize_.height * scale - 1e-9)));
  const int maxWidth = std::max(minWidth, toDeviceLength(maxSize_.width, scale));
  const int maxHeight = std::max(minHeight, toDeviceLength(maxSize_.height, scale));
  rect.width = std::clamp(rect.width, minWidth, maxWidth);
  rect.height = std::clamp(rect.height, minHeight, maxHeight);
  return rect;
}

DeviceRect X11Window::fitToServer(DeviceRect rect) {
  // Sizes are cut to what a server will allocate before anything is made at them, and a
  // place off every screen is moved onto one.
  const DeviceRect largest = backend_.largestWindow();
  rect.width = std::clamp(rect.width, 1, largest.width);
  rect.height = std::clamp(rect.height, 1, largest.height);
  return backend_.onScreen(rect);
}

void X11Window::reportFrameLater() {
  // The content asked for a frame that the window could not take; it hears of the one it
  // got once the call that asked has returned.
  runLoop().post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    client_.backendFrameChanged(backend_.toLogical(geometry_));
  });
}

platform::Status X11Window::setFrame(NSRect frame) {
  const DeviceRect asked = clampToLimits(backend_.toDevice(frame));
  const DeviceRect rect = fitToServer(asked);
  applyGeometry(rect);
  if (rect != asked) reportFrameLater();
  backend_.flush();
  return platform::Status::success();
}

void X11Window::applyGeometry(const DeviceRect& rect) {
  if (pendingGeometry_.empty() ? rect == geometry_ : rect == pendingGeometry_.back()) return;
  const bool resized = rect.width != geometry_.width || rect.height != geometry_.height;
  geometry_ = rect;
  // A fixed-size window tells the window manager its new size first, or it would refuse it.
  if (resized && (styleMask_ & NSWindowStyleMaskResizable) == 0) writeNormalHints();
  // Only a handful are ever outstanding; a window manager that answers none of them must
  // not make the list grow.
  if (pendingGeometry_.size() >= 16) pendingGeometry_.pop_front();
  pendingGeometry_.push_back(rect);
  if (requestedGeometry_.size() >= 16) requestedGeometry_.pop_front();
  requestedGeometry_.push_back(rect);
  XMoveResizeWindow(display_, window_, rect.x, rect.y, static_cast<unsigned>(rect.width),
                    static_cast<unsigned>(rect.height));
}

void X11Window::handleConfigure(const XConfigureEvent& event) {
  if (event.send_event) {
    // Window managers send these to say where a reparented window is on the root window;
    // any client can send one, though. Only the server is believed: the size stays that of
    // the last real event, and the place is asked of the server when a frame holds us.
    if (parent_ == backend_.root() || actual_.empty()) return;
    DeviceRect rect = actual_;
    Window child = 0;
    if (!XTranslateCoordinates(display_, window_, backend_.root(), 0, 0, &rect.x, &rect.y,
                               &child)) {
      return;
    }
    configured(rect);
    return;
  }
  // The server's own word on the size, whatever another client asked of it; cut to what
  // we will draw before it is used.
  DeviceRect rect{event.x, event.y, std::max(event.width, 1), std::max(event.height, 1)};
  if (parent_ != backend_.root()) {
    // A real ConfigureNotify of a reparented window is relative to the frame.
    Window child = 0;
    if (!XTranslateCoordinates(display_, window_, backend_.root(), 0, 0, &rect.x, &rect.y,
                               &child)) {
      rect.x = actual_.x;
      rect.y = actual_.y;
    }
  }
  actual_ = rect;
  coverWindowWithBackBuffer();
  configured(rect);
}

void X11Window::configured(DeviceRect rect) {
  const auto match = std::find(pendingGeometry_.begin(), pendingGeometry_.end(), rect);
  if (match != pendingGeometry_.end()) {
    // The server caught up with a geometry we asked for: nothing new to report.
    pendingGeometry_.erase(pendingGeometry_.begin(), match + 1);
    if (pendingGeometry_.empty()) geometry_ = rect;
    return;
  }
  if (!pendingGeometry_.empty() && std::find(requestedGeometry_.begin(), requestedGeometry_.end(),
                                             rect) != requestedGeometry_.end()) {
    // Some window managers (fluxbox) echo an older geometry of ours on their way to the
    // one asked for last: not news, and not to be asked for again.
    return;
  }
  pendingGeometry_.clear();
  if (rect == geometry_) return;
  // Another client may resize us to anything: the content never gets more than a server
  // would allocate, and without a window manager nobody else keeps the window on a screen.
  DeviceRect fitted = fitToServer(rect);
  if (backend_.hasWindowManager()) {
    fitted.x = rect.x;
    fitted.y = rect.y;
  }
  if (!backend_.hasWindowManager()) fitted = clampToLimits(fitted);
  geometry_ = rect;
  if (fitted != rect) {
    applyGeometry(fitted);
    rect = fitted;
  }
  client_.backendFrameChanged(backend_.toLogical(rect));
}

void X11Window::scaleChanged(double previousScale) {
  // The window keeps its size in points: in pixels it grows or shrinks by the ratio of
  // the scales, its top-left corner kept where it was, and comes back inside the work
  // area of its monitor where the new size would stick out of it. The content hears of
  // the new scale after the window took its new size, and draws at it.
  const double ratio = previousScale > 0 ? backend_.scale() / previousScale : 1.0;
  DeviceRect rect = geometry_;
  auto scaled = [ratio](int length) {
    return static_cast<int>(std::clamp(std::round(length * ratio), 1.0, 32767.0));
  };
  rect.width = scaled(rect.width);
  rect.height = scaled(rect.height);
  rect = clampToLimits(rect);
  const DeviceRect area = backend_.monitorHolding(rect, MonitorArea::WorkArea);
  auto inside = [](int origin, int length, int start, int extent) {
    return std::max(start, std::min(origin, start + extent - length));
  };
  rect.x = inside(rect.x, rect.width, area.x, area.width);
  rect.y = inside(rect.y, rect.height, area.y, area.height);
  rect = fitToServer(rect);
  applyGeometry(rect);
  // Resizable windows' limits are in points, so their hints change with the scale too.
  writeNormalHints();
  backend_.flush();
  const std::weak_ptr<bool> alive = alive_;
  client_.backendFrameChanged(backend_.toLogical(rect));
  // The client may have closed the window on hearing of its frame.
  if (alive.expired()) return;
  client_.backendScaleChanged(backend_.scale());
}

}  // namespace platform::x11
