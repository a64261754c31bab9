// SPDX-License-Identifier: GPL-3.0-or-later
// Pointer events of the window itself, turned into the content's pointer events in
// logical points, and the cursor shown over it.
#include "platform/x11/x11_window.h"

#include <tuple>
#include <utility>

#include "platform/x11/x11_backend.h"

namespace platform::x11 {
namespace {

// How far one notch of a wheel scrolls, in logical points.
constexpr double kScrollStep = 40.0;

unsigned wheelModifiers(const XButtonEvent& button) {
  return (button.state & ControlMask) != 0 ? kPointerModifierControl : 0u;
}

}  // namespace

void X11Window::deliver(PointerEvent::Phase phase, int x, int y, int button, double dx, double dy,
                        unsigned modifiers) {
  const double scale = backend_.scale();
  PointerEvent event;
  event.phase = phase;
  event.position = {x / scale, y / scale};
  event.button = button;
  event.scrollDeltaX = dx;
  event.scrollDeltaY = dy;
  event.modifiers = modifiers;
  if (phase == PointerEvent::Phase::Move) {
    lastMove_.emplace(x, y);
  } else if (phase == PointerEvent::Phase::Enter || phase == PointerEvent::Phase::Leave) {
    lastMove_.reset();
  }
  client_.backendPointerEvent(event);
}

void X11Window::deliverCrossing(int x, int y) {
  // One crossing may be told by two windows (a region's leave and the window's enter).
  if (lastMove_ && lastMove_->first == x && lastMove_->second == y) return;
  deliver(PointerEvent::Phase::Move, x, y);
}

void X11Window::handlePointerEvent(const XEvent& event) {
  // Every branch calls the client last: the client may destroy this window.
  switch (event.type) {
    case EnterNotify:
      if (event.xcrossing.detail == NotifyInferior) {
        // Back from a region window: still inside.
        if (!drag_ && pointerInside_) deliverCrossing(event.xcrossing.x, event.xcrossing.y);
        return;
      }
      if (drag_ || pointerInside_) return;
      pointerInside_ = true;
      deliver(PointerEvent::Phase::Enter, event.xcrossing.x, event.xcrossing.y);
      return;
    case LeaveNotify:
      // Into a region window: still inside; the region's own enter says where.
      if (event.xcrossing.detail == NotifyInferior) return;
      if (drag_ || !pointerInside_) return;
      pointerInside_ = false;
      deliver(PointerEvent::Phase::Leave, event.xcrossing.x, event.xcrossing.y);
      return;
    case MotionNotify: {
      const XMotionEvent& motion = event.xmotion;
      if (drag_) {
        DeviceRect moved = geometry_;
        moved.x = drag_->startX + (motion.x_root - drag_->startRootX);
        moved.y = drag_->startY + (motion.y_root - drag_->startRootY);
        applyGeometry(moved);
        backend_.flush();
        client_.backendFrameChanged(backend_.toLogical(moved));
        return;
      }
      if (heldAt_) heldAt_.emplace(motion.x, motion.y);
      deliver(PointerEvent::Phase::Move, motion.x, motion.y);
      return;
    }
    case ButtonPress: {
      const XButtonEvent& button = event.xbutton;
      switch (button.button) {
        case Button4:
          deliver(PointerEvent::Phase::Scroll, button.x, button.y, 0, 0, -kScrollStep,
                  wheelModifiers(button));
          return;
        case Button5:
          deliver(PointerEvent::Phase::Scroll, button.x, button.y, 0, 0, kScrollStep,
                  wheelModifiers(button));
          return;
        case 6:
          deliver(PointerEvent::Phase::Scroll, button.x, button.y, 0, -kScrollStep, 0,
                  wheelModifiers(button));
          return;
        case 7:
          deliver(PointerEvent::Phase::Scroll, button.x, button.y, 0, kScrollStep, 0,
                  wheelModifiers(button));
          return;
        case Button1:
        case Button2:
        case Button3:
          if (drag_) return;
          if (button.button == Button1) {
            press_ = Drag{button.x_root, button.y_root, geometry_.x, geometry_.y};
          }
          heldAt_.emplace(button.x, button.y);
          deliver(PointerEvent::Phase::Down, button.x, button.y, static_cast<int>(button.button));
          return;
        default:
          return;
      }
    }
    case ButtonRelease: {
      const XButtonEvent& button = event.xbutton;
      if (button.button < Button1 || button.button > Button3) return;
      if (button.button == Button1) press_.reset();
      const std::optional<std::pair<int, int>> heldAt = std::exchange(heldAt_, std::nullopt);
      if (drag_) {
        if (button.button == Button1) endDrag(&button);
        return;
      }
      // While the pointer is frozen (a window manager's synchronous button grab, held
      // until it has dealt with the press) the server goes on moving it, and a release
      // that waited meanwhile comes with where the pointer is when it is let through:
      // over the next key, or far enough to cancel the tap. Every move while a button is
      // held is reported before the release, so the release was where the last of them
      // (or the press) was.
      int x = button.x, y = button.y;
      if (heldAt) std::tie(x, y) = *heldAt;
      deliver(PointerEvent::Phase::Up, x, y, static_cast<int>(button.button));
      return;
    }
    default:
      return;
  }
}

void X11Window::defineArrowCursor() {
  // Themed cursors cost round trips to the server (Xcursor asks for RENDER), so the
  // arrow is made once the first picture is up rather than on the way to it.
  if (!arrowCursor_) arrowCursor_ = XCreateFontCursor(display_, XC_left_ptr);
  if (!cursor_) {
    cursor_ = arrowCursor_;
    XDefineCursor(display_, window_, cursor_);
  }
}

void X11Window::setCursor(CursorShape shape) {
  if (!arrowCursor_) arrowCursor_ = XCreateFontCursor(display_, XC_left_ptr);
  Cursor cursor = arrowCursor_;
  if (shape == CursorShape::PointingHand) {
    if (!handCursor_) handCursor_ = XCreateFontCursor(display_, XC_hand2);
    cursor = handCursor_;
  }
  cursor_ = cursor;
  XDefineCursor(display_, window_, cursor);
  backend_.flush();
}

}  // namespace platform::x11
