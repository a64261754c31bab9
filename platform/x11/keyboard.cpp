#include "platform/x11/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <thread>

#include "platform/keysym.h"

namespace platform::x11 {
namespace {

constexpr char32_t kReplacementCharacter = 0xfffd;

TimePoint loopNow() {
  return hasRunLoop() ? runLoop().now() : Clock::now();
}

// Whether two keysyms type the same character (a layout may carry the Unicode keysym
// of a character that also has a legacy one).
bool sameCharacter(KeySym a, KeySym b) {
  if (a == b) return true;
  auto ca = codePointForKeysym(a);
  auto cb = codePointForKeysym(b);
  return ca && cb && *ca == *cb;
}

}  // namespace

Keyboard::Keyboard(Display* display, Options options) : display_(display), options_(options) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  usable_ = XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor) &&
            (major > 2 || (major == 2 && minor >= 2));
  int opcode = 0, xkbError = 0;
  int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
  hasXkb_ = XkbQueryExtension(display_, &opcode, &xkbEventBase_, &xkbError, &xkbMajor, &xkbMinor);
  XDisplayKeycodes(display_, &minKeycode_, &maxKeycode_);
  // The core protocol cannot name keycodes above 255.
  maxKeycode_ = std::min(maxKeycode_, 255);
  reloadKeymap();
}

Keyboard::~Keyboard() {
  if (waitTimer_ != 0 && hasRunLoop()) runLoop().cancelTimer(waitTimer_);
  waitTimer_ = 0;
  // Characters still queued were asked for: type them before going, waiting out each
  // guard here since the loop will not run for us any more.
  while (!queue_.empty()) {
    Duration wait = typeHead();
    if (wait > Duration::zero()) {
      std::this_thread::sleep_for(
          std::min(wait, std::max(options_.rebindGuard, options_.remapSpacing)));
    } else {
      queue_.pop_front();
    }
  }
  restoreKeymap();
  if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
}

void Keyboard::type(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < units.size() && units[i + 1] >= 0xdc00 &&
        units[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (units[i + 1] - 0xdc00);
      ++i;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = kReplacementCharacter;
    }
    if (auto sym = keysymForCodePoint(c)) queue_.push_back(*sym);
  }
  pump();
}

bool Keyboard::handleEvent(const XEvent& event) {
  if (event.type == MappingNotify) {
    XMappingEvent mapping = event.xmapping;
    XRefreshKeyboardMapping(&mapping);
    if (mapping.request == MappingKeyboard || mapping.request == MappingModifier) {
      keymapStale_ = true;
    }
    return true;
  }
  if (hasXkb_ && event.type == xkbEventBase_) {
    const auto& xkbEvent = reinterpret_cast<const XkbEvent&>(event);
    if (xkbEvent.any.xkb_type == XkbNewKeyboardNotify || xkbEvent.any.xkb_type == XkbMapNotify) {
      keymapStale_ = true;
      return true;
    }
  }
  return false;
}

void Keyboard::restoreKeymap() {
  XSync(display_, False);
  TimePoint latest{};
  for (const Slot& slot : slots_) {
    if (slot.sym != NoSymbol) latest = std::max(latest, slot.lastPress);
  }
  // A client may not have decoded the last press yet; it would read the emptied key.
  Duration left = latest + options_.rebindGuard - loopNow();
  if (latest != TimePoint{} && left > Duration::zero()) {
    std::this_thread::sleep_for(std::min(left, options_.rebindGuard));
  }
  bool changed = false;
  for (Slot& slot : slots_) {
    if (slot.sym == NoSymbol) continue;
    if (serverHolds(slot.code, slot.sym)) {
      KeySym empty = NoSymbol;
      XChangeKeyboardMapping(display_, slot.code, 1, &empty, 1);
      changed = true;
    }
    slot.sym = NoSymbol;
  }
  if (changed) {
    XSync(display_, False);
    keymapStale_ = true;
    lastRemap_ = loopNow();
  }
}

void Keyboard::pump() {
  if (pumping_ || waitTimer_ != 0) return;
  pumping_ = true;
  while (!queue_.empty()) {
    Duration wait = typeHead();
    if (wait > Duration::zero()) {
      waitTimer_ = runLoop().addTimer(wait, [this] {
        waitTimer_ = 0;
        pump();
      });
      break;
    }
    queue_.pop_front();
  }
  pumping_ = false;
}

Duration Keyboard::typeHead() {
  const KeySym sym = queue_.front();
  if (!usable_) return Duration::zero();
  if (keymapStale_) reloadKeymap();

  if (Slot* slot = slotFor(sym)) {
    if (serverHolds(slot->code, sym)) {
      press(slot->code, false);
      slot->lastPress = loopNow();
      slot->lastUse = ++useCounter_;
      return Duration::zero();
    }
    // Someone else changed the keymap since we last looked.
    reloadKeymap();
  }

  LayoutKey layoutKey;
  if (findLayoutKey(sym, layoutKey)) {
    press(layoutKey.code, layoutKey.withShift);
    return Duration::zero();
  }

  if (slots_.empty()) return Duration::zero();  // no spare keycode at all: nothing can type it
  // An empty keycode first, then the least recently used binding.
  auto victim = std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
    bool aEmpty = a.sym == NoSymbol, bEmpty = b.sym == NoSymbol;
    if (aEmpty != bEmpty) return aEmpty;
    return a.lastUse < b.lastUse;
  });
  const TimePoint now = loopNow();
  Duration left = victim->lastPress + options_.rebindGuard - now;
  if (victim->lastPress != TimePoint{} && left > Duration::zero()) return left;
  left = lastRemap_ + options_.remapSpacing - now;
  if (lastRemap_ != TimePoint{} && left > Duration::zero()) return left;

  bind(victim->code, sym);
  victim->sym = sym;
  press(victim->code, false);
  victim->lastPress = loopNow();
  victim->lastUse = ++useCounter_;
  return Duration::zero();
}

void Keyboard::reloadKeymap() {
  keymapStale_ = false;
  const int count = maxKeycode_ - minKeycode_ + 1;
  int width = 0;
  KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(minKeycode_), count, &width);
  auto isEmpty = [&](int code) {
    if (syms == nullptr) return false;
    for (int i = 0; i < width; ++i) {
      if (syms[(code - minKeycode_) * width + i] != NoSymbol) return false;
    }
    return true;
  };
  auto holds = [&](int code, KeySym sym) {
    return syms != nullptr && width >= 1 && syms[(code - minKeycode_) * width] == sym &&
           (width < 2 || syms[(code - minKeycode_) * width + 1] == sym);
  };

  // Bindings lost to a keymap change are forgotten; a keycode that someone else has
  // filled since is no longer ours to use.
  std::erase_if(slots_, [&](Slot& slot) {
    if (slot.sym != NoSymbol && holds(slot.code, slot.sym)) return false;
    slot.sym = NoSymbol;
    return !isEmpty(slot.code);
  });
  // Top up the pool from the highest empty keycodes, the least likely to be real keys.
  for (int code = maxKeycode_; code >= minKeycode_ && slots_.size() < options_.poolSize; --code) {
    bool taken = std::any_of(slots_.begin(), slots_.end(),
                             [&](const Slot& slot) { return slot.code == code; });
    if (!taken && isEmpty(code)) slots_.push_back(Slot{.code = static_cast<KeyCode>(code)});
  }
  if (syms != nullptr) XFree(syms);

  shiftCode_ = XKeysymToKeycode(display_, XK_Shift_L);
  if (shiftCode_ == 0) shiftCode_ = XKeysymToKeycode(display_, XK_Shift_R);

  if (hasXkb_) {
    if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
    xkb_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  }
}

std::vector<KeySym> Keyboard::serverSymsOf(KeyCode code) {
  int width = 0;
  KeySym* syms = XGetKeyboardMapping(display_, code, 1, &width);
  std::vector<KeySym> result;
  if (syms != nullptr) {
    result.assign(syms, syms + width);
    XFree(syms);
  }
  return result;
}

bool Keyboard::serverHolds(KeyCode code, KeySym sym) {
  std::vector<KeySym> syms = serverSymsOf(code);
  return !syms.empty() && syms[0] == sym && (syms.size() < 2 || syms[1] == sym);
}

bool Keyboard::findLayoutKey(KeySym sym, LayoutKey& found) {
  auto isSlot = [&](int code) {
    return std::any_of(slots_.begin(), slots_.end(),
                       [&](const Slot& slot) { return slot.code == code && slot.sym != NoSymbol; });
  };
  auto confirm = [&](KeyCode code) {
    // The cached map may be older than the server's: check the key still has it.
    std::vector<KeySym> syms = serverSymsOf(code);
    return std::any_of(syms.begin(), syms.end(), [&](KeySym s) { return sameCharacter(s, sym); });
  };

  if (hasXkb_ && xkb_ != nullptr) {
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return false;
    // The key is typed in the group that is in effect now; Shift is the one modifier
    // added, since it is the one every layout treats the same way.
    const unsigned base = state.mods;
    std::vector<unsigned> extras{0u};
    if ((base & ShiftMask) == 0 && shiftCode_ != 0) extras.push_back(ShiftMask);
    for (unsigned extra : extras) {
      const unsigned mods = base | extra;
      for (int code = minKeycode_; code <= maxKeycode_; ++code) {
        if (isSlot(code)) continue;
        KeySym produced = NoSymbol;
        unsigned consumed = 0;
        if (!XkbTranslateKeyCode(xkb_, static_cast<KeyCode>(code),
                                 XkbBuildCoreState(mods, state.group), &consumed, &produced)) {
          continue;
        }
        // Clients turn the keysym to upper case themselves when Lock is on and the key
        // does not use it.
        if ((mods & ~consumed & LockMask) != 0) {
          KeySym lower = NoSymbol, upper = NoSymbol;
          XConvertCase(produced, &lower, &upper);
          produced = upper;
        }
        if (produced != NoSymbol && sameCharacter(produced, sym) &&
            confirm(static_cast<KeyCode>(code))) {
          found = LayoutKey{.code = static_cast<KeyCode>(code), .withShift = extra != 0};
          return true;
        }
      }
    }
    return false;
  }

  // Without XKB: the first column is the unshifted key, the second the shifted one.
  for (int code = minKeycode_; code <= maxKeycode_; ++code) {
    if (isSlot(code)) continue;
    std::vector<KeySym> syms = serverSymsOf(static_cast<KeyCode>(code));
    for (std::size_t column = 0; column < std::min<std::size_t>(syms.size(), 2); ++column) {
      if (syms[column] != NoSymbol && sameCharacter(syms[column], sym) &&
          (column == 0 || shiftCode_ != 0)) {
        found = LayoutKey{.code = static_cast<KeyCode>(code), .withShift = column == 1};
        return true;
      }
    }
  }
  return false;
}

Keyboard::Slot* Keyboard::slotFor(KeySym sym) {
  for (Slot& slot : slots_) {
    if (slot.sym == sym) return &slot;
  }
  return nullptr;
}

void Keyboard::press(KeyCode code, bool withShift) {
  if (withShift) XTestFakeKeyEvent(display_, shiftCode_, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  if (withShift) XTestFakeKeyEvent(display_, shiftCode_, False, CurrentTime);
  XFlush(display_);
}

void Keyboard::bind(KeyCode code, KeySym sym) {
  // The same keysym on both levels: a lone upper-case keysym would otherwise come out
  // in lower case when typed without Shift.
  KeySym both[2] = {sym, sym};
  bool bound = false;
  if (hasXkb_) {
    // With the key type of letters, Caps Lock picks the second level (the same keysym)
    // and counts as used, so clients do not turn ñ into Ñ themselves while it is on.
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
  }
  if (!bound) XChangeKeyboardMapping(display_, code, 2, both, 1);
  lastRemap_ = loopNow();
  // The press must reach the server after the new binding, and with it the
  // MappingNotify that clients read before the press.
  XSync(display_, False);
}

}  // namespace platform::x11
