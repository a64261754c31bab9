// SPDX-License-Identifier: GPL-3.0-or-later
// Types Unicode text into whichever X client has the keyboard focus, with XTest key
// presses, without ever taking the focus.
//
// Promise: the characters of successive `type` calls reach the focused client in the
// order given, each exactly once, and every key binding this object made is taken back
// when it is destroyed or `restoreKeymap` runs. A character the active layout already
// produces is typed with that key (adding Shift when the layout needs it); any other is
// bound to a spare keycode, which keeps its binding while the object lives so the same
// character typed again costs no remap. `prepare` binds characters ahead, in one change,
// before anyone types them. A spare keycode is never rebound within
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
// The pieces: KeycodePool (the queue, the spare keycodes and when they may be rebound),
// ServerKeymap (reading and changing the server's keymap), LiftedLocks, LentFocus (where
// the keys go), PingWait and BindingsRecord (the record on the root window).
//
// The owner routes every event of the display through `handleEvent` (it takes the
// keymap notifications) and must call XPending after any call into this object: the
// requests it makes can leave events in Xlib's queue without the socket becoming
// readable again.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/keycode_pool.h"
#include "platform/run_loop.h"

namespace platform::x11 {

class BindingsRecord;
class LentFocus;
class LiftedLocks;
class PingWait;
class ServerKeymap;

class Keyboard {
 public:
  struct Options {
    // How many spare keycodes may hold bindings of ours at once (fewer when the keymap
    // has fewer free keycodes). The characters a user goes back and forth between then
    // keep their keys and cause no remaps, where the keymap has room.
    std::size_t poolSize = 32;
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
  // Binds ahead, to spare keycodes that are free, the characters of `units` that the
  // layout does not have, all in one change of the keymap: characters this program is
  // about to type, bound while nobody types, so that typing them makes no change at all
  // (each change costs every client a new keymap, and some window managers hold the
  // pointer while they take their key grabs again). Characters bound already, and those
  // for which no keycode is free, are left to `type`.
  void prepare(std::u16string_view units);
  // Tells which windows belong to this program (its panel): the pointer coming from one
  // of them says nothing about where the user was typing.
  void setOwnWindows(std::function<bool(Window)> isOwnWindow);
  // Says that a keystroke is about to come (a click's letter, whose clipboard claim goes
  // out next): where the focus is, which the keystroke needs to know, is asked now without
  // waiting, and its answer comes back with the claim's.
  void expectKeystroke();
  // Says that this program moved the keyboard focus (or asked the window manager to):
  // an answer asked ahead no longer says where it is.
  void focusRequested();
  // Whether characters are still waiting to be typed.
  bool hasPending() const { return pool_.hasPending(); }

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
  // Types the character at the head of the queue. Returns how long to wait first when
  // its key cannot be bound yet (zero once it is typed or skipped).
  Duration typeHead(KeySym sym);
  void reloadKeymap();
  // Presses and releases `code` into the window that should get it, `focus` being where
  // the server's keyboard focus was a moment ago.
  void press(KeyCode code, bool withShift, Window focus);
  // Whether the user holds Shift down now (a round trip).
  bool shiftHeld();
  void scheduleReturn();
  void returnBorrowed();
  // Puts back what `code` held before us, if it still holds our binding.
  bool unbind(const KeycodePool::Slot& slot);
  bool isBorrowed(KeyCode code) const { return borrowed_.count(code) != 0; }
  void recordBindings();

  Display* display_;
  Options options_;
  bool usable_ = false;
  bool hasXkb_ = false;
  int xkbEventBase_ = 0;
  std::unique_ptr<ServerKeymap> keymap_;
  std::unique_ptr<BindingsRecord> record_;
  std::unique_ptr<LiftedLocks> locks_;
  std::unique_ptr<LentFocus> focus_;
  std::unique_ptr<PingWait> ping_;
  bool keymapStale_ = true;
  KeycodePool pool_;
  // For a keycode borrowed from the layout: the keysyms it holds when not lent to us.
  std::map<KeyCode, std::vector<KeySym>> borrowed_;
  RunLoop::Id returnTimer_ = 0;
};

}  // namespace platform::x11
