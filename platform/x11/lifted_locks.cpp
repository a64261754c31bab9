// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/lifted_locks.h"

namespace platform::x11 {

LiftedLocks::LiftedLocks(Display* display, bool hasXkb, int xkbEventBase)
    : display_(display), hasXkb_(hasXkb), xkbEventBase_(xkbEventBase) {
  if (!hasXkb_) return;
  constexpr unsigned long kMods = XkbModifierLockMask | XkbModifierLatchMask | XkbModifierBaseMask;
  XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, kMods, kMods);
  XkbStateRec state{};
  if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) {
    lockedMods_ = state.locked_mods;
    latchedMods_ = state.latched_mods;
    baseMods_ = state.base_mods;
  }
}

bool LiftedLocks::handleEvent(const XEvent& event) {
  if (!hasXkb_ || event.type != xkbEventBase_) return false;
  const auto& xkbEvent = reinterpret_cast<const XkbEvent&>(event);
  if (xkbEvent.any.xkb_type != XkbStateNotify) return false;
  note(xkbEvent.state);
  return true;
}

void LiftedLocks::note(const XkbStateNotifyEvent& event) {
  // Each event carries the whole state. Those between a keystroke's lifting of the locks
  // and their return are our own passing states: the return's event, or any later one,
  // has the word.
  if (event.serial < returnSerial_) return;
  lockedMods_ = event.locked_mods;
  latchedMods_ = event.latched_mods;
  baseMods_ = event.base_mods;
}

void LiftedLocks::catchUp() {
  if (!hasXkb_) return;
  // State events that the server has sent but the loop has not handled yet (a lock that
  // another client set just before asking for a letter): read without waiting, and
  // looked at where they are, in order; they are handled again in their turn. Matching
  // none, XCheckIfEvent looks at the queue, reads what the socket holds, and looks again.
  XEvent ignored;
  XCheckIfEvent(
      display_, &ignored,
      [](Display*, XEvent* e, XPointer arg) -> Bool {
        auto* self = reinterpret_cast<LiftedLocks*>(arg);
        const auto* xkb = reinterpret_cast<const XkbEvent*>(e);
        if (e->type == self->xkbEventBase_ && xkb->any.xkb_type == XkbStateNotify) {
          self->note(xkb->state);
        }
        return False;
      },
      reinterpret_cast<XPointer>(this));
}

void LiftedLocks::lift() {
  liftedLocked_ = liftedLatched_ = 0;
  if (!hasXkb_) return;
  liftedLocked_ = lockedMods_;
  liftedLatched_ = latchedMods_;
  if (liftedLatched_ != 0) XkbLatchModifiers(display_, XkbUseCoreKbd, liftedLatched_, 0);
  if (liftedLocked_ != 0) XkbLockModifiers(display_, XkbUseCoreKbd, liftedLocked_, 0);
}

void LiftedLocks::putBack() {
  // The state events of the last request that puts something back have the whole of it.
  if (liftedLocked_ != 0) {
    returnSerial_ = NextRequest(display_);
    XkbLockModifiers(display_, XkbUseCoreKbd, liftedLocked_, liftedLocked_);
  }
  if (liftedLatched_ != 0) {
    returnSerial_ = NextRequest(display_);
    XkbLatchModifiers(display_, XkbUseCoreKbd, liftedLatched_, liftedLatched_);
  }
  liftedLocked_ = liftedLatched_ = 0;
}

}  // namespace platform::x11
