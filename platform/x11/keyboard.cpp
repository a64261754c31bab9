// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "platform/keysym.h"
#include "platform/x11/error_trap.h"

namespace platform::x11 {
namespace {

// The root-window property where each run lists the keys it changed.
constexpr const char* kBindingsProperty = "_KELVANU_BOUND_KEYS";
// More keysyms per keycode than any keymap has: a record saying otherwise is damaged.
constexpr unsigned long kMaxRecordedWidth = 16;
// How long a window keeps the focus lent to it for keystrokes while the focus follows
// the pointer, after the last of them.
constexpr Duration kFocusLoan = std::chrono::milliseconds(300);
// How long a client gets to take in a focus lent to it before the first keystroke.
constexpr Duration kFocusSettle = std::chrono::milliseconds(40);
// How long a keystroke waits after a remap for the receiving client to answer a ping
// before it goes anyway (a client that is busy or hung).
constexpr Duration kPingWait = std::chrono::milliseconds(500);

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

// One key changed by a run: `owner` is that run's marker window and `run` the number
// the marker carries (the server hands a dead client's window numbers to the next
// client); `original` the keysyms the key held before (none for a spare keycode).
struct BindingRecord {
  Window owner = None;
  unsigned long run = 0;
  KeyCode code = 0;
  KeySym sym = NoSymbol;
  std::vector<KeySym> original;
};

// Reads the record as a list of [owner, run, keycode, keysym, count, count keysyms...].
// It is written by other clients too: anything that does not parse ends the list there.
std::vector<BindingRecord> readRecords(Display* display, Atom property, int minKeycode,
                                       int maxKeycode) {
  std::vector<BindingRecord> records;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 16384, False, XA_INTEGER,
                         &type, &format, &count, &after, &data) != Success) {
    return records;
  }
  if (data != nullptr && type == XA_INTEGER && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    std::size_t i = 0;
    constexpr unsigned long kFixed = 5;
    while (count - i >= kFixed) {
      // Xlib widens each 32-bit value to a long, sign and all.
      auto at = [&](std::size_t k) { return values[k] & 0xffffffffUL; };
      const unsigned long owner = at(i), run = at(i + 1), code = at(i + 2), sym = at(i + 3),
                          width = at(i + 4);
      if (owner == None || code < static_cast<unsigned long>(minKeycode) ||
          code > static_cast<unsigned long>(maxKeycode) || sym == NoSymbol ||
          width > kMaxRecordedWidth || count - i - kFixed < width) {
        break;
      }
      BindingRecord record{.owner = owner,
                           .run = run,
                           .code = static_cast<KeyCode>(code),
                           .sym = sym,
                           .original = {}};
      for (unsigned long k = 0; k < width; ++k) record.original.push_back(at(i + kFixed + k));
      records.push_back(std::move(record));
      i += kFixed + width;
    }
  }
  if (data != nullptr) XFree(data);
  return records;
}

void writeRecords(Display* display, Atom property, const std::vector<BindingRecord>& records) {
  if (records.empty()) {
    XDeleteProperty(display, DefaultRootWindow(display), property);
    return;
  }
  std::vector<long> values;
  for (const BindingRecord& record : records) {
    values.push_back(static_cast<long>(record.owner));
    values.push_back(static_cast<long>(record.run));
    values.push_back(record.code);
    values.push_back(static_cast<long>(record.sym));
    values.push_back(static_cast<long>(record.original.size()));
    for (KeySym sym : record.original) values.push_back(static_cast<long>(sym));
  }
  XChangeProperty(display, DefaultRootWindow(display), property, XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

// The row of keysyms without the empty columns at its end.
std::vector<KeySym> trimmed(std::vector<KeySym> syms) {
  while (!syms.empty() && syms.back() == NoSymbol) syms.pop_back();
  return syms;
}

}  // namespace

Keyboard::Keyboard(Display* display, Options options) : display_(display), options_(options) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  usable_ = XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor) &&
            (major > 2 || (major == 2 && minor >= 2));
  if (!usable_) {
    std::fputs(
        "kelvanu: this X display has no XTEST extension: letters cannot be typed here and "
        "will only be put on the clipboard\n",
        stderr);
  }
  int opcode = 0, xkbError = 0;
  int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
  hasXkb_ = XkbQueryExtension(display_, &opcode, &xkbEventBase_, &xkbError, &xkbMajor, &xkbMinor);
  XDisplayKeycodes(display_, &minKeycode_, &maxKeycode_);
  // The core protocol cannot name keycodes above 255.
  maxKeycode_ = std::min(maxKeycode_, 255);
  bindingsAtom_ = XInternAtom(display_, kBindingsProperty, False);
  wmStateAtom_ = XInternAtom(display_, "WM_STATE", False);
  activeWindowAtom_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  protocolsAtom_ = XInternAtom(display_, "WM_PROTOCOLS", False);
  pingAtom_ = XInternAtom(display_, "_NET_WM_PING", False);
  marker_ = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, 0, InputOnly,
                          CopyFromParent, 0, nullptr);
  runId_ = std::random_device{}() & 0xffffffffu;
  const long run = static_cast<long>(runId_);
  XChangeProperty(display_, marker_, bindingsAtom_, XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&run), 1);
  reclaimDeadRunsBindings();
  watchTopLevels();
  readActiveWindow();
  reloadKeymap();
  if (hasXkb_) {
    // The locks and latches are followed from the server's events, so that a keystroke
    // needs no round trip to learn what it must lift.
    constexpr unsigned long kMods = XkbModifierLockMask | XkbModifierLatchMask;
    XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, kMods, kMods);
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) {
      lockedMods_ = state.locked_mods;
      latchedMods_ = state.latched_mods;
    }
  }
}

Keyboard::~Keyboard() {
  if (waitTimer_ != 0 && hasRunLoop()) runLoop().cancelTimer(waitTimer_);
  waitTimer_ = 0;
  if (returnTimer_ != 0 && hasRunLoop()) runLoop().cancelTimer(returnTimer_);
  returnTimer_ = 0;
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
  giveFocusBack();
  if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
  XDestroyWindow(display_, marker_);
  XFlush(display_);
}

void Keyboard::type(std::u16string_view units) {
  for (Keysym keysym : keysymsForText(units)) queue_.push_back(keysym);
  pump();
}

bool Keyboard::handleEvent(const XEvent& event) {
  // The windows the pointer goes over are only watched here: their events are left to
  // whoever else wants them.
  const Window root = DefaultRootWindow(display_);
  switch (event.type) {
    case CreateNotify:
      if (event.xcreatewindow.parent == root && !isOwn(event.xcreatewindow.window)) {
        ErrorTrap trap(display_);
        watchTopLevel(event.xcreatewindow.window);
        trap.failed();
      }
      return false;
    case ReparentNotify:
      if (event.xreparent.parent == root && !isOwn(event.xreparent.window)) {
        ErrorTrap trap(display_);
        watchTopLevel(event.xreparent.window);
        trap.failed();
      }
      return false;
    case DestroyNotify:
      if (event.xdestroywindow.window == lastPointerWindow_) lastPointerWindow_ = None;
      if (event.xdestroywindow.window == lentFocus_) lentFocus_ = None;
      if (event.xdestroywindow.window == lastActiveWindow_) lastActiveWindow_ = None;
      return false;
    case PropertyNotify:
      if (event.xproperty.window == root && event.xproperty.atom == activeWindowAtom_) {
        readActiveWindow();
      }
      return false;
    case EnterNotify:
      if (event.xcrossing.window == root) {
        // Back over the desktop itself from one of its windows.
        if (event.xcrossing.detail == NotifyInferior) lastPointerWindow_ = None;
      } else if (!isOwn(event.xcrossing.window)) {
        // Under a window manager this is a frame; the client inside it may be ours.
        const Window client = clientWindowOf(event.xcrossing.window);
        if (client != None && !isOwn(client)) lastPointerWindow_ = client;
      }
      return false;
    default:
      break;
  }
  if (event.type == ClientMessage && event.xclient.window == root &&
      event.xclient.message_type == protocolsAtom_ && event.xclient.format == 32 &&
      static_cast<Atom>(event.xclient.data.l[0]) == pingAtom_) {
    // A client's answer to a ping goes to the root window, where window managers hear
    // their own answers too.
    if (pingedWindow_ == None || event.xclient.data.l[1] != pingStamp_ ||
        static_cast<Window>(event.xclient.data.l[2]) != pingedWindow_) {
      return false;
    }
    pingedWindow_ = None;
    if (waitTimer_ != 0) {
      runLoop().cancelTimer(waitTimer_);
      waitTimer_ = 0;
    }
    pump();
    return true;
  }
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
    if (xkbEvent.any.xkb_type == XkbStateNotify) {
      noteState(xkbEvent.state);
      return true;
    }
    if (xkbEvent.any.xkb_type == XkbNewKeyboardNotify || xkbEvent.any.xkb_type == XkbMapNotify) {
      keymapStale_ = true;
      return true;
    }
  }
  return false;
}

void Keyboard::restoreKeymap() {
  giveFocusBack();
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
      setKey(slot.code, slot.original);
      changed = true;
    }
    slot.sym = NoSymbol;
  }
  recordBindings();
  XSync(display_, False);
  if (changed) {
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
  if (queue_.empty()) scheduleReturn();
}

void Keyboard::scheduleReturn() {
  if (returnTimer_ != 0 || !hasRunLoop()) return;
  TimePoint due{};
  for (const Slot& slot : slots_) {
    if (!slot.original.empty() && slot.sym != NoSymbol) {
      due = std::max(due, slot.lastPress + options_.rebindGuard);
    }
  }
  if (due == TimePoint{}) return;
  due = std::max(due, lastRemap_ + options_.remapSpacing);
  const Duration wait = std::max(due - loopNow(), Duration::zero());
  returnTimer_ = runLoop().addTimer(wait, [this] {
    returnTimer_ = 0;
    returnBorrowed();
  });
}

void Keyboard::returnBorrowed() {
  // Letters still waiting may want the key: they give it back when they are done.
  if (!queue_.empty()) return;
  const TimePoint now = loopNow();
  bool changed = false;
  for (Slot& slot : slots_) {
    if (slot.original.empty() || slot.sym == NoSymbol) continue;
    if (slot.lastPress + options_.rebindGuard > now || lastRemap_ + options_.remapSpacing > now) {
      scheduleReturn();
      return;
    }
    if (serverHolds(slot.code, slot.sym)) {
      setKey(slot.code, slot.original);
      changed = true;
    }
    slot.sym = NoSymbol;
  }
  if (changed) {
    lastRemap_ = loopNow();
    recordBindings();
    XFlush(display_);
  }
}

Duration Keyboard::typeHead() {
  const KeySym sym = queue_.front();
  if (!usable_) return Duration::zero();
  const Window focus = inputFocus();
  if (Duration settle = lendFocus(focus); settle > Duration::zero()) return settle;
  if (keymapStale_) reloadKeymap();

  // A key bound by us still holds its letter unless the keymap changed since it was last
  // read, and every change, ours too, comes with a MappingNotify that marks it stale: no
  // need to ask the server again on the way to each keystroke.
  if (Slot* slot = slotFor(sym)) {
    press(slot->code, false, focus);
    slot->lastPress = loopNow();
    slot->lastUse = ++useCounter_;
    return Duration::zero();
  }

  // Which key of the layout types it depends on the group and the modifiers held now.
  XkbStateRec state{};
  if (hasXkb_ && XkbGetState(display_, XkbUseCoreKbd, &state) != Success) state = XkbStateRec{};
  LayoutKey layoutKey;
  if (findLayoutKey(sym, state, layoutKey)) {
    press(layoutKey.code, layoutKey.withShift, focus);
    return Duration::zero();
  }

  if (slots_.empty()) {
    std::fprintf(stderr,
                 "kelvanu: cannot type U+%04X: the keymap has no keycode that can be lent to it\n",
                 static_cast<unsigned>(codePointForKeysym(sym).value_or(0)));
    return Duration::zero();
  }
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

  // The record goes first: a run killed right after the change still leaves word of it.
  victim->sym = sym;
  recordBindings();
  if (!bind(victim->code, sym, victim->original.empty())) {
    victim->sym = NoSymbol;
    recordBindings();
    std::fprintf(stderr, "kelvanu: cannot type U+%04X: the X server refused to bind it to a key\n",
                 static_cast<unsigned>(codePointForKeysym(sym).value_or(0)));
    return Duration::zero();
  }
  // Clients read the new binding when they handle the MappingNotify, some of them
  // (Chromium) after keys that came in the same batch of events: the key waits until the
  // client that gets it has answered a ping sent after the remap. It is pressed the next
  // time round, from the binding now in place.
  if (hasRunLoop() && ping(keyReceiver())) return kPingWait;
  // The binding took round trips, during which a window manager may have moved the focus.
  press(victim->code, false, inputFocus());
  victim->lastPress = loopNow();
  victim->lastUse = ++useCounter_;
  return Duration::zero();
}

Window Keyboard::keyReceiver() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  const Window root = DefaultRootWindow(display_);
  if (focus == PointerRoot || focus == root || (lentFocus_ != None && focus == lentFocus_)) {
    return lentFocus_ != None ? lentFocus_ : lastPointerWindow_;
  }
  if (focus == None || isOwn(focus)) return lastActiveWindow_;
  return focus;
}

bool Keyboard::ping(Window window) {
  pingedWindow_ = None;
  if (window == None || isOwn(window)) return false;
  ErrorTrap trap(display_);
  Atom* protocols = nullptr;
  int count = 0;
  bool answers = false;
  if (XGetWMProtocols(display_, window, &protocols, &count)) {
    answers = std::find(protocols, protocols + count, pingAtom_) != protocols + count;
    XFree(protocols);
  }
  if (trap.failed() || !answers) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocolsAtom_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(pingAtom_);
  // Any number the client sends back unchanged; a new one for each ping so that a late
  // answer to an earlier one is not taken for this one.
  event.xclient.data.l[1] = ++pingStamp_;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display_, window, False, NoEventMask, &event);
  if (trap.failed()) return false;
  pingedWindow_ = window;
  return true;
}

void Keyboard::reloadKeymap() {
  keymapStale_ = false;
  const int count = maxKeycode_ - minKeycode_ + 1;
  int width = 0;
  KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(minKeycode_), count, &width);
  auto row = [&](int code) {
    std::vector<KeySym> result;
    if (syms != nullptr) {
      const KeySym* first = syms + static_cast<std::ptrdiff_t>(code - minKeycode_) * width;
      result.assign(first, first + width);
    }
    return trimmed(std::move(result));
  };
  auto holds = [&](int code, KeySym sym) {
    return syms != nullptr && width >= 1 && syms[(code - minKeycode_) * width] == sym &&
           (width < 2 || syms[(code - minKeycode_) * width + 1] == sym);
  };

  // Bindings lost to a keymap change are forgotten; a spare keycode that someone else
  // has filled since is no longer ours to use, nor a borrowed one that holds something
  // new.
  std::erase_if(slots_, [&](Slot& slot) {
    if (slot.sym != NoSymbol && holds(slot.code, slot.sym)) return false;
    slot.sym = NoSymbol;
    if (syms == nullptr) return true;
    return row(slot.code) != trimmed(slot.original);
  });
  // Top up the pool from the highest empty keycodes, the least likely to be real keys.
  for (int code = maxKeycode_; code >= minKeycode_ && slots_.size() < options_.poolSize; --code) {
    bool taken = std::any_of(slots_.begin(), slots_.end(),
                             [&](const Slot& slot) { return slot.code == code; });
    if (!taken && syms != nullptr && row(code).empty()) {
      slots_.push_back(Slot{.code = static_cast<KeyCode>(code), .original = {}});
    }
  }
  if (slots_.empty() && syms != nullptr) addBorrowedSlot(syms, width);
  if (syms != nullptr) XFree(syms);

  shiftCode_ = XKeysymToKeycode(display_, XK_Shift_L);
  if (shiftCode_ == 0) shiftCode_ = XKeysymToKeycode(display_, XK_Shift_R);

  if (hasXkb_) {
    if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
    xkb_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  }
}

void Keyboard::addBorrowedSlot(const KeySym* syms, int width) {
  // Every keycode holds something: lend one for each keystroke, the highest that is no
  // modifier (those are least likely to be keys someone presses meanwhile).
  std::vector<KeyCode> modifiers;
  if (XModifierKeymap* map = XGetModifierMapping(display_)) {
    modifiers.assign(map->modifiermap, map->modifiermap + 8 * map->max_keypermod);
    XFreeModifiermap(map);
  }
  for (int code = maxKeycode_; code >= minKeycode_; --code) {
    if (std::find(modifiers.begin(), modifiers.end(), code) != modifiers.end()) continue;
    const KeySym* first = syms + static_cast<std::ptrdiff_t>(code - minKeycode_) * width;
    std::vector<KeySym> original = trimmed(std::vector<KeySym>(first, first + width));
    if (original.empty()) continue;
    if (std::any_of(original.begin(), original.end(),
                    [](KeySym sym) { return IsModifierKey(sym); })) {
      continue;
    }
    slots_.push_back(Slot{.code = static_cast<KeyCode>(code), .original = std::move(original)});
    return;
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

bool Keyboard::findLayoutKey(KeySym sym, const XkbStateRec& state, LayoutKey& found) {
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
    // The key is typed in the group that is in effect now, with the modifiers of keys
    // held down: `press` lifts the locked and latched ones for the keystroke. Shift is
    // the one modifier added, since it is the one every layout treats the same way.
    const unsigned base = state.base_mods;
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

void Keyboard::noteState(const XkbStateNotifyEvent& event) {
  // Each event carries the whole state. Those between a keystroke's lifting of the locks
  // and their return are our own passing states: the return's event, or any later one,
  // has the word.
  if (event.serial < stateReturnSerial_) return;
  lockedMods_ = event.locked_mods;
  latchedMods_ = event.latched_mods;
}

void Keyboard::catchUpOnState() {
  if (!hasXkb_) return;
  // State events that the server has sent but the loop has not handled yet (a lock that
  // another client set just before asking for a letter): read without waiting, and
  // looked at where they are, in order; they are handled again in their turn.
  XEventsQueued(display_, QueuedAfterReading);
  XEvent ignored;
  XCheckIfEvent(
      display_, &ignored,
      [](Display*, XEvent* e, XPointer arg) -> Bool {
        auto* self = reinterpret_cast<Keyboard*>(arg);
        const auto* xkb = reinterpret_cast<const XkbEvent*>(e);
        if (e->type == self->xkbEventBase_ && xkb->any.xkb_type == XkbStateNotify) {
          self->noteState(xkb->state);
        }
        return False;
      },
      reinterpret_cast<XPointer>(this));
}

Window Keyboard::inputFocus() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

void Keyboard::press(KeyCode code, bool withShift, Window focus) {
  // Many toolkits (GTK, Firefox, Chromium, LibreOffice) turn a letter to upper case by
  // the Lock state of the event, whatever the key's type says; a latched modifier would
  // be used up by our key. Lift both for the keystroke and put back exactly what was.
  catchUpOnState();
  const unsigned locked = hasXkb_ ? lockedMods_ : 0u;
  const unsigned latched = hasXkb_ ? latchedMods_ : 0u;
  // Where the keys will go. With the focus following the pointer, which is over one of
  // our windows, the window the pointer came from gets it for the keystroke. When a
  // window manager gave one of our windows the focus on the click, or took it from
  // everyone for that window (sway on XWayland does), the window that was active
  // before gets it.
  Window target = None;
  // Lent from a keystroke a moment ago, the focus still follows the pointer.
  // With the focus on the root window (where a client that set the focus and ended
  // leaves it) keys go to the window under the pointer too.
  const Window root = DefaultRootWindow(display_);
  const bool followsPointer =
      focus == PointerRoot || focus == root || (lentFocus_ != None && focus == lentFocus_);
  if (followsPointer) {
    if (lastPointerWindow_ != focus) target = lastPointerWindow_;
  } else if (focus == None || isOwn(focus)) {
    // wlroots sets the focus to None when it activates a window that takes no input.
    target = lastActiveWindow_;
  }
  // No round trip between the focus change and the keystroke: a window manager that
  // puts the focus back meanwhile (wlroots does) would get the keys.
  std::optional<ErrorTrap> trap;
  if (target != None) {
    trap.emplace(display_);
    XSetInputFocus(display_, target, RevertToPointerRoot, CurrentTime);
  }
  if (latched != 0) XkbLatchModifiers(display_, XkbUseCoreKbd, latched, 0);
  if (locked != 0) XkbLockModifiers(display_, XkbUseCoreKbd, locked, 0);
  if (withShift) XTestFakeKeyEvent(display_, shiftCode_, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  if (withShift) XTestFakeKeyEvent(display_, shiftCode_, False, CurrentTime);
  // The state events of the last request that puts something back have the whole of it.
  if (locked != 0) {
    stateReturnSerial_ = NextRequest(display_);
    XkbLockModifiers(display_, XkbUseCoreKbd, locked, locked);
  }
  if (latched != 0) {
    stateReturnSerial_ = NextRequest(display_);
    XkbLatchModifiers(display_, XkbUseCoreKbd, latched, latched);
  }
  if (trap && trap->failed()) {
    // The window went away: the key went wherever the focus was.
    if (target == lastPointerWindow_) lastPointerWindow_ = None;
    if (target == lastActiveWindow_) lastActiveWindow_ = None;
    target = None;
  }
  if (followsPointer && (target != None || focus == lentFocus_)) {
    // The focus goes back to following the pointer a little after the last keystroke:
    // some clients (LibreOffice) handle a key after the focus events that follow it,
    // and drop it once they have lost the focus.
    if (target != None && lentFocus_ == None) lentFrom_ = focus;
    if (target != None) lentFocus_ = target;
    keepFocusLent();
    if (!hasRunLoop()) giveFocusBack();
  }
  XFlush(display_);
}

Duration Keyboard::lendFocus(Window focus) {
  if (lastPointerWindow_ == None) return Duration::zero();
  const bool followsPointer = focus == PointerRoot || focus == DefaultRootWindow(display_) ||
                              (lentFocus_ != None && focus == lentFocus_);
  if (!followsPointer || focus == lastPointerWindow_) return Duration::zero();
  // The focus follows the pointer, which is over one of our windows: lend it to the
  // window the pointer came from, and let that client take in its focus before the
  // keys come (Chromium drops a key that comes with the focus).
  ErrorTrap trap(display_);
  XSetInputFocus(display_, lastPointerWindow_, RevertToPointerRoot, CurrentTime);
  if (trap.failed()) {
    lastPointerWindow_ = None;
    return Duration::zero();
  }
  if (lentFocus_ == None) lentFrom_ = focus;
  lentFocus_ = lastPointerWindow_;
  keepFocusLent();
  return kFocusSettle;
}

void Keyboard::keepFocusLent() {
  if (focusTimer_ != 0) runLoop().cancelTimer(focusTimer_);
  focusTimer_ = 0;
  if (!hasRunLoop()) return;
  focusTimer_ = runLoop().addTimer(kFocusLoan, [this] {
    focusTimer_ = 0;
    giveFocusBack();
  });
}

void Keyboard::giveFocusBack() {
  if (focusTimer_ != 0 && hasRunLoop()) runLoop().cancelTimer(focusTimer_);
  focusTimer_ = 0;
  if (lentFocus_ == None) return;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // Someone who moved the focus since has the last word.
  if (focus == lentFocus_) XSetInputFocus(display_, lentFrom_, RevertToPointerRoot, CurrentTime);
  lentFocus_ = None;
  XFlush(display_);
}

void Keyboard::readActiveWindow() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_), activeWindowAtom_, 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) != Success) {
    return;
  }
  if (data != nullptr && type == XA_WINDOW && format == 32 && count == 1) {
    // One of ours made active says nothing of where the user types; no window at all
    // means there is nowhere.
    const Window active = *reinterpret_cast<const unsigned long*>(data) & 0xffffffffUL;
    if (active == None) {
      lastActiveWindow_ = None;
    } else if (!isOwn(active)) {
      lastActiveWindow_ = active;
    }
  }
  if (data != nullptr) XFree(data);
}

bool Keyboard::isOwn(Window window) const {
  return window == marker_ || (isOwnWindow_ && isOwnWindow_(window));
}

Window Keyboard::clientWindowOf(Window window) {
  // Under a window manager a top-level window is a frame: the client inside it is the
  // one that reads keys, and it is the one that carries WM_STATE. Without one, the
  // window itself.
  ErrorTrap trap(display_);
  std::vector<Window> level{window};
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<Window> next;
    for (Window candidate : level) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, candidate, wmStateAtom_, 0, 0, False, AnyPropertyType, &type,
                             &format, &count, &after, &data) == Success) {
        if (data != nullptr) XFree(data);
        if (type != None) return candidate;
      }
      Window rootReturn = None, parent = None;
      Window* children = nullptr;
      unsigned childCount = 0;
      if (XQueryTree(display_, candidate, &rootReturn, &parent, &children, &childCount)) {
        next.insert(next.end(), children, children + childCount);
        if (children != nullptr) XFree(children);
      }
    }
    level = std::move(next);
  }
  if (trap.failed()) return None;
  return window;
}

bool Keyboard::bind(KeyCode code, KeySym sym, bool spare) {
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
  lastRemap_ = loopNow();
  // The press must reach the server after the new binding, and with it the
  // MappingNotify that clients read before the press.
  XSync(display_, False);
  return bound;
}

bool Keyboard::setKey(KeyCode code, const std::vector<KeySym>& syms) {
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

void Keyboard::reclaimDeadRunsBindings() {
  std::vector<BindingRecord> records =
      readRecords(display_, bindingsAtom_, minKeycode_, maxKeycode_);
  if (records.empty()) return;
  std::vector<std::pair<Window, unsigned long>> living, dead;
  // A run lives while its marker window does and still carries the run's number.
  auto alive = [&](const BindingRecord& record) {
    const std::pair<Window, unsigned long> run{record.owner, record.run};
    if (std::find(living.begin(), living.end(), run) != living.end()) return true;
    if (std::find(dead.begin(), dead.end(), run) != dead.end()) return false;
    ErrorTrap trap(display_);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool lives = false;
    if (XGetWindowProperty(display_, record.owner, bindingsAtom_, 0, 1, False, XA_INTEGER, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
      lives = type == XA_INTEGER && format == 32 && count == 1 &&
              (*reinterpret_cast<const unsigned long*>(data) & 0xffffffffUL) == record.run;
    }
    if (data != nullptr) XFree(data);
    if (trap.failed()) lives = false;
    (lives ? living : dead).push_back(run);
    return lives;
  };
  std::vector<BindingRecord> kept;
  for (BindingRecord& record : records) {
    if (alive(record)) {
      kept.push_back(std::move(record));
    } else if (serverHolds(record.code, record.sym)) {
      // Still as that run left it; a key someone has changed since is theirs now.
      setKey(record.code, record.original);
    }
  }
  if (kept.size() != records.size()) {
    writeRecords(display_, bindingsAtom_, kept);
    XSync(display_, False);
  }
}

void Keyboard::recordBindings() {
  std::vector<BindingRecord> records =
      readRecords(display_, bindingsAtom_, minKeycode_, maxKeycode_);
  std::erase_if(records, [&](const BindingRecord& record) {
    return record.owner == marker_ && record.run == runId_;
  });
  for (const Slot& slot : slots_) {
    if (slot.sym == NoSymbol) continue;
    records.push_back(BindingRecord{.owner = marker_,
                                    .run = runId_,
                                    .code = slot.code,
                                    .sym = slot.sym,
                                    .original = slot.original});
  }
  writeRecords(display_, bindingsAtom_, records);
}

void Keyboard::watchTopLevels() {
  // Without a window manager the focus is often PointerRoot: keys then go to the window
  // under the pointer, which is ours once the pointer is on the panel. Watching the
  // pointer enter the other top-level windows tells which one it came from.
  const Window root = DefaultRootWindow(display_);
  XWindowAttributes rootAttributes{};
  XGetWindowAttributes(display_, root, &rootAttributes);
  // Answers to our pings come to the root window too: GTK sends them to those who select
  // SubstructureNotify there, Qt to those who select StructureNotify.
  XSelectInput(display_, root,
               rootAttributes.your_event_mask | SubstructureNotifyMask | StructureNotifyMask |
                   EnterWindowMask);
  ErrorTrap trap(display_);
  Window rootReturn = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, root, &rootReturn, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      if (!isOwn(children[i])) watchTopLevel(children[i]);
    }
    if (children != nullptr) XFree(children);
  }
  trap.failed();
}

void Keyboard::watchTopLevel(Window window) {
  // Another client's window: ours is the only mask of this connection on it.
  XSelectInput(display_, window, EnterWindowMask);
}

}  // namespace platform::x11
