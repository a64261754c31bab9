// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "platform/x11/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <random>

#include "tests/desktop/desktop_session.h"

namespace {

using namespace desktop_test;
using platform::x11::Keyboard;

const std::string kLetters = "ƁɓƊɗÀàÑñŊŋÃãƳƴÉéËëÓóŜŝŦŧ";

class KeyboardOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onOwnServer()) << "These tests change the keymap and the focus: run them "
                                  "through tests/desktop/with-xvfb (ctest does).";
    session_ = std::make_unique<Session>();
    target_ = std::make_unique<TargetClient>(targetCommand());
    session_->watch(target_.get());
    session_->addHandler([this](const XEvent& event) {
      return keyboard_ != nullptr && keyboard_->handleEvent(event);
    });
    ASSERT_TRUE(session_->runUntil([this] { return target_->isReady(); }))
        << "the target client never got the keyboard focus";
    original_ = dumpKeymap(display());
  }

  // The client typed into.
  virtual std::vector<std::string> targetCommand() const { return {KELVANU_TARGET_CLIENT}; }

  void TearDown() override {
    keyboard_.reset();
    if (target_ != nullptr) {
      target_->readAvailable();
      EXPECT_EQ(target_->focusLosses(), 0) << "the target lost the keyboard focus";
    }
    target_.reset();
    session_.reset();
  }

  Display* display() const { return session_->display(); }

  Keyboard& startKeyboard(Keyboard::Options options = {}) {
    keyboard_ = std::make_unique<Keyboard>(display(), options);
    return *keyboard_;
  }

  // Waits until the target has decoded `count` more key presses than `before`, then a
  // little longer, so that a press too many shows up too.
  std::vector<std::string> waitForKeys(std::size_t before, std::size_t count) {
    // Rebinding waits out guards and spacing: allow well over that per character.
    const auto timeout = 2000ms + count * 200ms;
    session_->runUntil(
        [&] { return target_->keys().size() >= before + count && !keyboard_->hasPending(); },
        std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
    session_->runFor(std::chrono::milliseconds(60));
    const auto& keys = target_->keys();
    return {keys.begin() + static_cast<std::ptrdiff_t>(std::min(before, keys.size())), keys.end()};
  }

  // Types each character with its own call, as quick successive clicks do, and returns
  // what the target decoded.
  std::vector<std::string> typeOneByOne(const std::vector<std::string>& text) {
    std::size_t before = target_->keys().size();
    for (const std::string& character : text) keyboard_->type(utf16(character));
    return waitForKeys(before, text.size());
  }

  std::vector<std::string> typeAtOnce(const std::string& text) {
    std::size_t before = target_->keys().size();
    keyboard_->type(utf16(text));
    return waitForKeys(before, characters(text).size());
  }

  // The keycode whose first keysym is `sym`, or 0.
  KeyCode keycodeHolding(KeySym sym) {
    KeymapDump dump = dumpKeymap(display());
    int min = 0, max = 0;
    XDisplayKeycodes(display(), &min, &max);
    for (int code = min; code <= max; ++code) {
      if (dump.syms[static_cast<std::size_t>((code - min) * dump.width)] == sym) {
        return static_cast<KeyCode>(code);
      }
    }
    return 0;
  }

  std::unique_ptr<Session> session_;
  std::unique_ptr<TargetClient> target_;
  std::unique_ptr<Keyboard> keyboard_;
  KeymapDump original_;
};

TEST_F(KeyboardOnDesktop, TypesEveryLetterOfTheKeyboardInOrderWithCapitalsKept) {
  Keyboard& keyboard = startKeyboard();
  ASSERT_TRUE(keyboard.isUsable());
  expectSameSequence(typeOneByOne(characters(kLetters)), characters(kLetters));
  // Typed again, every letter comes from a key that is already bound.
  expectSameSequence(typeAtOnce(kLetters), characters(kLetters));
}

TEST_F(KeyboardOnDesktop, LettersBoundAheadAreTypedWithoutAnyChangeOfTheKeymap) {
  Keyboard& keyboard = startKeyboard();
  keyboard.prepare(utf16(kLetters));
  XSync(display(), False);
  session_->runFor(100ms);
  const KeymapDump prepared = dumpKeymap(display());
  EXPECT_NE(prepared.syms, original_.syms) << "nothing was bound ahead";
  // Each small letter shares its keycode with its capital.
  const KeyCode small = keycodeHolding(0x1000253);  // ɓ
  ASSERT_NE(small, 0);
  EXPECT_EQ(symsOf(display(), small)[1], 0x1000181u) << "Ɓ is not on ɓ's second level";
  const std::vector<std::string> letters = characters(kLetters);
  expectSameSequence(typeOneByOne(letters), letters);
  std::vector<std::string> mixed;
  for (std::size_t i = 0; i < 48; ++i) mixed.push_back(letters[(i * 7) % letters.size()]);
  expectSameSequence(typeAtOnce([&] {
                       std::string text;
                       for (const std::string& letter : mixed) text += letter;
                       return text;
                     }()),
                     mixed);
  EXPECT_EQ(dumpKeymap(display()).syms, prepared.syms) << "typing changed the keymap";
  // With Shift held by the user a small letter still comes out small: its keycode gets
  // the letter alone. Shift is let go and held again in between, so each change of it
  // counts, not only the first.
  const KeyCode shift = XKeysymToKeycode(display(), XK_Shift_L);
  const struct {
    const char* name;
    Bool down;
  } rounds[] = {{"held", True}, {"released", False}, {"held again", True}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.name);
    XTestFakeKeyEvent(display(), shift, round.down, CurrentTime);
    XSync(display(), False);
    expectSameSequence(typeOneByOne(characters("ɓƁŋ")), characters("ɓƁŋ"));
  }
  XTestFakeKeyEvent(display(), shift, False, CurrentTime);
  XSync(display(), False);
  // Taken back like any other binding.
  keyboard_.reset();
  EXPECT_EQ(dumpKeymap(display()).syms, original_.syms);
}

TEST_F(KeyboardOnDesktop, TypesTextMixingLayoutKeysAndBoundKeys) {
  startKeyboard();
  const std::string text = "Ndank ndank mooy japp golo ci ñaay. Ɓ-Ŋ 2024!";
  expectSameSequence(typeAtOnce(text), characters(text));
}

TEST_F(KeyboardOnDesktop, ManyQuickLettersOverFewSpareKeysArriveInOrder) {
  // Four spare keys for the 24 letters: keys are rebound all the time, and letters
  // wait for the guard.
  startKeyboard({.poolSize = 4});
  std::vector<std::string> alphabet = characters(kLetters + "aZk7Q");
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::vector<std::string> text;
  for (int i = 0; i < 200; ++i) text.push_back(alphabet[pick(random)]);
  expectSameSequence(typeOneByOne(text), text);
}

TEST_F(KeyboardOnDesktop, OneSpareKeyReboundForEveryLetterKeepsEachLetter) {
  startKeyboard({.poolSize = 1});
  const std::string text = "ƁɓƁɓŊŋŦŧƁ";
  expectSameSequence(typeOneByOne(characters(text)), characters(text));
}

TEST_F(KeyboardOnDesktop, DestroyingTheKeyboardPutsTheKeymapBack) {
  startKeyboard();
  typeOneByOne(characters(kLetters));
  ASSERT_NE(dumpKeymap(display()), original_) << "the letters should have needed bindings";
  keyboard_.reset();
  EXPECT_EQ(dumpKeymap(display()), original_);
}

TEST_F(KeyboardOnDesktop, RestoringTheKeymapKeepsTheKeyboardWorking) {
  Keyboard& keyboard = startKeyboard();
  expectSameSequence(typeOneByOne({"Ɓ", "ŋ"}), {"Ɓ", "ŋ"});
  keyboard.restoreKeymap();
  EXPECT_EQ(dumpKeymap(display()), original_);
  keyboard.restoreKeymap();
  EXPECT_EQ(dumpKeymap(display()), original_);
  expectSameSequence(typeOneByOne({"ŋ", "Ɓ"}), {"ŋ", "Ɓ"});
  keyboard_.reset();
  EXPECT_EQ(dumpKeymap(display()), original_);
}

TEST_F(KeyboardOnDesktop, LettersQueuedAtDestructionAreStillTyped) {
  startKeyboard({.poolSize = 1});
  std::size_t before = target_->keys().size();
  keyboard_->type(utf16("ƁɓƊ"));
  ASSERT_TRUE(keyboard_->hasPending());
  keyboard_.reset();
  session_->runUntil([&] { return target_->keys().size() >= before + 3; });
  std::vector<std::string> typed(target_->keys().begin() + static_cast<std::ptrdiff_t>(before),
                                 target_->keys().end());
  expectSameSequence(typed, {"Ɓ", "ɓ", "Ɗ"});
  EXPECT_EQ(dumpKeymap(display()), original_);
}

TEST_F(KeyboardOnDesktop, TypesLettersAsGivenWhileCapsLockIsOn) {
  ASSERT_TRUE(XkbLockModifiers(display(), XkbUseCoreKbd, LockMask, LockMask));
  XSync(display(), False);
  startKeyboard();
  // Layout letters (a, A) and bound ones (ñ, ŋ) alike keep their case.
  const std::string text = "ɓaÑñŋAéŧ";
  expectSameSequence(typeAtOnce(text), characters(text));
}

// The record of bindings on the root window is written by other clients too: damaged
// records change nothing, and only a dead run's keys that still hold its letters are
// undone.
TEST_F(KeyboardOnDesktop, StartUndoesOnlyWhatADeadRunLeftAndIgnoresDamagedRecords) {
  const Atom property = XInternAtom(display(), "_KELVANU_BOUND_KEYS", False);
  const Window root = DefaultRootWindow(display());
  // A run that is gone: its marker window was made by a connection now closed.
  Display* gone = XOpenDisplay(nullptr);
  ASSERT_NE(gone, nullptr);
  const Window deadMarker = XCreateSimpleWindow(gone, DefaultRootWindow(gone), 0, 0, 1, 1, 0, 0, 0);
  XSync(gone, False);
  XCloseDisplay(gone);

  int min = 0, max = 0;
  XDisplayKeycodes(display(), &min, &max);
  std::vector<KeyCode> spare;
  for (int code = std::min(max, 255); code >= min && spare.size() < 2; --code) {
    std::vector<KeySym> syms = symsOf(display(), static_cast<KeyCode>(code));
    if (std::all_of(syms.begin(), syms.end(), [](KeySym sym) { return sym == NoSymbol; })) {
      spare.push_back(static_cast<KeyCode>(code));
    }
  }
  ASSERT_EQ(spare.size(), 2u);
  const KeySym eng[2] = {XK_ENG, XK_ENG};
  const KeySym other[2] = {XK_q, XK_Q};

  struct Case {
    const char* name;
    Atom type;
    int format;
    std::vector<long> values;
    bool undoesFirstKey;
  };
  const long dead = static_cast<long>(deadMarker);
  const long first = spare[0], second = spare[1];
  const Case cases[] = {
      {"a string", XA_STRING, 8, {0x41414141, 0x41414141}, false},
      {"no owner", XA_INTEGER, 32, {0, 7, first, XK_ENG, 0}, false},
      {"keycode out of range", XA_INTEGER, 32, {dead, 7, 300, XK_ENG, 0}, false},
      {"too many keysyms", XA_INTEGER, 32, {dead, 7, first, XK_ENG, 1000000}, false},
      {"cut short", XA_INTEGER, 32, {dead, 7, first, XK_ENG, 3, XK_a}, false},
      {"negative numbers", XA_INTEGER, 32, {-1, -1, -1, -1, -1}, false},
      {"a dead run's key, and one someone has changed since",
       XA_INTEGER,
       32,
       {dead, 7, first, XK_ENG, 0, dead, 7, second, XK_ENG, 0},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XChangeKeyboardMapping(display(), spare[0], 2, const_cast<KeySym*>(eng), 1);
    XChangeKeyboardMapping(display(), spare[1], 2, const_cast<KeySym*>(other), 1);
    XChangeProperty(
        display(), root, property, c.type, c.format, PropModeReplace,
        reinterpret_cast<const unsigned char*>(c.values.data()),
        static_cast<int>(c.format == 8 ? c.values.size() * sizeof(long) : c.values.size()));
    XSync(display(), False);
    startKeyboard();
    std::vector<KeySym> firstSyms = symsOf(display(), spare[0]);
    EXPECT_EQ(firstSyms.empty() || firstSyms[0] == NoSymbol, c.undoesFirstKey);
    EXPECT_EQ(symsOf(display(), spare[1])[0], XK_q) << "another client's key was changed";
    keyboard_.reset();
  }
  KeySym empty = NoSymbol;
  XChangeKeyboardMapping(display(), spare[0], 1, &empty, 1);
  XChangeKeyboardMapping(display(), spare[1], 1, &empty, 1);
  XDeleteProperty(display(), root, property);
  XSync(display(), False);
}

// A GTK 3 entry: GTK changes a letter's case by the lock state of the key event, whatever
// the key's type says, and reads the keymap through XKB.
class KeyboardIntoGtkEntry : public KeyboardOnDesktop {
 protected:
  std::vector<std::string> targetCommand() const override {
    return {"/usr/bin/python3", KELVANU_TOOLKIT_TARGET, "gtk3"};
  }
};

// Tk with no window manager, and the focus following the pointer as the X server has it
// then: Tk makes its top-level's window as a child of the root and reparents it into a
// wrapper window of its own, which is the one that takes the keys.
class KeyboardIntoTkWithoutWindowManager : public KeyboardOnDesktop {
 protected:
  std::vector<std::string> targetCommand() const override {
    return {"/usr/bin/wish", KELVANU_TK_TARGET};
  }
};

TEST_F(KeyboardIntoTkWithoutWindowManager, LettersReachTheTkWindowThePointerCameFrom) {
  if (HasFatalFailure()) return;
  XSetInputFocus(display(), PointerRoot, RevertToPointerRoot, CurrentTime);
  // A window standing for the panel, away from Tk's (at the top-left corner).
  const Window panel =
      XCreateSimpleWindow(display(), DefaultRootWindow(display()), 600, 400, 100, 100, 0, 0, 0);
  XMapWindow(display(), panel);
  XSync(display(), False);
  Keyboard& keyboard = startKeyboard();
  keyboard.setOwnWindows([panel](Window window) { return window == panel; });
  // Tk started while the keyboard runs, which sees its windows made.
  target_ = std::make_unique<TargetClient>(targetCommand());
  session_->watch(target_.get());
  ASSERT_TRUE(session_->runUntil([this] { return target_->isReady(); }));
  const std::string text = "ƁaŋÉ";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first letters" : "letters bound already");
    // The pointer goes over Tk's entry, then over the panel, as for a click.
    XTestFakeMotionEvent(display(), DefaultScreen(display()), 30, 10, CurrentTime);
    XSync(display(), False);
    session_->runFor(100ms);
    XTestFakeMotionEvent(display(), DefaultScreen(display()), 650, 450, CurrentTime);
    XSync(display(), False);
    session_->runFor(100ms);
    expectSameSequence(typeAtOnce(text), characters(text));
  }
  XDestroyWindow(display(), panel);
}

// The focus following the pointer, and a keystroke announced ahead of its letter (as a
// click's clipboard claim does): the focus asked for then decides where the keys go only
// while nothing may have moved it since.
TEST_F(KeyboardOnDesktop, AFocusAskedAheadSendsTheKeysWhereTheFocusIsWhenTheyAreTyped) {
  target_.reset();
  setenv("KELVANU_TARGET_POINTER_FOCUS", "1", 1);
  target_ = std::make_unique<TargetClient>();
  unsetenv("KELVANU_TARGET_POINTER_FOCUS");
  session_->watch(target_.get());
  ASSERT_TRUE(session_->runUntil([this] { return target_->isReady(); }));
  XSetInputFocus(display(), PointerRoot, RevertToPointerRoot, CurrentTime);
  // A window standing for the panel, and another client's window that may take the
  // focus meanwhile, both away from the target's (at the top-left corner).
  const Window root = DefaultRootWindow(display());
  const Window panel = XCreateSimpleWindow(display(), root, 600, 400, 100, 100, 0, 0, 0);
  const Window other = XCreateSimpleWindow(display(), root, 400, 200, 100, 100, 0, 0, 0);
  XMapWindow(display(), panel);
  XMapWindow(display(), other);
  XSync(display(), False);
  int pressesOnOther = 0;
  session_->addHandler([&](const XEvent& event) {
    if (event.type != KeyPress || event.xkey.window != other) return false;
    ++pressesOnOther;
    return true;
  });
  Keyboard& keyboard = startKeyboard();
  keyboard.setOwnWindows([panel](Window window) { return window == panel; });
  // The keyboard, on the same connection, watches the crossings of every top-level.
  XSelectInput(display(), other, KeyPressMask | EnterWindowMask);
  // The pointer comes to the panel from the target, as for a click.
  XTestFakeMotionEvent(display(), DefaultScreen(display()), 30, 10, CurrentTime);
  XSync(display(), False);
  session_->runFor(100ms);
  XTestFakeMotionEvent(display(), DefaultScreen(display()), 650, 450, CurrentTime);
  XSync(display(), False);
  session_->runFor(100ms);

  struct Case {
    const char* name;
    // Whether another window takes the focus after it was asked for, a while before the
    // letter is typed.
    bool focusMovesBetween;
  };
  const Case cases[] = {{"the letter right after", false}, {"the focus moved between", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with the focus following the pointer, the last loan ended.
    XSetInputFocus(display(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display(), False);
    session_->runFor(400ms);
    const std::size_t before = target_->keys().size();
    pressesOnOther = 0;
    keyboard.expectKeystroke();
    if (c.focusMovesBetween) {
      XSync(display(), False);
      XSetInputFocus(display(), other, RevertToPointerRoot, CurrentTime);
      XSync(display(), False);
      session_->runFor(100ms);
    }
    keyboard.type(utf16("ŋ"));
    if (c.focusMovesBetween) {
      session_->runUntil([&] { return pressesOnOther > 0 && !keyboard.hasPending(); });
      session_->runFor(60ms);
      EXPECT_EQ(pressesOnOther, 1) << "the key did not go where the focus had moved";
      EXPECT_EQ(target_->keys().size(), before) << "the key went where the focus was before";
    } else {
      expectSameSequence(waitForKeys(before, 1), characters("ŋ"));
      EXPECT_EQ(pressesOnOther, 0);
    }
  }
  XDestroyWindow(display(), other);
  XDestroyWindow(display(), panel);
  // The target had the focus only while it was lent to it.
  target_.reset();
}

struct ModifierState {
  const char* name;
  unsigned lockedMods;  // locked with XKB before typing
  bool shiftHeld;       // the Shift key held down meanwhile
};

TEST_F(KeyboardIntoGtkEntry, LettersArriveAsShownWhateverLocksAndShiftAndLocksStay) {
  startKeyboard();
  const ModifierState states[] = {
      {"Caps Lock", LockMask, false}, {"Shift Lock", ShiftMask, false},
      {"Num Lock", Mod2Mask, false},  {"Caps Lock and Num Lock", LockMask | Mod2Mask, false},
      {"Shift held", 0, true},        {"Caps Lock with Shift held", LockMask, true},
  };
  const KeyCode shift = XKeysymToKeycode(display(), XK_Shift_L);
  const std::vector<std::string> text = characters(kLetters + "aAz");
  for (const ModifierState& state : states) {
    SCOPED_TRACE(state.name);
    XkbLockModifiers(display(), XkbUseCoreKbd, state.lockedMods, state.lockedMods);
    if (state.shiftHeld) XTestFakeKeyEvent(display(), shift, True, CurrentTime);
    XSync(display(), False);
    expectSameSequence(typeOneByOne(text), text);
    XkbStateRec after{};
    XkbGetState(display(), XkbUseCoreKbd, &after);
    EXPECT_EQ(after.locked_mods, state.lockedMods) << "the user's locks changed";
    EXPECT_EQ(after.base_mods & ShiftMask, state.shiftHeld ? ShiftMask : 0u);
    if (state.shiftHeld) XTestFakeKeyEvent(display(), shift, False, CurrentTime);
    XkbLockModifiers(display(), XkbUseCoreKbd, state.lockedMods, 0);
    XSync(display(), False);
  }
}

// Someone else changes the keymap while the keyboard runs: the next letters are still
// right, and nothing of theirs is undone at exit.
struct KeymapChange {
  const char* name;
  std::function<void(Display* other, KeyCode boundKey)> apply;
  bool keyTakenByOther;
};

void PrintTo(const KeymapChange& change, std::ostream* out) {
  *out << change.name;
}

class KeyboardAfterKeymapChange : public KeyboardOnDesktop,
                                  public ::testing::WithParamInterface<KeymapChange> {};

TEST_P(KeyboardAfterKeymapChange, NextLettersAreRightAndTheOthersBindingStays) {
  startKeyboard();
  expectSameSequence(typeOneByOne({"Ɓ", "ŋ", "ƴ"}), {"Ɓ", "ŋ", "ƴ"});
  KeyCode boundKey = keycodeHolding(0x1000000 + 0x0181);
  ASSERT_NE(boundKey, 0);

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  GetParam().apply(other, boundKey);
  XSync(other, False);
  // Typed at once, before this connection has seen the change's notification.
  expectSameSequence(typeOneByOne({"Ɓ", "ŋ", "ƴ", "Ɗ"}), {"Ɓ", "ŋ", "ƴ", "Ɗ"});

  keyboard_.reset();
  if (GetParam().keyTakenByOther) {
    std::vector<KeySym> syms = symsOf(display(), boundKey);
    ASSERT_GE(syms.size(), 2u);
    EXPECT_EQ(syms[0], XK_q);
    EXPECT_EQ(syms[1], XK_Q);
    KeySym empty = NoSymbol;
    XChangeKeyboardMapping(other, boundKey, 1, &empty, 1);
    XSync(other, False);
  }
  EXPECT_EQ(dumpKeymap(display()), original_);
  XCloseDisplay(other);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KeyboardAfterKeymapChange,
    ::testing::Values(
        KeymapChange{"LayoutReset",
                     [](Display*, KeyCode) { ASSERT_EQ(run("setxkbmap -layout us"), 0); }, false},
        KeymapChange{"KeyEmptied",
                     [](Display* other, KeyCode key) {
                       KeySym empty = NoSymbol;
                       XChangeKeyboardMapping(other, key, 1, &empty, 1);
                     },
                     false},
        KeymapChange{"KeyTakenByOther",
                     [](Display* other, KeyCode key) {
                       KeySym pair[2] = {XK_q, XK_Q};
                       XChangeKeyboardMapping(other, key, 2, pair, 1);
                     },
                     true}),
    [](const ::testing::TestParamInfo<KeymapChange>& info) { return info.param.name; });

TEST_F(KeyboardOnDesktop, TypesInTheActiveGroupWithoutChangingIt) {
  ASSERT_EQ(run("setxkbmap -layout us,fr"), 0);
  ASSERT_TRUE(XkbLockGroup(display(), XkbUseCoreKbd, 1));
  XSync(display(), False);
  startKeyboard();
  // In the French group, a sits where q is on a US keyboard, é and 2 share a key, and Ŋ
  // needs a bound key.
  const std::string text = "aqé2AŊàÉ";
  expectSameSequence(typeAtOnce(text), characters(text));
  XkbStateRec state{};
  XkbGetState(display(), XkbUseCoreKbd, &state);
  EXPECT_EQ(state.group, 1) << "typing must not switch the group";
  EXPECT_EQ(state.locked_group, 1);
  keyboard_.reset();
  XkbLockGroup(display(), XkbUseCoreKbd, 0);
  ASSERT_EQ(run("setxkbmap -layout us"), 0);
}

// How a client sends its answer to a ping to the root window: GTK to those who select
// SubstructureNotify there, Qt to those who select StructureNotify.
struct PingAnswer {
  const char* toolkit;
  long mask;
};

class KeyboardAndAPingingClient : public testing::TestWithParam<PingAnswer> {};

INSTANTIATE_TEST_SUITE_P(
    Toolkits, KeyboardAndAPingingClient,
    testing::Values(PingAnswer{"gtk", SubstructureNotifyMask | SubstructureRedirectMask},
                    PingAnswer{"qt", StructureNotifyMask | SubstructureRedirectMask}),
    [](const testing::TestParamInfo<PingAnswer>& info) { return info.param.toolkit; });

TEST_P(KeyboardAndAPingingClient, ARemappedLetterWaitsUntilTheClientHasReadTheRemap) {
  // A client that reads a MappingNotify after the keys of the same batch decodes a key
  // pressed right after a remap with its old keymap, and loses the letter. This one
  // holds its answer to the ping back: no key may come before the answer.
  ASSERT_TRUE(onOwnServer()) << "run through tests/desktop/with-xvfb (ctest does)";
  Session session;
  Display* client = XOpenDisplay(nullptr);
  ASSERT_NE(client, nullptr);
  const Window root = DefaultRootWindow(client);
  Window window = XCreateSimpleWindow(client, root, 0, 0, 200, 100, 0, 0, 0);
  Atom ping = XInternAtom(client, "_NET_WM_PING", False);
  Atom protocols = XInternAtom(client, "WM_PROTOCOLS", False);
  XSetWMProtocols(client, window, &ping, 1);
  XSelectInput(client, window, KeyPressMask | FocusChangeMask);
  XMapWindow(client, window);
  XSync(client, False);
  ASSERT_TRUE(session.runUntil([&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(client, window, &attributes);
    return attributes.map_state == IsViewable;
  }));
  XSetInputFocus(client, window, RevertToPointerRoot, CurrentTime);
  XSync(client, False);

  auto keyboard = std::make_unique<Keyboard>(session.display());
  session.addHandler([&](const XEvent& event) { return keyboard->handleEvent(event); });
  keyboard->type(u"Ŋ");
  // The events the client has got so far, in order: a key press or a ping.
  std::vector<XEvent> seen;
  auto readClient = [&] {
    while (XPending(client) > 0) {
      XEvent event;
      XNextEvent(client, &event);
      if (event.type == KeyPress ||
          (event.type == ClientMessage && event.xclient.message_type == protocols)) {
        seen.push_back(event);
      }
    }
    return false;
  };
  ASSERT_TRUE(session.runUntil([&] {
    readClient();
    return !seen.empty();
  }));
  ASSERT_EQ(seen.front().type, ClientMessage) << "the key came before the client was pinged";
  session.runUntil(readClient, 200ms);
  EXPECT_EQ(seen.size(), 1u) << "the key came before the client answered the ping";

  XEvent answer = seen.front();
  answer.xclient.window = root;
  XSendEvent(client, root, False, GetParam().mask, &answer);
  XSync(client, False);
  // Well before the half second after which a client that never answers gets its key.
  EXPECT_TRUE(session.runUntil(
      [&] {
        readClient();
        return seen.size() == 2 && seen.back().type == KeyPress;
      },
      250ms))
      << "the key did not follow the answer";
  if (seen.size() == 2) {
    KeySym sym = XkbKeycodeToKeysym(client, static_cast<KeyCode>(seen.back().xkey.keycode), 0, 0);
    EXPECT_EQ(sym, static_cast<KeySym>(XK_ENG));
  }
  keyboard.reset();
  XDestroyWindow(client, window);
  XCloseDisplay(client);
}

}  // namespace
