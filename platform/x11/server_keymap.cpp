// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/server_keymap.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>

#include "platform/keysym.h"
#include "platform/x11/error_trap.h"

namespace platform::x11 {
namespace {

// Whether two keysyms type the same character (a layout may carry the Unicode keysym
// of a character that also has a legacy one).
bool sameCharacter(KeySym a, KeySym b) {
  if (a == b) return true;
  auto ca = codePointForKeysym(static_cast<Keysym>(a));
  auto cb = codePointForKeysym(static_cast<Keysym>(b));
  return ca && cb && *ca == *cb;
}

// The row of keysyms without the empty columns at its end.
std::vector<KeySym> trimmed(std::vector<KeySym> syms) {
  while (!syms.empty() && syms.back() == NoSymbol) syms.pop_back();
  return syms;
}

}  // namespace

ServerKeymap::ServerKeymap(Display* display, bool hasXkb) : display_(display), hasXkb_(hasXkb) {
  XDisplayKeycodes(display_, &minKeycode_, &maxKeycode_);
  // The core protocol cannot name keycodes above 255.
  maxKeycode_ = std::min(maxKeycode_, 255);
}

ServerKeymap::~ServerKeymap() {
  if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
}

void ServerKeymap::reload() {
  const int count = maxKeycode_ - minKeycode_ + 1;
  int width = 0;
  KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(minKeycode_), count, &width);
  loaded_ = syms != nullptr;
  width_ = loaded_ ? width : 0;
  rows_.assign(static_cast<std::size_t>(count), {});
  if (syms != nullptr) {
    for (int i = 0; i < count; ++i) {
      const KeySym* first = syms + static_cast<std::ptrdiff_t>(i) * width;
      rows_[static_cast<std::size_t>(i)] = trimmed(std::vector<KeySym>(first, first + width));
    }
    XFree(syms);
  }
  shiftCode_ = XKeysymToKeycode(display_, XK_Shift_L);
  if (shiftCode_ == 0) shiftCode_ = XKeysymToKeycode(display_, XK_Shift_R);
  if (hasXkb_) {
    if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
    xkb_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  }
}

const std::vector<KeySym>& ServerKeymap::row(int code) const {
  static const std::vector<KeySym> kNone;
  if (code < minKeycode_ || code > maxKeycode_ || rows_.empty()) return kNone;
  return rows_[static_cast<std::size_t>(code - minKeycode_)];
}

bool ServerKeymap::copyHolds(int code, KeySym sym, KeySym shifted) const {
  const std::vector<KeySym>& syms = row(code);
  if (syms.empty() || syms[0] != sym) return false;
  const KeySym second = shifted != NoSymbol ? shifted : sym;
  return (width_ < 2 && shifted == NoSymbol) || (syms.size() >= 2 && syms[1] == second);
}

std::optional<KeyCode> ServerKeymap::borrowableKeycode() const {
  std::vector<KeyCode> modifiers;
  if (XModifierKeymap* map = XGetModifierMapping(display_)) {
    modifiers.assign(map->modifiermap, map->modifiermap + 8 * map->max_keypermod);
    XFreeModifiermap(map);
  }
  for (int code = maxKeycode_; code >= minKeycode_; --code) {
    if (std::find(modifiers.begin(), modifiers.end(), code) != modifiers.end()) continue;
    const std::vector<KeySym>& original = row(code);
    if (original.empty()) continue;
    if (std::any_of(original.begin(), original.end(),
                    [](KeySym sym) { return IsModifierKey(sym); })) {
      continue;
    }
    return static_cast<KeyCode>(code);
  }
  return std::nullopt;
}

std::vector<KeySym> ServerKeymap::serverSymsOf(KeyCode code) {
  int width = 0;
  KeySym* syms = XGetKeyboardMapping(display_, code, 1, &width);
  std::vector<KeySym> result;
  if (syms != nullptr) {
    result.assign(syms, syms + width);
    XFree(syms);
  }
  return result;
}

bool ServerKeymap::serverHolds(KeyCode code, KeySym sym, KeySym shifted) {
  std::vector<KeySym> syms = serverSymsOf(code);
  const KeySym second = shifted != NoSymbol ? shifted : sym;
  return !syms.empty() && syms[0] == sym &&
         (syms.size() < 2 ? shifted == NoSymbol : syms[1] == second);
}

std::optional<ServerKeymap::LayoutKey> ServerKeymap::findLayoutKey(
    KeySym sym, const std::function<bool(int)>& skip) {
  auto confirm = [&](KeyCode code) {
    // The copy may be older than the server's: check the key still has it.
    std::vector<KeySym> syms = serverSymsOf(code);
    return std::any_of(syms.begin(), syms.end(), [&](KeySym s) { return sameCharacter(s, sym); });
  };

  if (hasXkb_ && xkb_ != nullptr) {
    // Which key of the layout types it depends on the group and the modifiers held now.
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) state = XkbStateRec{};
    // The key is typed in the group that is in effect now, with the modifiers of keys
    // held down: the keystroke lifts the locked and latched ones. Shift is the one
    // modifier added, since it is the one every layout treats the same way.
    const unsigned base = state.base_mods;
    std::vector<unsigned> extras{0u};
    if ((base & ShiftMask) == 0 && shiftCode_ != 0) extras.push_back(ShiftMask);
    for (unsigned extra : extras) {
      const unsigned mods = base | extra;
      for (int code = minKeycode_; code <= maxKeycode_; ++code) {
        if (skip(code)) continue;
        KeySym produced = NoSymbol;
        unsigned consumed = 0;
        if (!XkbTranslateKeyCode(xkb_, static_cast<KeyCode>(code),
                                 XkbBuildCoreState(mods, state.group), &consumed, &produced)) {
          continue;
        }
        if (produced != NoSymbol && sameCharacter(produced, sym) &&
            confirm(static_cast<KeyCode>(code))) {
          return LayoutKey{.code = static_cast<KeyCode>(code), .withShift = extra != 0};
        }
      }
    }
    return std::nullopt;
  }

  // Without XKB: the first column is the unshifted key, the second the shifted one.
  for (int code = minKeycode_; code <= maxKeycode_; ++code) {
    if (skip(code)) continue;
    std::vector<KeySym> syms = serverSymsOf(static_cast<KeyCode>(code));
    for (std::size_t column = 0; column < std::min<std::size_t>(syms.size(), 2); ++column) {
      if (syms[column] != NoSymbol && sameCharacter(syms[column], sym) &&
          (column == 0 || shiftCode_ != 0)) {
        return LayoutKey{.code = static_cast<KeyCode>(code), .withShift = column == 1};
      }
    }
  }
  return std::nullopt;
}

bool ServerKeymap::bind(KeyCode code, KeySym sym, bool spare) {
  bool bound = false;
  // Only a spare keycode gets its type changed: Xlib's XkbChangeTypesOfKey crashes on
  // some keys with several groups, and a borrowed key's letter comes out right without.
  if (hasXkb_ && !setMapRefused_ && spare) {
    // With the key type of letters, Caps Lock picks the second level (the same keysym)
    // and counts as used, so clients that honour the type leave the case alone. Some
    // servers (XWayland) refuse to change a key's type: they get the core request.
    ErrorTrap trap(display_);
    if (XkbDescPtr xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {
      int types[XkbNumKbdGroups] = {XkbAlphabeticIndex};
      XkbMapChangesRec changes{};
      if (XkbChangeTypesOfKey(xkb, code, 1, XkbGroup1Mask, types, &changes) == Success &&
          XkbKeyNumSyms(xkb, code) >= 2) {
        KeySym* syms = XkbKeySymsPtr(xkb, code);
        syms[0] = sym;
        syms[1] = sym;
        changes.changed |= XkbKeySymsMask;
        changes.first_key_sym = code;
        changes.num_key_syms = 1;
        bound = XkbChangeMap(display_, xkb, &changes);
      }
      XkbFreeKeyboard(xkb, 0, True);
    }
    if (trap.failed()) {
      bound = false;
      setMapRefused_ = true;
    }
  }
  if (!bound) {
    // The same keysym on both levels: a lone upper-case keysym would otherwise come out
    // in lower case when typed without Shift, and with Shift held the letter is the same.
    ErrorTrap trap(display_);
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(display_, code, 2, both, 1);
    bound = !trap.failed();
  }
  // The press must reach the server after the new binding, and with it the
  // MappingNotify that clients read before the press.
  XSync(display_, False);
  return bound;
}

std::vector<KeyCode> ServerKeymap::bindSpares(const std::vector<SpareBinding>& bindings) {
  std::vector<KeyCode> bound;
  if (bindings.empty()) return bound;
  if (hasXkb_ && !setMapRefused_) {
    ErrorTrap trap(display_);
    bool sent = false;
    if (XkbDescPtr xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {
      XkbMapChangesRec changes{};
      int first = 256, last = -1;
      bool ready = true;
      for (const auto& [code, sym, shifted] : bindings) {
        int types[XkbNumKbdGroups] = {XkbAlphabeticIndex};
        if (XkbChangeTypesOfKey(xkb, code, 1, XkbGroup1Mask, types, &changes) != Success ||
            XkbKeyNumSyms(xkb, code) < 2) {
          ready = false;
          break;
        }
        KeySym* syms = XkbKeySymsPtr(xkb, code);
        syms[0] = sym;
        syms[1] = shifted != NoSymbol ? shifted : sym;
        first = std::min(first, static_cast<int>(code));
        last = std::max(last, static_cast<int>(code));
      }
      if (ready) {
        // The keys between ours go with them as the server holds them.
        changes.changed |= XkbKeySymsMask;
        changes.first_key_sym = static_cast<KeyCode>(first);
        changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
        sent = XkbChangeMap(display_, xkb, &changes);
      }
      XkbFreeKeyboard(xkb, 0, True);
    }
    if (trap.failed()) {
      sent = false;
      setMapRefused_ = true;
    }
    if (sent) {
      for (const auto& binding : bindings) bound.push_back(binding.code);
      XSync(display_, False);
      return bound;
    }
  }
  // The core request changes a run of consecutive keycodes: one request for each run.
  std::vector<SpareBinding> sorted = bindings;
  std::sort(sorted.begin(), sorted.end(),
            [](const SpareBinding& a, const SpareBinding& b) { return a.code < b.code; });
  for (std::size_t start = 0; start < sorted.size();) {
    std::size_t end = start + 1;
    while (end < sorted.size() && sorted[end].code == sorted[end - 1].code + 1) ++end;
    std::vector<KeySym> rows;
    for (std::size_t i = start; i < end; ++i) {
      rows.push_back(sorted[i].sym);
      rows.push_back(sorted[i].shifted != NoSymbol ? sorted[i].shifted : sorted[i].sym);
    }
    ErrorTrap trap(display_);
    XChangeKeyboardMapping(display_, sorted[start].code, 2, rows.data(),
                           static_cast<int>(end - start));
    if (!trap.failed()) {
      for (std::size_t i = start; i < end; ++i) bound.push_back(sorted[i].code);
    }
    start = end;
  }
  XSync(display_, False);
  return bound;
}

bool ServerKeymap::setKey(KeyCode code, const std::vector<KeySym>& syms) {
  ErrorTrap trap(display_);
  if (syms.empty()) {
    KeySym empty = NoSymbol;
    XChangeKeyboardMapping(display_, code, 1, &empty, 1);
  } else {
    std::vector<KeySym> row = syms;
    XChangeKeyboardMapping(display_, code, static_cast<int>(row.size()), row.data(), 1);
  }
  return !trap.failed();
}

}  // namespace platform::x11
