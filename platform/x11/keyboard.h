// SPDX-License-Identifier: GPL-3.0-or-later
// Types Unicode text into whichever X client has the keyboard focus, with XTest key
// presses, without ever taking the focus.
//
// Promise: the characters of successive `type` calls reach the focused client in the
// order given, each exactly once, and every key binding this object made is taken back
// when it is destroyed or `restoreKeymap` runs. A character the active layout already
// produces is typed with that key (adding Shift when the layout needs it); any other is
// bound to a spare keycode, which keeps its binding while the object lives so the same
// character typed again costs no remap. A spare keycode is never rebound within
// `Options::rebindGuard` of its last press, because clients decode a key with the
// keymap they hold when they read it: characters then wait in a queue, on a run-loop
// timer, keeping their order. Letters come out as given whatever Shift, Caps Lock,
// Shift Lock or Num Lock state the keyboard is in: the locked and latched modifiers are
// lifted for the instant of each keystroke and put back exactly, since many toolkits
// change a letter's case by the event's lock state. The active group is used and never
// changed. With the focus at PointerRoot (no window manager), the keys go to the window
// the pointer was over before it entered one of this client's windows; with the focus on
// one of this client's windows (a window manager that gave it on a click), to the window
// that was active before.
//
// Every binding is also recorded on the root window, so that a run killed before it
// could undo its bindings is undone by the next start. With no spare keycode at all, a
// keycode of the layout is borrowed for the keystroke and given back once its guard has
// passed. A server that refuses XKB's key-type change (XWayland) gets the core mapping
// request instead; its errors never reach Xlib's default handler.
//
// The owner routes every event of the display through `handleEvent` (it takes the
// keymap notifications) and must call XPending after any call into this object: the
// requests it makes can leave events in Xlib's queue without the socket becoming
// readable again.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/run_loop.h"

namespace platform::x11 {

class Keyboard {
 public:
  struct Options {
    // How many spare keycodes may hold bindings of ours at once (fewer when the keymap
    // has fewer free keycodes). Enough for all 24 letters of the panel, so that a user
    // going back and forth between them causes no remaps where the keymap has room.
    std::size_t poolSize = 24;
    // How long a spare keycode keeps its binding after a press before it may be rebound.
    Duration rebindGuard = std::chrono::milliseconds(50);
    // The least time between two changes of the keymap. Xlib clients fetch the changed
    // keys when they read a change's notification; a second change whose notification
    // arrives while they fetch the first is lost to them, and its key stays empty in
    // their copy of the keymap.
    Duration remapSpacing = std::chrono::milliseconds(50);
  };

  explicit Keyboard(Display* display) : Keyboard(display, Options{}) {}
  Keyboard(Display* display, Options options);
  // Types what is still queued (waiting out the guard with short sleeps), then restores
  // the keymap.
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Whether the XTest extension is there and lets this client send key events: on X11,
  // the trust a program needs to type into others. When it is not, the constructor says
  // so in one line on standard error.
  bool isUsable() const { return usable_; }

  // Types exactly these characters (UTF-16; a lone surrogate types U+FFFD). Newline,
  // tab, backspace, escape and delete press their keys; other control characters have
  // no key and are skipped. Types what it can at once and queues the rest.
  void type(std::u16string_view units);
  // Tells which windows belong to this program (its panel): the pointer coming from one
  // of them says nothing about where the user was typing.
  void setOwnWindows(std::function<bool(Window)> isOwnWindow) {
    isOwnWindow_ = std::move(isOwnWindow);
  }
  // Whether characters are still waiting to be typed.
  bool hasPending() const { return !queue_.empty(); }

  // Takes MappingNotify (and the XKB keymap notifications when selected) and returns
  // true for them; returns false for every other event. After a keymap change made by
  // someone else (a layout switch, a reset), bindings that were lost are made again
  // when next needed.
  bool handleEvent(const XEvent& event);

  // Puts back the keymap entries this object changed (the spare keycodes become empty
  // again), waiting out the guard of a key pressed just before. Safe to call more than
  // once and before exit from a signal's self-pipe handler on the loop; typing after it
  // binds again. Entries that someone else has since rebound are left alone.
  void restoreKeymap();

 private:
  struct Slot {
    KeyCode code = 0;
    KeySym sym = NoSymbol;  // NoSymbol: the keycode holds what it held before us
    TimePoint lastPress{};
    std::uint64_t lastUse = 0;  // press counter, for least-recently-used
    // For a keycode borrowed from the layout: the keysyms it holds when not lent to us.
    // Empty for a spare keycode.
    std::vector<KeySym> original;
  };
  struct LayoutKey {
    KeyCode code = 0;
    bool withShift = false;
  };

  void pump();
  void scheduleReturn();
  void returnBorrowed();
  // Types the character at the head of the queue. Returns how long to wait first when
  // its key cannot be bound yet (zero once it is typed or skipped).
  Duration typeHead();
  void reloadKeymap();
  std::vector<KeySym> serverSymsOf(KeyCode code);
  bool serverHolds(KeyCode code, KeySym sym);
  bool findLayoutKey(KeySym sym, const XkbStateRec& state, LayoutKey& found);
  Slot* slotFor(KeySym sym);
  void addBorrowedSlot(const KeySym* syms, int width);
  Window inputFocus();
  // Follows the locked and latched modifiers from the server's state events.
  void noteState(const XkbStateNotifyEvent& event);
  void catchUpOnState();
  // Presses and releases `code` into the window that should get it, `focus` being where
  // the server's keyboard focus was a moment ago.
  void press(KeyCode code, bool withShift, Window focus);
  void readActiveWindow();
  // Lends the focus to the window the pointer came from when the focus follows the
  // pointer; returns how long to wait before the keystroke (zero when nothing changed).
  Duration lendFocus(Window focus);
  void keepFocusLent();
  void giveFocusBack();
  bool isOwn(Window window) const;
  Window clientWindowOf(Window window);
  bool bind(KeyCode code, KeySym sym, bool spare);
  bool setKey(KeyCode code, const std::vector<KeySym>& syms);
  // The root-window record of bindings: what each living or dead run has changed.
  void reclaimDeadRunsBindings();
  void recordBindings();
  void watchTopLevels();
  void watchTopLevel(Window window);
  // The window the next keystroke goes to, as far as it can be told (None if unknown).
  Window keyReceiver();
  // Pings the window if it answers pings (_NET_WM_PING); says whether it was pinged.
  bool ping(Window window);

  Display* display_;
  Options options_;
  bool usable_ = false;
  bool hasXkb_ = false;
  int xkbEventBase_ = 0;
  // The locked and latched modifiers, as the server's state events last told them.
  unsigned lockedMods_ = 0;
  unsigned latchedMods_ = 0;
  // The serial of the last request that put back what a keystroke lifted.
  unsigned long stateReturnSerial_ = 0;
  int minKeycode_ = 8;
  int maxKeycode_ = 255;
  KeyCode shiftCode_ = 0;
  bool setMapRefused_ = false;
  XkbDescPtr xkb_ = nullptr;
  Atom bindingsAtom_ = None;
  Atom wmStateAtom_ = None;
  Atom activeWindowAtom_ = None;
  Atom protocolsAtom_ = None;
  Atom pingAtom_ = None;
  // The ping a keystroke waits for after a remap: the client answers it only once it has
  // read every event before it, the MappingNotify of the remap among them.
  Window pingedWindow_ = None;
  long pingStamp_ = 0;
  // An unmapped window that lives as long as this connection: the server destroys it
  // when the process dies, which tells the next start that these records are orphans.
  Window marker_ = None;
  unsigned long runId_ = 0;
  Window lastPointerWindow_ = None;
  // The window given the focus for keystrokes while the focus follows the pointer, until
  // `focusTimer_` puts `lentFrom_` back.
  Window lentFocus_ = None;
  Window lentFrom_ = PointerRoot;  // PointerRoot or the root window
  RunLoop::Id focusTimer_ = 0;
  // The last window of another client that the window manager made active.
  Window lastActiveWindow_ = None;
  std::function<bool(Window)> isOwnWindow_;
  bool keymapStale_ = true;
  std::vector<Slot> slots_;
  std::uint64_t useCounter_ = 0;
  TimePoint lastRemap_{};
  std::deque<KeySym> queue_;
  RunLoop::Id waitTimer_ = 0;
  RunLoop::Id returnTimer_ = 0;
  bool pumping_ = false;
};

}  // namespace platform::x11
