// SPDX-License-Identifier: GPL-3.0-or-later
// The X server's keymap as the keyboard reads and changes it: which keycodes are empty,
// which key of the active layout types a keysym, and binding a keysym to a keycode.
//
// Promise: `reload` takes a copy of the whole mapping, so finding keys costs no round
// trip; whatever is about to be pressed is checked against the server first. A server
// that refuses XKB's key-type change (XWayland) gets the core mapping request instead,
// and its errors never reach Xlib's default handler.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace platform::x11 {

class ServerKeymap {
 public:
  struct LayoutKey {
    KeyCode code = 0;
    bool withShift = false;
  };

  ServerKeymap(Display* display, bool hasXkb);
  ~ServerKeymap();
  ServerKeymap(const ServerKeymap&) = delete;
  ServerKeymap& operator=(const ServerKeymap&) = delete;

  int minKeycode() const { return minKeycode_; }
  int maxKeycode() const { return maxKeycode_; }
  KeyCode shiftCode() const { return shiftCode_; }

  // Reads the whole mapping again (after someone changed it).
  void reload();
  // Whether the last `reload` could read the mapping at all.
  bool loaded() const { return loaded_; }
  // The keysyms of `code` in the copy, without the empty columns at the end.
  const std::vector<KeySym>& row(int code) const;
  // Whether the copy has `sym` on the first level of `code` and `shifted` (`sym` when
  // NoSymbol) on the second.
  bool copyHolds(int code, KeySym sym, KeySym shifted = NoSymbol) const;
  // A keycode of the layout that may be lent for keystrokes when none is empty: the
  // highest that is no modifier.
  std::optional<KeyCode> borrowableKeycode() const;

  // The keysyms of `code` as the server holds them now (a round trip).
  std::vector<KeySym> serverSymsOf(KeyCode code);
  // Whether the server has `sym` on the first level of `code` now and `shifted` (`sym`
  // when NoSymbol) on the second.
  bool serverHolds(KeyCode code, KeySym sym, KeySym shifted = NoSymbol);
  // The key of the active layout that types `sym` in the group in effect, with the
  // modifiers of keys held down, adding Shift when that is what it takes; keys for which
  // `skip` is true are not looked at.
  std::optional<LayoutKey> findLayoutKey(KeySym sym, const std::function<bool(int)>& skip);

  // Puts `sym` on both levels of `code` (`spare`: a keycode that was empty, whose key
  // type may change too); syncs, so that a press made next reaches the server after it.
  bool bind(KeyCode code, KeySym sym, bool spare);
  struct SpareBinding {
    KeyCode code = 0;
    KeySym sym = NoSymbol;
    KeySym shifted = NoSymbol;  // the second level; NoSymbol: `sym` there too
  };
  // Binds each spare keycode, in as few changes of the keymap as the server allows: one
  // where it takes XKB's key-type change. Returns the keycodes bound; syncs.
  std::vector<KeyCode> bindSpares(const std::vector<SpareBinding>& bindings);
  // Gives `code` exactly `syms` (none: empty).
  bool setKey(KeyCode code, const std::vector<KeySym>& syms);

 private:
  Display* display_;
  bool hasXkb_;
  int minKeycode_ = 8;
  int maxKeycode_ = 255;
  KeyCode shiftCode_ = 0;
  bool setMapRefused_ = false;
  bool loaded_ = false;
  int width_ = 0;
  XkbDescPtr xkb_ = nullptr;
  // rows_[code - minKeycode_], trimmed.
  std::vector<std::vector<KeySym>> rows_;
};

}  // namespace platform::x11
