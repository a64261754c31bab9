// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "platform/keysym.h"
#include "platform/x11/bindings_record.h"
#include "platform/x11/error_trap.h"
#include "platform/x11/lent_focus.h"
#include "platform/x11/lifted_locks.h"
#include "platform/x11/ping_wait.h"
#include "platform/x11/server_keymap.h"

namespace platform::x11 {
namespace {

TimePoint loopNow() {
  return hasRunLoop() ? runLoop().now() : Clock::now();
}

}  // namespace

Keyboard::Keyboard(Display* display, Options options)
    : display_(display),
      options_(options),
      pool_({.rebindGuard = options.rebindGuard, .remapSpacing = options.remapSpacing},
            [this](Keysym sym) { return typeHead(sym); }) {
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
  keymap_ = std::make_unique<ServerKeymap>(display_, hasXkb_);
  record_ =
      std::make_unique<BindingsRecord>(display_, keymap_->minKeycode(), keymap_->maxKeycode());
  record_->reclaimDeadRuns(
      [this](KeyCode code, KeySym sym) {
        // The first level says it: a pair has the capital on its second.
        const std::vector<KeySym> syms = keymap_->serverSymsOf(code);
        return !syms.empty() && syms[0] == sym;
      },
      [this](KeyCode code, const std::vector<KeySym>& original) {
        keymap_->setKey(code, original);
      });
  focus_ = std::make_unique<LentFocus>(display_, record_->marker());
  ping_ = std::make_unique<PingWait>(display_);
  reloadKeymap();
  locks_ = std::make_unique<LiftedLocks>(display_, hasXkb_, xkbEventBase_);
  pool_.setOnIdle([this] { scheduleReturn(); });
}

Keyboard::~Keyboard() {
  if (returnTimer_ != 0 && hasRunLoop()) runLoop().cancelTimer(returnTimer_);
  returnTimer_ = 0;
  pool_.setOnIdle({});
  // Characters still queued were asked for: type them before going, waiting out each
  // guard here since the loop will not run for us any more.
  pool_.drain(std::max(options_.rebindGuard, options_.remapSpacing));
  restoreKeymap();
  focus_->giveBack();
  focus_.reset();
  record_.reset();
  XFlush(display_);
}

void Keyboard::setOwnWindows(std::function<bool(Window)> isOwnWindow) {
  focus_->setOwnWindows(std::move(isOwnWindow));
}

void Keyboard::expectKeystroke() {
  if (usable_) focus_->askInputFocus();
}

void Keyboard::focusRequested() {
  focus_->forgetAskedFocus();
}

void Keyboard::type(std::u16string_view units) {
  const std::vector<Keysym> keysyms = keysymsForText(units);
  pool_.enqueue(keysyms);
}

void Keyboard::prepare(std::u16string_view units) {
  if (!usable_) return;
  if (keymapStale_) reloadKeymap();
  std::vector<KeySym> wanted;
  for (Keysym keysym : keysymsForText(units)) {
    const KeySym sym = keysym;
    if (std::find(wanted.begin(), wanted.end(), sym) != wanted.end() || pool_.find(keysym) ||
        pool_.findShifted(keysym) || keymap_->findLayoutKey(sym, [](int) { return false; })) {
      continue;
    }
    wanted.push_back(sym);
  }
  // A small letter and its capital share a keycode, the capital typed with Shift, as on
  // the keys of a layout: twice as many letters fit in the keycodes that are free.
  std::vector<ServerKeymap::SpareBinding> bindings;
  std::vector<KeySym> placed;
  const auto& slots = pool_.slots();
  auto nextFree = slots.begin();
  for (KeySym sym : wanted) {
    if (std::find(placed.begin(), placed.end(), sym) != placed.end()) continue;
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(sym, &lower, &upper);
    KeySym shifted = NoSymbol;
    if (keymap_->shiftCode() != 0 && lower != upper) {
      const KeySym other = sym == lower ? upper : lower;
      if (std::find(wanted.begin(), wanted.end(), other) != wanted.end()) {
        shifted = upper;
        sym = lower;
      }
    }
    nextFree = std::find_if(nextFree, slots.end(), [&](const KeycodePool::Slot& slot) {
      return slot.keysym == 0 && !isBorrowed(static_cast<KeyCode>(slot.keycode));
    });
    if (nextFree == slots.end()) break;
    bindings.push_back(
        {.code = static_cast<KeyCode>(nextFree->keycode), .sym = sym, .shifted = shifted});
    placed.push_back(sym);
    if (shifted != NoSymbol) placed.push_back(shifted);
    ++nextFree;
  }
  if (bindings.empty()) return;
  // The record goes first: a run killed right after the change still leaves word of it.
  for (const auto& binding : bindings) {
    pool_.bind(binding.code, static_cast<Keysym>(binding.sym),
               static_cast<Keysym>(binding.shifted));
  }
  recordBindings();
  const std::vector<KeyCode> bound = keymap_->bindSpares(bindings);
  pool_.remapped(loopNow());
  for (const auto& binding : bindings) {
    if (std::find(bound.begin(), bound.end(), binding.code) == bound.end())
      pool_.bind(binding.code, 0);
  }
  if (bound.size() != bindings.size()) recordBindings();
  XFlush(display_);
}

bool Keyboard::handleEvent(const XEvent& event) {
  // The windows the pointer goes over are only watched here: their events are left to
  // whoever else wants them.
  focus_->handleEvent(event);
  if (ping_->isAnswer(event)) {
    pool_.resume();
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
  if (locks_->handleEvent(event)) return true;
  if (hasXkb_ && event.type == xkbEventBase_) {
    const auto& xkbEvent = reinterpret_cast<const XkbEvent&>(event);
    if (xkbEvent.any.xkb_type == XkbNewKeyboardNotify || xkbEvent.any.xkb_type == XkbMapNotify) {
      keymapStale_ = true;
      return true;
    }
  }
  return false;
}

bool Keyboard::unbind(const KeycodePool::Slot& slot) {
  const auto code = static_cast<KeyCode>(slot.keycode);
  if (!keymap_->serverHolds(code, slot.keysym, slot.shifted)) return false;
  const auto found = borrowed_.find(code);
  keymap_->setKey(code, found != borrowed_.end() ? found->second : std::vector<KeySym>{});
  return true;
}

void Keyboard::restoreKeymap() {
  focus_->giveBack();
  XSync(display_, False);
  // A client may not have decoded the last press yet; it would read the emptied key.
  const TimePoint latest = pool_.latestPress();
  const Duration left = latest + options_.rebindGuard - loopNow();
  if (latest != TimePoint{} && left > Duration::zero()) {
    std::this_thread::sleep_for(std::min(left, options_.rebindGuard));
  }
  bool changed = false;
  for (const KeycodePool::Slot& slot : pool_.slots()) {
    if (slot.keysym == 0) continue;
    changed = unbind(slot) || changed;
    pool_.bind(slot.keycode, 0);
  }
  recordBindings();
  XSync(display_, False);
  if (changed) {
    keymapStale_ = true;
    pool_.remapped(loopNow());
  }
}

void Keyboard::scheduleReturn() {
  if (returnTimer_ != 0 || !hasRunLoop()) return;
  TimePoint due{};
  for (const KeycodePool::Slot& slot : pool_.slots()) {
    if (isBorrowed(static_cast<KeyCode>(slot.keycode)) && slot.keysym != 0) {
      due = std::max(due, slot.lastPress + options_.rebindGuard);
    }
  }
  if (due == TimePoint{}) return;
  due = std::max(due, pool_.lastRemap() + options_.remapSpacing);
  const Duration wait = std::max(due - loopNow(), Duration::zero());
  returnTimer_ = runLoop().addTimer(wait, [this] {
    returnTimer_ = 0;
    returnBorrowed();
  });
}

void Keyboard::returnBorrowed() {
  // Letters still waiting may want the key: they give it back when they are done.
  if (pool_.hasPending()) return;
  const TimePoint now = loopNow();
  bool changed = false;
  for (const KeycodePool::Slot& slot : pool_.slots()) {
    if (!isBorrowed(static_cast<KeyCode>(slot.keycode)) || slot.keysym == 0) continue;
    if (slot.lastPress + options_.rebindGuard > now || pool_.untilRemap(now) > Duration::zero()) {
      scheduleReturn();
      return;
    }
    changed = unbind(slot) || changed;
    pool_.bind(slot.keycode, 0);
  }
  if (changed) {
    pool_.remapped(loopNow());
    recordBindings();
    XFlush(display_);
  }
}

Duration Keyboard::typeHead(KeySym sym) {
  if (!usable_) return Duration::zero();
  const Window focus = focus_->inputFocus();
  if (Duration settle = focus_->lendAhead(focus); settle > Duration::zero()) return settle;
  if (keymapStale_) reloadKeymap();

  // A key bound by us still holds its letter unless the keymap changed since it was last
  // read, and every change, ours too, comes with a MappingNotify that marks it stale: no
  // need to ask the server again on the way to each keystroke.
  std::optional<KeyCode> rebind;
  if (auto code = pool_.find(static_cast<Keysym>(sym))) {
    // The small letter of a pair comes out as its capital while the user holds Shift:
    // its keycode then gets the letter alone.
    if (pool_.slotOf(*code)->shifted == 0 || !shiftHeld()) {
      press(static_cast<KeyCode>(*code), false, focus);
      pool_.pressed(*code, loopNow());
      return Duration::zero();
    }
    rebind = static_cast<KeyCode>(*code);
  } else if (auto paired = pool_.findShifted(static_cast<Keysym>(sym))) {
    press(static_cast<KeyCode>(*paired), true, focus);
    pool_.pressed(*paired, loopNow());
    return Duration::zero();
  }

  const auto layoutKey = keymap_->findLayoutKey(sym, [this](int code) {
    const auto& slots = pool_.slots();
    return std::any_of(slots.begin(), slots.end(), [&](const KeycodePool::Slot& slot) {
      return slot.keycode == static_cast<std::uint32_t>(code) && slot.keysym != 0;
    });
  });
  if (layoutKey && !rebind) {
    press(layoutKey->code, layoutKey->withShift, focus);
    return Duration::zero();
  }

  std::optional<KeycodePool::Choice> choice;
  if (rebind) {
    const KeycodePool::Slot* slot = pool_.slotOf(*rebind);
    const TimePoint now = loopNow();
    choice = KeycodePool::Choice{
        .keycode = *rebind,
        .wait = std::max({pool_.untilRemap(now), slot->lastPress + options_.rebindGuard - now,
                          Duration::zero()})};
  } else {
    choice = pool_.choose(loopNow());
  }
  if (!choice) {
    std::fprintf(stderr,
                 "kelvanu: cannot type U+%04X: the keymap has no keycode that can be lent to it\n",
                 static_cast<unsigned>(codePointForKeysym(static_cast<Keysym>(sym)).value_or(0)));
    return Duration::zero();
  }
  if (choice->wait > Duration::zero()) return choice->wait;

  // The record goes first: a run killed right after the change still leaves word of it.
  const auto code = static_cast<KeyCode>(choice->keycode);
  pool_.bind(code, static_cast<Keysym>(sym));
  recordBindings();
  const bool bound = keymap_->bind(code, sym, !isBorrowed(code));
  pool_.remapped(loopNow());
  if (!bound) {
    pool_.bind(code, 0);
    recordBindings();
    std::fprintf(stderr, "kelvanu: cannot type U+%04X: the X server refused to bind it to a key\n",
                 static_cast<unsigned>(codePointForKeysym(static_cast<Keysym>(sym)).value_or(0)));
    return Duration::zero();
  }
  // Clients read the new binding when they handle the MappingNotify, some of them
  // (Chromium) after keys that came in the same batch of events: the key waits until the
  // client that gets it has answered a ping sent after the remap. It is pressed the next
  // time round, from the binding now in place.
  if (hasRunLoop()) {
    const Window receiver = focus_->keyReceiver();
    if (receiver != None && !focus_->isOwn(receiver) && ping_->ping(receiver)) {
      return PingWait::kPingWait;
    }
  }
  // The binding took round trips, during which a window manager may have moved the focus.
  press(code, false, focus_->inputFocus());
  pool_.pressed(code, loopNow());
  return Duration::zero();
}

bool Keyboard::shiftHeld() {
  if (hasXkb_) {
    // Followed from the state events: no round trip on the way to the keystroke.
    locks_->catchUp();
    return locks_->shiftHeld();
  }
  Window root = None, child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y,
                &mask);
  return (mask & ShiftMask) != 0;
}

void Keyboard::press(KeyCode code, bool withShift, Window focus) {
  locks_->catchUp();
  const Window target = focus_->targetFor(focus);
  // No round trip between the focus change and the keystroke: a window manager that
  // puts the focus back meanwhile (wlroots does) would get the keys.
  std::optional<ErrorTrap> trap;
  if (target != None) {
    focus_->forgetAskedFocus();
    trap.emplace(display_);
    XSetInputFocus(display_, target, RevertToPointerRoot, CurrentTime);
  }
  locks_->lift();
  const KeyCode shift = keymap_->shiftCode();
  if (withShift) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  if (withShift) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
  locks_->putBack();
  focus_->keystrokeSent(focus, target, trap && trap->failed());
  XFlush(display_);
}

void Keyboard::reloadKeymap() {
  keymapStale_ = false;
  keymap_->reload();
  const bool loaded = keymap_->loaded();
  // Bindings lost to a keymap change are forgotten; a spare keycode that someone else
  // has filled since is no longer ours to use, nor a borrowed one that holds something
  // new.
  pool_.removeIf([&](KeycodePool::Slot& slot) {
    if (slot.keysym != 0 &&
        keymap_->copyHolds(static_cast<int>(slot.keycode), slot.keysym, slot.shifted)) {
      return false;
    }
    slot.keysym = 0;
    slot.shifted = 0;
    if (!loaded) return true;
    const auto code = static_cast<KeyCode>(slot.keycode);
    const auto found = borrowed_.find(code);
    const std::vector<KeySym> original =
        found != borrowed_.end() ? found->second : std::vector<KeySym>{};
    if (keymap_->row(code) == original) return false;
    borrowed_.erase(code);
    return true;
  });
  // Top up the pool from the highest empty keycodes, the least likely to be real keys.
  for (int code = keymap_->maxKeycode();
       code >= keymap_->minKeycode() && pool_.slots().size() < options_.poolSize; --code) {
    if (loaded && !pool_.contains(static_cast<std::uint32_t>(code)) && keymap_->row(code).empty()) {
      pool_.addKeycode(static_cast<std::uint32_t>(code));
    }
  }
  if (pool_.slots().empty() && loaded) {
    // Every keycode holds something: lend one for each keystroke, the highest that is no
    // modifier (those are least likely to be keys someone presses meanwhile).
    if (auto code = keymap_->borrowableKeycode()) {
      borrowed_[*code] = keymap_->row(*code);
      pool_.addKeycode(*code);
    }
  }
}

void Keyboard::recordBindings() {
  std::vector<BindingsRecord::Binding> bindings;
  for (const KeycodePool::Slot& slot : pool_.slots()) {
    if (slot.keysym == 0) continue;
    const auto code = static_cast<KeyCode>(slot.keycode);
    const auto found = borrowed_.find(code);
    bindings.push_back(
        {.code = code,
         .sym = slot.keysym,
         .original = found != borrowed_.end() ? found->second : std::vector<KeySym>{}});
  }
  record_->write(bindings);
}

}  // namespace platform::x11
