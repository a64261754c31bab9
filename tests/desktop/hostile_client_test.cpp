// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program against another X client that means it harm (or is broken): it poses
// as a window manager with absurd properties, sends synthetic events, resizes and destroys
// our windows, and offers a monitor off the screen. The program must keep its panel on the
// screen and working, or end cleanly with the keymap put back.
//
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/x11/error_trap.h"
#include "tests/desktop/desktop_session.h"
#include "tests/desktop/kelvanu_process.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace {

using namespace desktop_test;
using platform::x11::ErrorTrap;

// Expected values for pixel(), which masks what it reads to 24 bits. Colour is how these tests
// know a window has been drawn and not merely mapped.
constexpr unsigned long kTitleBarColour = 0x444444;
constexpr unsigned long kHelpPageCloseColour = 0xC0392B;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Each test starts the program itself, after SetUp has a focused target client and a copy of the
// untouched keymap. The helpers look at the panel purely through the X server, by class hint,
// geometry and pixels, so they see what the program really did and not what it believes.
// expectTyping and closeAndExpectCleanEnd also read program_, so it must be set before they are
// called.
class ProgramAgainstHostileClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before anything connects: the tests rewrite root properties, inject input and
    // destroy windows, which must not happen on a desktop in use.
    ASSERT_TRUE(onOwnServer()) << "run through tests/desktop/with-xvfb (ctest does)";
    session_ = std::make_unique<Session>();
    target_ = std::make_unique<TargetClient>();
    session_->watch(target_.get());
    ASSERT_TRUE(session_->runUntil([this] { return target_->isReady(); }))
        << "the target client never got the keyboard focus";
    // Taken while the program is not yet running, so it is the state that every later comparison
    // must get back to.
    keymapBefore_ = dumpKeymap(display());
  }

  // GoogleTest runs this after a failed ASSERT too, so any of the pointers may still be null;
  // reset() accepts that. The program goes first, while the test's clients still exist, and the
  // session, whose display the others use, goes last.
  void TearDown() override {
    program_.reset();
    target_.reset();
    session_.reset();
    if (!bundle_.empty()) std::filesystem::remove_all(bundle_);
  }

  Display* display() const { return session_->display(); }
  Window root() const { return DefaultRootWindow(display()); }

  // Poses as a window manager: a check window naming itself, and `properties` on the root.
  void poseAsWindowManager(
      const std::vector<std::pair<const char*, std::vector<long>>>& cardinals) {
    // Placed at -1,-1 and never mapped: just its id matters.
    Window check = XCreateSimpleWindow(display(), root(), -1, -1, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(display(), "_NET_SUPPORTING_WM_CHECK", False);
    // Format 32 property data is handed to Xlib as an array of C long, even where long has 64
    // bits. That is why this is a long and why the callers' vectors hold long.
    long value = static_cast<long>(check);
    // A client checks that the window named by the root carries the same property pointing to
    // itself; with the root's half alone the pose could be taken for the leftover of a window
    // manager that has gone.
    for (Window on : {check, root()}) {
      XChangeProperty(display(), on, checkAtom, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&value), 1);
    }
    for (const auto& [name, values] : cardinals) {
      // The element count is the number of longs, not bytes: {0, 40, 1280, 760} is sent as 4.
      XChangeProperty(display(), root(), XInternAtom(display(), name, False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                      static_cast<int>(values.size()));
    }
    XSync(display(), False);
  }

  // Walks the root's direct children and returns the first viewable one whose instance name
  // matches, or 0. The size is not looked at, so a panel that has been resized is still found.
  Window findPanel() {
    // A window listed by XQueryTree may be gone before the next request names it. The trap turns
    // that X error into a result of 0, and the polling callers simply look again.
    ErrorTrap trap(display());
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display(), root(), &rootReturn, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && found == 0; ++i) {
        XClassHint hint{};
        XWindowAttributes attributes{};
        if (XGetClassHint(display(), children[i], &hint) == 0) continue;
        // The comparison has to be finished before the strings are freed below.
        const bool ours = hint.res_name != nullptr && std::string(hint.res_name) == "kelvanu";
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
        if (ours && XGetWindowAttributes(display(), children[i], &attributes) &&
            attributes.map_state == IsViewable) {
          found = children[i];
        }
      }
      if (children != nullptr) XFree(children);
    }
    return trap.failed() ? 0 : found;
  }

  // The position is relative to the parent, which for a window from findPanel is the root, so
  // click can add it to panel coordinates. A missing window, 0 included, gives an all-zero Rect
  // that matches no expected size.
  Rect rectOf(Window window) {
    ErrorTrap trap(display());
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display(), window, &attributes) || trap.failed()) return {};
    return {attributes.x, attributes.y, attributes.width, attributes.height};
  }

  // XGetImage fails for a window that is not viewable or a point off the screen, so a right colour
  // also shows that this part of the panel is on screen. Failure returns all ones, which no value
  // masked to 24 bits can equal.
  unsigned long pixel(Window window, int x, int y) {
    ErrorTrap trap(display());
    XImage* image = XGetImage(display(), window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (trap.failed() || image == nullptr) {
      if (image != nullptr) XDestroyImage(image);
      return ~0ul;
    }
    const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
  }

  // Waits for the program's panel, viewable at `width` x `height` and drawn.
  Window waitForPanel(int width = kPanel.width, int height = kPanel.height) {
    Window panel = 0;
    session_->runUntil(
        [&] {
          // Looked up afresh on every pass, since the window may appear, or be replaced, between
          // two passes.
          panel = findPanel();
          const Rect at = rectOf(panel);
          return panel != 0 && at.width == width && at.height == height &&
                 pixel(panel, 5, 5) == kTitleBarColour;
        },
        15000ms);
    // The wait's own result is dropped and the pixel read again instead. After a timeout with no
    // window, panel is 0, pixel() returns all ones and the caller gets 0.
    return pixel(panel, 5, 5) == kTitleBarColour ? panel : 0;
  }

  void click(Window panel, engine::Point point) {
    // The geometry is in fractions; rounding to the nearest pixel keeps the click on the centre.
    click(panel, static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
  }
  void click(Window panel, int x, int y) {
    // Asked anew for each click, because the tests move, resize and replace the panel. XTest wants
    // root coordinates: a panel at x 400 clicked at 37 puts the pointer at 437.
    const Rect at = rectOf(panel);
    XTestFakeMotionEvent(display(), -1, at.x + x, at.y + y, CurrentTime);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XSync(display(), False);
  }

  // Clicks the first key (Ɓ, which needs a spare keycode) and expects it typed.
  void expectTyping(Window panel) {
    // Counting from here lets a test call this more than once; back() is then the newest key and
    // not one from an earlier call.
    const std::size_t before = target_->keys().size();
    click(panel, 37, 58);
    ASSERT_TRUE(session_->runUntil([&] { return target_->keys().size() > before; }, 10000ms))
        << "the panel no longer types\n"
        << program_->output();
    EXPECT_EQ(target_->keys().back(), "Ɓ");
  }

  // Ends the program with its close button: status 0 (a sanitizer report would change
  // it) and the keymap as it was.
  void closeAndExpectCleanEnd(Window panel, int width = kPanel.width) {
    // The button's place depends on the window's width, so a test that leaves the help page open
    // passes kHelp.width.
    click(panel, app::closeButtonCentre(width));
    // Neither an exit status nor the -1 that stands for a signal, so a status that was never
    // written cannot pass for one.
    int status = -2;
    ASSERT_TRUE(program_->waitForExit(15000ms, &status)) << "the close button did not end it";
    EXPECT_EQ(status, 0) << program_->output();
    EXPECT_EQ(dumpKeymap(display()), keymapBefore_) << "the keymap was not put back";
  }

  std::unique_ptr<Session> session_;
  std::unique_ptr<TargetClient> target_;
  std::unique_ptr<KelvanuProcess> program_;
  KeymapDump keymapBefore_;
  // Stays empty unless a test makes its own copy of the bundle; TearDown removes the directory
  // when it is set.
  std::filesystem::path bundle_;
};

TEST_F(ProgramAgainstHostileClient, AbsurdWindowManagerPropertiesAndAnOffScreenMonitorAreIgnored) {
  // A current desktop that Xlib widens to all ones, and a work area past the screen.
  poseAsWindowManager({{"_NET_CURRENT_DESKTOP", {0xFFFFFFFF}},
                       {"_NET_WORKAREA", {0, 40, 1280, 760}},
                       {"_NET_NUMBER_OF_DESKTOPS", {1}}});
  // A primary monitor of 1 x 1 far off the screen.
  int event = 0, error = 0;
  ASSERT_TRUE(XRRQueryExtension(display(), &event, &error));
  // Allocated with no outputs, so the monitor exists by its stated geometry alone.
  XRRMonitorInfo* monitor = XRRAllocateMonitor(display(), 0);
  ASSERT_NE(monitor, nullptr);
  monitor->name = XInternAtom(display(), "HOSTILE", False);
  monitor->primary = True;
  monitor->x = 30000;
  monitor->y = 30000;
  monitor->width = 1;
  monitor->height = 1;
  monitor->mwidth = 1;
  monitor->mheight = 1;
  {
    // The trap covers this one request. A refused monitor has to stop the test, which would
    // otherwise pass without having offered anything hostile.
    ErrorTrap trap(display());
    XRRSetMonitor(display(), root(), monitor);
    ASSERT_FALSE(trap.failed()) << "the server refused the monitor";
  }
  XRRFreeMonitors(monitor);

  program_ = std::make_unique<KelvanuProcess>();
  const Window panel = waitForPanel();
  ASSERT_NE(panel, 0u) << program_->output();
  const Rect at = rectOf(panel);
  // Centred in the work area of the first (and only) desktop, on the real screen.
  EXPECT_NEAR(at.x, (1280 - kPanel.width) / 2, 1);
  // The work area starts at y 40 and is 760 high, so a panel 560 high would belong at 40 + 200 / 2
  // = 140. One pixel of slack allows for either rounding of a half. A program that believed the
  // monitor would be near 30000 instead.
  EXPECT_NEAR(at.y, 40 + (760 - kPanel.height) / 2, 1);
  expectTyping(panel);
  closeAndExpectCleanEnd(panel);
}

TEST_F(ProgramAgainstHostileClient, SyntheticConfigureNotifyDoesNotMoveThePanelsIdeaOfItsPlace) {
  program_ = std::make_unique<KelvanuProcess>();
  const Window panel = waitForPanel();
  ASSERT_NE(panel, 0u) << program_->output();
  const Rect at = rectOf(panel);
  for (int i = 0; i < 20; ++i) {
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = panel;
    event.xconfigure.window = panel;
    // x changes with every pass, so no two events are alike.
    event.xconfigure.x = 11900 + i;
    event.xconfigure.y = 28048;
    event.xconfigure.width = 40000;
    event.xconfigure.height = 40000;
    XSendEvent(display(), panel, False, StructureNotifyMask, &event);
  }
  XSync(display(), False);
  // Gives the program time to take in the false events before the click makes it use its position.
  session_->runFor(200ms);
  // The help page grows from where the panel thinks it is: from its real place, moved up
  // only as far as the screen needs, not to the far corner of a place off the screen.
  click(panel, app::helpButtonCentre());
  ASSERT_TRUE(session_->runUntil(
      [&] {
        // A point 56 left of and 11 above the button's centre. Its colour is needed besides the
        // height, since the window can have its new size before the page is drawn.
        const engine::Point corner = app::helpPageCloseButtonCentre() - engine::Point{56, 11};
        return rectOf(panel).height == kHelp.height &&
               pixel(panel, static_cast<int>(corner.x), static_cast<int>(corner.y)) ==
                   kHelpPageCloseColour;
      },
      10000ms))
      << "the help page did not open\n"
      << program_->output();
  const Rect page = rectOf(panel);
  // An unchanged x is the telling check: a page placed from the false x of 11900 and then pushed
  // back on the screen would end at the right edge. In y the page's bottom edge rests on the
  // screen's, at 800.
  EXPECT_EQ(page.x, at.x);
  EXPECT_EQ(page.y, 800 - kHelp.height);
  closeAndExpectCleanEnd(panel, kHelp.width);
}

TEST_F(ProgramAgainstHostileClient, AHugeResizeIsUndoneAndTheProgramGoesOn) {
  program_ = std::make_unique<KelvanuProcess>();
  const Window panel = waitForPanel();
  ASSERT_NE(panel, 0u) << program_->output();
  // No window manager is running to refuse this, so the server applies it. 40000 fits the
  // protocol's unsigned 16-bit sizes but is past 32767, the largest signed 16-bit coordinate.
  XResizeWindow(display(), panel, 40000, 40000);
  XSync(display(), False);
  ASSERT_TRUE(session_->runUntil([&] {
    const Rect at = rectOf(panel);
    return at.width == kPanel.width && at.height == kPanel.height;
  })) << "the panel kept the size another client gave it\n"
      << program_->output();
  expectTyping(panel);
  closeAndExpectCleanEnd(panel);
}

TEST_F(ProgramAgainstHostileClient, ADestroyedPanelWindowIsMadeAgain) {
  program_ = std::make_unique<KelvanuProcess>();
  const Window panel = waitForPanel();
  ASSERT_NE(panel, 0u) << program_->output();
  XDestroyWindow(display(), panel);
  XSync(display(), False);
  Window again = 0;
  ASSERT_TRUE(session_->runUntil(
      [&] {
        again = findPanel();
        // The id must differ as well, so that the old window cannot be taken for the new one. The
        // steps after this use the new id, as the old one names nothing.
        return again != 0 && again != panel && pixel(again, 5, 5) == kTitleBarColour;
      },
      10000ms))
      << "no new panel window\n"
      << program_->output();
  expectTyping(again);
  closeAndExpectCleanEnd(again);
}

TEST_F(ProgramAgainstHostileClient, ADestroyedClipboardWindowEndsTheProgramWithTheKeymapBack) {
  program_ = std::make_unique<KelvanuProcess>();
  const Window panel = waitForPanel();
  ASSERT_NE(panel, 0u) << program_->output();
  expectTyping(panel);
  // Without this the last check would prove nothing: a keymap that never changed is trivially the
  // same at the end.
  ASSERT_NE(dumpKeymap(display()), keymapBefore_) << "Ɓ should have needed a spare keycode";
  // The selection's owner is the one handle another client has on this window, which is not the
  // panel.
  const Window clipboard =
      XGetSelectionOwner(display(), XInternAtom(display(), "CLIPBOARD", False));
  ASSERT_NE(clipboard, 0u);
  XDestroyWindow(display(), clipboard);
  XSync(display(), False);
  int status = -2;
  ASSERT_TRUE(program_->waitForExit(10000ms, &status))
      << "the program went on without its clipboard";
  // 1 means the program chose to end with a failure; a crash by signal would give -1.
  EXPECT_EQ(status, 1);
  const std::string output = program_->output();
  // One newline means one line of explanation. waitForExit has already drained the pipe, so
  // nothing written late is missed.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_EQ(dumpKeymap(display()), keymapBefore_) << "the keymap was not put back";
}

TEST_F(ProgramAgainstHostileClient, AnInterfaceFileFrameOfABillionPointsIsCutToTheScreen) {
  // A copy of the build's bundle whose interface file asks for a frame of 1e9 x 1e9.
  const std::filesystem::path original = std::filesystem::path(KELVANU_PROGRAM).parent_path();
  // The process id keeps test processes running at the same time out of each other's copies.
  // Setting bundle_ before creating the directory lets TearDown remove it even if copying stops
  // halfway.
  bundle_ =
      std::filesystem::temp_directory_path() / ("kelvanu-huge-frame-" + std::to_string(getpid()));
  std::filesystem::create_directories(bundle_);
  for (const auto& entry : std::filesystem::directory_iterator(original)) {
    if (entry.is_regular_file())
      std::filesystem::copy(entry.path(), bundle_ / entry.path().filename());
  }
  std::ifstream in(bundle_ / "MainMenu.interface");
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::string interface = text.str();
  const std::size_t at = interface.find("frame=0,0,460,560");
  ASSERT_NE(at, std::string::npos);
  // 17 is the length of the text searched for, so exactly the old frame is replaced.
  interface.replace(at, 17, "frame=0,0,1000000000,1000000000");
  // The unnamed stream is destroyed at the end of this statement, which writes the file out before
  // the program starts.
  std::ofstream(bundle_ / "MainMenu.interface") << interface;

  // Started from the copy, so not through KelvanuProcess, which runs the build's own program.
  // program_ stays null here, and the helpers that read it cannot be used.
  ChildProcess program({(bundle_ / "kelvanu").string()});
  Window panel = 0;
  session_->runUntil(
      [&] {
        // Ends the wait at once if the program dies, instead of using up all 15 seconds; the two
        // ASSERTs below then tell an early end from a panel that never showed.
        if (program.finished()) return true;
        panel = findPanel();
        const Rect at = rectOf(panel);
        return panel != 0 && at.width == kPanel.width && at.height == kPanel.height &&
               pixel(panel, 5, 5) == kTitleBarColour;
      },
      15000ms);
  ASSERT_FALSE(program.finished()) << "ended with status " << program.exitStatus();
  ASSERT_NE(panel, 0u) << "the panel never showed at its size";
  click(panel, app::closeButtonCentre());
  ASSERT_TRUE(session_->runUntil([&] { return program.finished(); }, 15000ms));
  EXPECT_EQ(program.exitStatus(), 0);
}

}  // namespace
