// SPDX-License-Identifier: GPL-3.0-or-later
// Typing into an X client of XWayland on a headless sway (tests/desktop/with-sway-xwayland).
// XWayland refuses XKB's request to change a key's type, which a bare Xvfb accepts: there
// the letters must still arrive exactly, capitals and all, with Caps Lock on or off.
//
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "platform/x11/error_trap.h"
#include "platform/x11/keyboard.h"

#include <X11/XKBlib.h>

#include <cstdlib>
#include <memory>

#include "tests/desktop/desktop_session.h"

namespace {

using namespace desktop_test;
using platform::x11::ErrorTrap;
using platform::x11::Keyboard;

const std::string kLetters = "ƁɓƊɗÀàÑñŊŋÃãƳƴÉéËëÓóŜŝŦŧ";

class KeyboardOnXWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onOwnServer() && std::getenv("KELVANU_XWAYLAND") != nullptr)
        << "Run through tests/desktop/with-sway-xwayland (ctest does).";
    session_ = std::make_unique<Session>();
    target_ = std::make_unique<TargetClient>();
    session_->watch(target_.get());
    session_->addHandler([this](const XEvent& event) {
      return keyboard_ != nullptr && keyboard_->handleEvent(event);
    });
    ASSERT_TRUE(session_->runUntil([this] { return target_->isReady(); }))
        << "the target client never got the keyboard focus";
    // sway focuses the new window itself a moment after the client did.
    session_->runFor(300ms);
    focusLossesBefore_ = target_->focusLosses();
    original_ = dumpKeymap(display());
  }

  void TearDown() override {
    keyboard_.reset();
    if (target_ != nullptr) {
      target_->readAvailable();
      EXPECT_EQ(target_->focusLosses(), focusLossesBefore_) << "the target lost the focus";
    }
    target_.reset();
    session_.reset();
  }

  Display* display() const { return session_->display(); }

  std::vector<std::string> typeOneByOne(const std::vector<std::string>& text) {
    const std::size_t before = target_->keys().size();
    for (const std::string& character : text) keyboard_->type(utf16(character));
    session_->runUntil(
        [&] { return target_->keys().size() >= before + text.size() && !keyboard_->hasPending(); },
        std::chrono::milliseconds(3000 + 200 * text.size()));
    session_->runFor(100ms);
    return {target_->keys().begin() + static_cast<std::ptrdiff_t>(before), target_->keys().end()};
  }

  // Whether the server refuses to give a spare keycode the key type of letters, as the
  // keyboard would ask.
  bool refusesKeyTypeChange() {
    XkbDescPtr xkb = XkbGetMap(display(), XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (xkb == nullptr) return false;
    int min = 0, max = 0;
    XDisplayKeycodes(display(), &min, &max);
    KeyCode spare = 0;
    for (int code = std::min(max, 255); code >= min && spare == 0; --code) {
      std::vector<KeySym> syms = symsOf(display(), static_cast<KeyCode>(code));
      if (std::all_of(syms.begin(), syms.end(), [](KeySym s) { return s == NoSymbol; })) {
        spare = static_cast<KeyCode>(code);
      }
    }
    bool refused = false;
    if (spare != 0) {
      int types[XkbNumKbdGroups] = {XkbAlphabeticIndex};
      XkbMapChangesRec changes{};
      ErrorTrap trap(display());
      if (XkbChangeTypesOfKey(xkb, spare, 1, XkbGroup1Mask, types, &changes) == Success &&
          XkbKeyNumSyms(xkb, spare) >= 2) {
        KeySym* syms = XkbKeySymsPtr(xkb, spare);
        syms[0] = syms[1] = 0x1000000 + 0x014a;
        changes.changed |= XkbKeySymsMask;
        changes.first_key_sym = spare;
        changes.num_key_syms = 1;
        XkbChangeMap(display(), xkb, &changes);
      }
      refused = trap.failed();
    }
    XkbFreeKeyboard(xkb, 0, True);
    KeySym empty = NoSymbol;
    if (spare != 0) XChangeKeyboardMapping(display(), spare, 1, &empty, 1);
    XSync(display(), False);
    return refused;
  }

  std::unique_ptr<Session> session_;
  std::unique_ptr<TargetClient> target_;
  std::unique_ptr<Keyboard> keyboard_;
  KeymapDump original_;
  int focusLossesBefore_ = 0;
};

TEST_F(KeyboardOnXWayland, EveryLetterArrivesExactlyWhereKeyTypesCannotBeChanged) {
  EXPECT_TRUE(refusesKeyTypeChange()) << "this server accepts key type changes: it tests nothing";
  original_ = dumpKeymap(display());
  keyboard_ = std::make_unique<Keyboard>(display());
  ASSERT_TRUE(keyboard_->isUsable());
  expectSameSequence(typeOneByOne(characters(kLetters)), characters(kLetters));

  // Caps Lock on: neither the bound letters nor the layout's change case, and the lock
  // stays on.
  ASSERT_TRUE(XkbLockModifiers(display(), XkbUseCoreKbd, LockMask, LockMask));
  XSync(display(), False);
  const std::string mixed = "ñŊaAɓÉ";
  expectSameSequence(typeOneByOne(characters(mixed)), characters(mixed));
  XkbStateRec state{};
  XkbGetState(display(), XkbUseCoreKbd, &state);
  EXPECT_EQ(state.locked_mods & LockMask, static_cast<unsigned>(LockMask));
  XkbLockModifiers(display(), XkbUseCoreKbd, LockMask, 0);

  keyboard_.reset();
  EXPECT_EQ(dumpKeymap(display()), original_);
}

}  // namespace
