// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on a headless sway: bundle/kelvanu started on the Wayland backend,
// its panel found on screenshots and clicked through our virtual pointer, the letters
// read back from a native GTK 3 entry and from foot, the clipboard from wl-paste.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/wayland_desktop.h"
#include "tests/desktop/wayland_kelvanu.h"

namespace {

using namespace desktop_test;
using L = PanelLayout;

// Splits UTF-8 text into its characters.
std::vector<std::string> lettersOf(const std::string& text) {
  std::vector<std::string> result;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    result.push_back(text.substr(i, length));
    i += length;
  }
  return result;
}

std::string describe(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + " x " +
         std::to_string(r.height);
}

// Expects `typed` to be `expected`, letter by letter, so that a failure says where.
void expectSameLetters(const std::string& typed, const std::vector<std::string>& expected) {
  const std::vector<std::string> got = lettersOf(typed);
  for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
    ASSERT_EQ(got[i], expected[i]) << "at letter " << i;
  }
  ASSERT_EQ(got.size(), expected.size()) << "typed: " << typed;
}

class ProgramOnWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = WaylandDesktop::unavailable()) GTEST_SKIP() << *why;
#ifndef KELVANU_HAS_WAYLAND_BACKEND
    GTEST_SKIP() << "this build has no Wayland backend";
#endif
  }

  void startDesktop(WaylandDesktopOptions options = {}) {
    desktop_ = std::make_unique<WaylandDesktop>(options);
    // Before any client: a client learns of a new pointer only after a round of messages.
    pointer_ = std::make_unique<VirtualPointer>(*desktop_);
    pointer_->park();
  }

  void startProgram() {
    program_ = std::make_unique<KelvanuOnWayland>(*desktop_);
    ASSERT_TRUE(program_->waitForPanel())
        << "the panel never showed drawn at 490 x 185; the program "
        << (program_->process().exited()
                ? "ended with status " + std::to_string(program_->process().exitStatus())
                : std::string("still runs"))
        << ":\n"
        << program_->process().errors();
  }

  std::string clipboard() {
    std::string text;
    EXPECT_EQ(desktop_->runToEnd({"wl-paste", "-n"}, &text), 0) << "wl-paste failed";
    return text;
  }

  // Clicks the keys one after another, each once the letter before has arrived per
  // `typed`.
  void typeOneByOne(const std::vector<int>& keys, const std::function<std::string()>& typed) {
    std::vector<std::string> expected;
    for (int key : keys) {
      expected.push_back(kWaylandPanelLetters[static_cast<std::size_t>(key)]);
      program_->clickKey(*pointer_, key);
      ASSERT_TRUE(pointer_->sync());
      ASSERT_TRUE(waitUntil([&] { return lettersOf(typed()).size() >= expected.size(); }))
          << "no letter after a click on " << expected.back() << "; typed so far: " << typed();
    }
  }

  // Ends the program with its close button (in a window `width` points wide) and checks
  // that it ended well: under the sanitizers a report makes the status non-zero.
  void closeWithButton(int width = L::kPanelWidth) {
    program_->click(*pointer_, L::closeButton(width));
    ASSERT_TRUE(pointer_->sync());
    ASSERT_TRUE(program_->process().waitForExit(5000ms)) << "the close button did not end it";
    EXPECT_EQ(program_->process().exitStatus(), 0) << program_->process().errors();
  }

  void TearDown() override {
    program_.reset();
    pointer_.reset();
    desktop_.reset();
  }

  std::unique_ptr<WaylandDesktop> desktop_;
  std::unique_ptr<VirtualPointer> pointer_;
  std::unique_ptr<KelvanuOnWayland> program_;
};

std::vector<int> allKeys() {
  std::vector<int> keys(24);
  for (int i = 0; i < 24; ++i) keys[static_cast<std::size_t>(i)] = i;
  return keys;
}

// Every letter, typed into a native GTK entry with the focus never leaving it, then the
// clipboard holding the last one. The first click comes right after the panel shows: the
// first letter is not lost.
TEST_F(ProgramOnWayland, TypesEveryLetterIntoAGtkEntryThatKeepsTheFocus) {
  startDesktop();
  GtkEntryTarget entry(*desktop_);
  ASSERT_TRUE(entry.waitReady()) << entry.process().errors();
  ASSERT_EQ(entry.displayKind(), "GdkWaylandDisplay");
  startProgram();

  typeOneByOne(allKeys(), [&] { return entry.text(); });
  expectSameLetters(entry.text(), kWaylandPanelLetters);
  EXPECT_EQ(entry.focusOuts(), 0) << "the entry lost the keyboard focus";
  EXPECT_EQ(clipboard(), kWaylandPanelLetters.back());
  closeWithButton();
  EXPECT_TRUE(program_->process().errors().empty()) << program_->process().errors();
}

// X11 programs on the same desktop (XWayland) get the letters of the same virtual keyboard.
TEST_F(ProgramOnWayland, TypesEveryLetterIntoAnX11ProgramOnXWayland) {
#ifndef KELVANU_X11_TARGET
  GTEST_SKIP() << "this build has no X11 target client (the X11 libraries are missing)";
#else
  startDesktop({.xwayland = true});
  // kelvanu-target: "ready" once its window has the focus, then "key:TEXT" per key press
  // and "focus-out" when it loses the focus.
  UserProcess target(*desktop_, {desktop_->install(KELVANU_X11_TARGET).string()});
  std::string typed;
  bool ready = false;
  int focusOuts = 0;
  auto read = [&] {
    for (const std::string& line : target.takeLines()) {
      if (line == "ready") ready = true;
      if (line == "focus-out") ++focusOuts;
      if (line.rfind("key:", 0) == 0) typed += line.substr(4);
    }
    return typed;
  };
  ASSERT_TRUE(waitUntil([&] {
                read();
                return ready || target.exited();
              }) &&
              ready)
      << target.errors();
  ASSERT_TRUE(desktop_->waitForWindow("kelvanu-target", kTargetArea));
  startProgram();
  // XWayland hands its X focus over once, when the program's keyboard appears on the seat
  // (the target had set the focus itself while the seat had no keyboard): that pair is
  // before the panel shows. None may follow.
  read();
  const int focusOutsAtStart = focusOuts;

  typeOneByOne(allKeys(), read);
  expectSameLetters(read(), kWaylandPanelLetters);
  EXPECT_EQ(focusOuts, focusOutsAtStart) << "the X11 program lost the keyboard focus";
  closeWithButton();
#endif
}

TEST_F(ProgramOnWayland, TypesEveryLetterIntoFoot) {
  startDesktop();
  FootTarget foot(*desktop_);
  ASSERT_TRUE(foot.waitReady()) << foot.process().errors();
  startProgram();

  typeOneByOne(allKeys(), [&] { return foot.text(); });
  expectSameLetters(foot.text(), kWaylandPanelLetters);
  EXPECT_EQ(clipboard(), kWaylandPanelLetters.back());
  closeWithButton();
}

// The requests and events of the program's connection, in order, from its WAYLAND_DEBUG
// log (its stamps left out): "-> wl_surface@15.commit()" for a request, "wl_callback@22.done"
// for an event.
std::vector<std::string> protocolLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    const std::size_t stamp = line.find("] ");
    if (line.empty() || line[0] != '[' || stamp == std::string::npos) continue;
    std::string message = line.substr(stamp + 2);
    message.erase(0, message.find_first_not_of(' '));
    lines.push_back(message);
  }
  return lines;
}

// The first picture reaches the screen before the virtual keyboard is made (its keymap
// would hold up the compositor's drawing of that picture), the keyboard is made without
// waiting for a click, and the first click's letter still arrives; a hover look's frames
// are each committed at a frame callback of the compositor's, never two without one.
TEST_F(ProgramOnWayland, FirstPictureShowsBeforeTheKeyboardIsMadeAndFramesFollowTheCallbacks) {
  startDesktop();
  GtkEntryTarget entry(*desktop_);
  ASSERT_TRUE(entry.waitReady()) << entry.process().errors();
  program_ = std::make_unique<KelvanuOnWayland>(*desktop_,
                                                std::vector<std::string>{"WAYLAND_DEBUG=client"});
  ASSERT_TRUE(program_->waitForPanel()) << program_->process().errors();
  ASSERT_TRUE(waitUntil([&] {
    return program_->process().errors().find("create_virtual_keyboard") != std::string::npos;
  })) << "no virtual keyboard without a click";

  const std::vector<std::string> start = protocolLines(program_->process().errors());
  auto find = [&](const std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i < start.size(); ++i) {
      if (start[i].find(text) != std::string::npos) return i;
    }
    return start.size();
  };
  const std::size_t attach = find(".attach(wl_buffer@");
  ASSERT_LT(attach, start.size()) << "no buffer was attached";
  const std::size_t frame = find(".frame(new id wl_callback@", attach);
  ASSERT_LT(frame, start.size()) << "the first picture asked for no frame callback";
  const std::string callback =
      start[frame].substr(start[frame].find("wl_callback@"), std::string::npos);
  const std::string callbackId = callback.substr(0, callback.find(')'));
  const std::size_t done = find(callbackId + ".done(", frame);
  ASSERT_LT(done, start.size()) << "the first picture's frame callback never came";
  EXPECT_GT(find("create_virtual_keyboard"), done)
      << "the keyboard was made before the first picture was on the screen";

  program_->clickKey(*pointer_, 9);
  ASSERT_TRUE(pointer_->sync());
  ASSERT_TRUE(waitUntil([&] { return entry.text() == kWaylandPanelLetters[9]; }))
      << "typed: " << entry.text();

  // Across the keys of the first row and back, as a hand moves: the hover looks animate.
  const std::size_t before = protocolLines(program_->process().errors()).size();
  for (int step = 0; step <= 40; ++step) {
    const int key = step <= 20 ? step * 7 / 20 : (40 - step) * 7 / 20;
    const auto [x, y] = program_->at(L::keyCentre(key));
    pointer_->move(x + (step % 2) * 3, y);
    waitUntil([] { return false; }, 8ms);
  }
  pointer_->park();
  ASSERT_TRUE(pointer_->sync());
  waitUntil([] { return false; }, 500ms);
  const std::vector<std::string> sweep = protocolLines(program_->process().errors());
  // The panel's surface, as the first picture named it.
  const std::string surface = start[attach].substr(3, start[attach].find('.') - 3);
  int commits = 0;
  std::string pendingCallback;
  for (std::size_t i = before; i < sweep.size(); ++i) {
    const std::string& line = sweep[i];
    if (!pendingCallback.empty() && line.rfind(pendingCallback + ".done(", 0) == 0) {
      pendingCallback.clear();
    }
    if (line.rfind("-> " + surface + ".attach(wl_buffer@", 0) == 0) {
      ASSERT_TRUE(pendingCallback.empty())
          << "a frame was committed before the compositor asked, at " << line;
      ++commits;
    }
    if (line.rfind("-> " + surface + ".frame(new id ", 0) == 0) {
      const std::size_t id = line.find("wl_callback@");
      pendingCallback = line.substr(id, line.find(')', id) - id);
    }
  }
  EXPECT_GT(commits, 2) << "the hover looks drew no frames";
  closeWithButton();
}

// A hundred clicks sent at once, all over the keys: every letter arrives, in order.
TEST_F(ProgramOnWayland, HundredRapidClicksArriveInOrder) {
  startDesktop();
  GtkEntryTarget entry(*desktop_);
  ASSERT_TRUE(entry.waitReady()) << entry.process().errors();
  startProgram();

  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) {
    // Steps of 7 visit every key, and neighbours are never the same key.
    const int key = (i * 7) % 24;
    program_->clickKey(*pointer_, key);
    expected.push_back(kWaylandPanelLetters[static_cast<std::size_t>(key)]);
  }
  ASSERT_TRUE(pointer_->sync());
  waitUntil([&] { return lettersOf(entry.text()).size() >= expected.size(); }, 20000ms);
  expectSameLetters(entry.text(), expected);
  EXPECT_EQ(entry.focusOuts(), 0);
  EXPECT_EQ(clipboard(), expected.back());
  closeWithButton();
}

// Centred on the output at its size, in output pixels at the output's scale (sway 1.7
// offers no fractional scale: at 1.5 the program draws at 2 and sway scales it down); the
// help page at its size, all of it on the output although the 640 points below where the
// keyboard was centred are not (the output is 1280 x 800 points each time), and the
// keyboard back after it.
struct GeometryCase {
  const char* name;
  int width, height;
  double scale;
};

void PrintTo(const GeometryCase& c, std::ostream* out) {
  *out << c.name;
}

class ProgramOnWaylandGeometry : public ProgramOnWayland,
                                 public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(ProgramOnWaylandGeometry, PanelIsCentredAtItsSizeAndHelpOpensAndCloses) {
  const GeometryCase& c = GetParam();
  startDesktop({.width = c.width, .height = c.height, .scale = c.scale});
  startProgram();
  const Rect panel = program_->panel();
  const auto pixels = [&](int points) { return static_cast<int>(std::lround(points * c.scale)); };
  EXPECT_EQ(panel.width, pixels(L::kPanelWidth));
  EXPECT_EQ(panel.height, pixels(L::kPanelHeight));
  // Centred to the point (half a point either way, and the pixel it rounds to).
  EXPECT_NEAR(panel.x + panel.width / 2.0, c.width / 2.0, c.scale);
  EXPECT_NEAR(panel.y + panel.height / 2.0, c.height / 2.0, c.scale);

  program_->click(*pointer_, L::helpButton(L::kPanelWidth));
  pointer_->park();
  ASSERT_TRUE(program_->waitForHelp())
      << "the help page did not show at 520 x 640; the panel is " << program_->findPanel().width
      << " x " << program_->findPanel().height;
  const Rect help = program_->panel();
  EXPECT_GE(help.x, 0);
  EXPECT_GE(help.y, 0);
  EXPECT_LE(help.x + help.width, c.width);
  EXPECT_LE(help.y + help.height, c.height);

  program_->click(*pointer_, L::helpPageCloseButton());
  pointer_->park();
  ASSERT_TRUE(program_->waitForPanel()) << "the keyboard did not come back";
  EXPECT_EQ(program_->panel().width, pixels(L::kPanelWidth));
  closeWithButton();
}

INSTANTIATE_TEST_SUITE_P(Outputs, ProgramOnWaylandGeometry,
                         ::testing::Values(GeometryCase{"Scale1", 1280, 800, 1},
                                           GeometryCase{"Scale1_5", 1920, 1200, 1.5},
                                           GeometryCase{"Scale2", 2560, 1600, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The output's scale changes while the panel is up (from 1 to 2, as a user does in the
// display settings): the panel is drawn at the new scale, pixel for pixel as a program
// started at it draws it, not the old picture stretched by the compositor.
TEST_F(ProgramOnWayland, FollowsAChangeOfTheOutputsScale) {
  startDesktop({.width = 1280, .height = 800, .scale = 1});
  startProgram();
  ASSERT_FALSE(desktop_->swaymsg({"output", "*", "scale", "2"}).empty());
  program_->setScale(2);
  ASSERT_TRUE(program_->waitForPanel())
      << "the panel never showed at 980 x 370; found " << program_->findPanel().width << " x "
      << program_->findPanel().height;
  const Rect followed = program_->panel();
  const Screenshot afterChange = desktop_->screenshot();
  closeWithButton();
  // Away from where the next panel shows, or it would show a button under the pointer.
  pointer_->park();
  ASSERT_TRUE(pointer_->sync());

  program_ = std::make_unique<KelvanuOnWayland>(*desktop_);
  program_->setScale(2);
  ASSERT_TRUE(program_->waitForPanel()) << program_->process().errors();
  const Rect fresh = program_->panel();
  const Screenshot started = desktop_->screenshot();
  ASSERT_EQ(followed.width, fresh.width);
  ASSERT_EQ(followed.height, fresh.height);
  int different = 0;
  for (int y = 0; y < fresh.height; ++y) {
    for (int x = 0; x < fresh.width; ++x) {
      different += afterChange.pixel(followed.x + x, followed.y + y) !=
                   started.pixel(fresh.x + x, fresh.y + y);
    }
  }
  EXPECT_EQ(different, 0) << "pixels of the panel differ from one drawn at scale 2";
  closeWithButton();
}

// The wheel reaches the program: over the help page it scrolls the page's text, and the
// title bar and the page's close button stay where they are.
TEST_F(ProgramOnWayland, WheelOverTheHelpPageScrollsItsText) {
  startDesktop();
  startProgram();
  program_->click(*pointer_, L::helpButton(L::kPanelWidth));
  pointer_->park();
  ASSERT_TRUE(program_->waitForHelp());
  const Rect help = program_->panel();
  // The text between the title bar and the close button, as a picture.
  const Rect text = {help.x, help.y + 40, help.width, help.height - 40 - 60};
  auto textPixels = [&](const Screenshot& shot) {
    std::vector<std::uint32_t> pixels;
    for (int y = text.y; y < text.y + text.height; ++y) {
      for (int x = text.x; x < text.x + text.width; ++x) pixels.push_back(shot.pixel(x, y));
    }
    return pixels;
  };
  // The pointer rests on the text (its cursor with it) until the picture holds still.
  const auto [x, y] = program_->at({L::kHelpWidth / 2.0, L::kHelpHeight / 2.0});
  pointer_->move(x, y);
  ASSERT_TRUE(pointer_->sync());
  std::vector<std::uint32_t> before = textPixels(desktop_->screenshot());
  ASSERT_TRUE(waitUntil([&] {
    auto now = textPixels(desktop_->screenshot());
    const bool still = now == before;
    before = std::move(now);
    return still;
  }));

  pointer_->wheel(3);
  ASSERT_TRUE(pointer_->sync());
  EXPECT_TRUE(waitUntil([&] { return textPixels(desktop_->screenshot()) != before; }))
      << "the help page's text did not move";
  pointer_->park();
  ASSERT_TRUE(program_->waitForHelp()) << "the help page's frame moved or its button went";
  EXPECT_EQ(program_->panel(), help);
  closeWithButton(L::kHelpWidth);
}

// A drag on the title bar moves the panel with the pointer, and only within the output.
struct DragCase {
  const char* name;
  int dx, dy;
};

void PrintTo(const DragCase& c, std::ostream* out) {
  *out << c.name;
}

class ProgramOnWaylandDrag : public ProgramOnWayland,
                             public ::testing::WithParamInterface<DragCase> {};

TEST_P(ProgramOnWaylandDrag, TitleBarDragMovesThePanelWithinTheOutput) {
  const DragCase& c = GetParam();
  startDesktop();
  startProgram();
  const Rect before = program_->panel();
  const auto [fromX, fromY] = program_->at(L::titleBar());
  pointer_->drag(fromX, fromY, fromX + c.dx, fromY + c.dy);
  pointer_->park();

  const int width = desktop_->options().width, height = desktop_->options().height;
  const int wantX = std::clamp(before.x + c.dx, 0, width - before.width);
  const int wantY = std::clamp(before.y + c.dy, 0, height - before.height);
  Rect now;
  EXPECT_TRUE(waitUntil([&] {
    now = program_->findPanel();
    return now == Rect{wantX, wantY, before.width, before.height};
  })) << "the panel is at "
      << now.x << "," << now.y << " (" << now.width << " x " << now.height << "), not at " << wantX
      << "," << wantY;

  // Drawn whole at its new place.
  ASSERT_TRUE(program_->waitForPanel());
  EXPECT_EQ(program_->panel(), now);
}

INSTANTIATE_TEST_SUITE_P(Drags, ProgramOnWaylandDrag,
                         ::testing::Values(DragCase{"UpAndLeft", -250, -200},
                                           DragCase{"DownAndRight", 300, 150},
                                           DragCase{"PastTheBottomRightCorner", 2000, 2000},
                                           DragCase{"PastTheTopLeftCorner", -2000, -2000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which backend the program picks on a wlroots desktop that also runs XWayland, from its
// environment: Wayland by itself; X11 when asked, or with a line saying why when the
// Wayland display cannot be reached; with neither display, one line and status 1.
enum class Picks { Wayland, X11, Nothing };

struct BackendCase {
  const char* name;
  bool xwayland;
  std::vector<std::string> env;
  Picks picks;
  // What standard error holds: one line containing this, or nothing when empty.
  const char* line;
};

void PrintTo(const BackendCase& c, std::ostream* out) {
  *out << c.name;
}

class ProgramOnWaylandBackendChoice : public ProgramOnWayland,
                                      public ::testing::WithParamInterface<BackendCase> {};

TEST_P(ProgramOnWaylandBackendChoice, PicksTheBackendItsEnvironmentAsksFor) {
  const BackendCase& c = GetParam();
  startDesktop({.xwayland = c.xwayland});
  program_ = std::make_unique<KelvanuOnWayland>(*desktop_, c.env);
  UserProcess& process = program_->process();
  // Whether XWayland's display has a window of the program.
  auto onX11 = [&] {
    std::string tree;
    return desktop_->runToEnd({"xwininfo", "-root", "-tree"}, &tree) == 0 &&
           tree.find("(\"kelvanu\" \"Kelvanu\")") != std::string::npos;
  };
  switch (c.picks) {
    case Picks::Nothing:
      ASSERT_TRUE(process.waitForExit(5000ms)) << "it runs without a display";
      EXPECT_EQ(process.exitStatus(), 1);
      break;
    case Picks::Wayland:
      ASSERT_TRUE(program_->waitForPanel())
          << "the panel shows at " << describe(program_->findPanel()) << "\n"
          << process.errors();
      EXPECT_FALSE(onX11()) << "the program made an X11 window";
      closeWithButton();
      break;
    case Picks::X11:
      // How the X11 panel looks on XWayland is for the X11 tests: here only which
      // backend it is.
      EXPECT_TRUE(waitUntil(onX11, 10000ms)) << "no X11 window of the program";
      EXPECT_FALSE(process.exited()) << process.errors();
      break;
  }
  const std::string errors = process.errors();
  if (std::string(c.line).empty()) {
    EXPECT_TRUE(errors.empty()) << errors;
  } else {
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ProgramOnWaylandBackendChoice,
    ::testing::Values(
        BackendCase{"WaylandByItself", true, {"KELVANU_BACKEND="}, Picks::Wayland, ""},
        BackendCase{"X11WhenAsked", true, {"KELVANU_BACKEND=x11"}, Picks::X11, ""},
        BackendCase{"X11WhenTheWaylandDisplayIsNotThere",
                    true,
                    {"KELVANU_BACKEND=", "WAYLAND_DISPLAY=no-such-display"},
                    Picks::X11,
                    "using X11"},
        BackendCase{"NeitherDisplay",
                    false,
                    {"KELVANU_BACKEND=", "WAYLAND_DISPLAY=no-such-display", "DISPLAY="},
                    Picks::Nothing,
                    "kelvanu: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramOnWayland, CloseButtonEndsTheProgramWithStatusZero) {
  startDesktop();
  startProgram();
  closeWithButton();
  EXPECT_TRUE(program_->process().errors().empty()) << program_->process().errors();
}

// The compositor crashes: the program says so in one line and ends with status 1.
TEST_F(ProgramOnWayland, CompositorGoingAwayEndsTheProgramWithOneLineAndStatusOne) {
  startDesktop();
  startProgram();
  desktop_->kill();
  ASSERT_TRUE(program_->process().waitForExit(5000ms)) << "the program outlived its compositor";
  EXPECT_EQ(program_->process().exitStatus(), 1);
  const std::string errors = program_->process().errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_TRUE(errors.ends_with("\n")) << errors;
  EXPECT_TRUE(program_->process().output().empty()) << program_->process().output();
}

}  // namespace
