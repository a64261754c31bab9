// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/window.h"
#include "tests/platform/platform_test_support.h"

namespace platform::testing {
namespace {

// Tests a window's size limits, placement, zoom, closing and refused operations against a headless
// desktop, often comparing the window's own state with what the desktop received. The fixtures
// build titled panels on top of the shared platform fixture, which supplies the virtual loop and
// the desktop. Parameterized suites hold their inputs and expected results in case structs, while
// the single tests play out longer sequences such as late reports and scale changes. Closing
// finishes on the event loop, so those tests run it until idle before they check the outcome.
class WindowTest : public PlatformTest {
 protected:
  std::shared_ptr<NSPanel> makeWindow(NSRect frame) {
    auto window = std::make_shared<NSPanel>();
    window->initWithContentRect(frame, NSWindowStyleMaskTitled, NSBackingStoreBuffered, false);
    return window;
  }
};

// The steps run on a window that starts at 460 by 560; size, min and max are what must hold
// afterwards. A limit the steps leave alone is expected at its default, zero for the minimum and
// kNone for the maximum.
struct SizeCase {
  const char* name;
  std::function<void(NSWindow&, headless::HeadlessBackend&)> steps;
  NSSize size;
  NSSize min;
  NSSize max;
};

class SizeLimitTest : public WindowTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeLimitTest, KeepsTheSizeWithinLimitsAndMinimumNotAboveMaximum) {
  auto window = makeWindow(NSMakeRect(100, 50, 460, 560));
  GetParam().steps(*window, desk);

  EXPECT_EQ(window->frame().size, GetParam().size);
  EXPECT_EQ(window->frame().origin, (NSPoint{100, 50})) << "resizing keeps the top-left corner";
  EXPECT_EQ(window->minSize(), GetParam().min);
  EXPECT_EQ(window->maxSize(), GetParam().max);
  // The window system got the same frame and limits.
  EXPECT_EQ(desk.windowOf(*window).frame(), window->frame());
  // A window system that kept older limits could let the user drag the window to a size the window
  // then refuses, so both sides must agree.
  EXPECT_EQ(desk.windowOf(*window).minSize(), GetParam().min);
  EXPECT_EQ(desk.windowOf(*window).maxSize(), GetParam().max);
}

constexpr NSSize kNone{kNoSizeLimit, kNoSizeLimit};

// The limit set last wins, and it pushes the other one along where they cross, each dimension by
// itself. In OnlyTheCrossedDimensionMoves the maximum of 600 by 600 leaves the starting 460 by 560
// alone. The minimum of 700 by 100 then crosses it in width, so the maximum becomes 700 by 600 and
// the window 700 by 560.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeLimitTest,
    ::testing::Values(SizeCase{"BelowMinimumIsRaised",
                               [](NSWindow& w, auto&) {
                                 (void)w.setMinSize({300, 200});
                                 (void)w.setContentSize({100, 100});
                               },
                               {300, 200},
                               {300, 200},
                               kNone},
                      SizeCase{"AboveMaximumIsLowered",
                               [](NSWindow& w, auto&) {
                                 (void)w.setMaxSize({500, 400});
                                 (void)w.setFrame(NSMakeRect(100, 50, 900, 300), true);
                               },
                               {500, 300},
                               {0, 0},
                               {500, 400}},
                      SizeCase{"NewLimitsClampTheCurrentSizeAtOnce",
                               [](NSWindow& w, auto&) {
                                 (void)w.setMinSize({490, 185});
                                 (void)w.setMaxSize({490, 185});
                               },
                               {490, 185},
                               {490, 185},
                               {490, 185}},
                      SizeCase{"MinimumAboveMaximumRaisesTheMaximum",
                               [](NSWindow& w, auto&) {
                                 (void)w.setMaxSize({400, 400});
                                 (void)w.setMinSize({520, 640});
                               },
                               {520, 640},
                               {520, 640},
                               {520, 640}},
                      SizeCase{"MaximumBelowMinimumLowersTheMinimum",
                               [](NSWindow& w, auto&) {
                                 (void)w.setMinSize({520, 640});
                                 (void)w.setMaxSize({490, 185});
                               },
                               {490, 185},
                               {490, 185},
                               {490, 185}},
                      SizeCase{"OnlyTheCrossedDimensionMoves",
                               [](NSWindow& w, auto&) {
                                 (void)w.setMaxSize({600, 600});
                                 (void)w.setMinSize({700, 100});
                               },
                               {700, 560},
                               {700, 100},
                               {700, 600}},
                      SizeCase{"NegativeSizeAndLimitsCountAsZero",
                               [](NSWindow& w, auto&) {
                                 (void)w.setMinSize({-5, -5});
                                 (void)w.setContentSize({-10, 30});
                               },
                               {0, 30},
                               {0, 0},
                               kNone},
                      SizeCase{"ResizeByTheWindowSystemIsClampedToo",
                               [](NSWindow& w, headless::HeadlessBackend& desk) {
                                 (void)w.setMinSize({490, 185});
                                 (void)w.setMaxSize({520, 640});
                                 // The width of 1000 is lowered to 520 and the height of 20 raised
                                 // to 185. The origin equals the starting one, so the shared check
                                 // on the corner still holds.
                                 desk.moveResizeByUser(w, NSMakeRect(100, 50, 1000, 20));
                               },
                               {520, 185},
                               {490, 185},
                               {520, 640}}),
    [](const auto& info) { return std::string(info.param.name); });

// A window manager's late word on a move of its own (the panel dragged low) comes after
// the limits rose for the help page: the window takes them again and stays inside the
// visible frame, instead of growing down off the screen from where the report put it.
TEST_F(WindowTest, ALateReportBelowTheLimitsKeepsTheGrownWindowOnItsScreen) {
  // Each screen is given as its whole frame, its visible frame and its scale. Here the visible
  // frame stops at 780, 20 points above the bottom edge.
  desk.setScreens({{NSMakeRect(0, 0, 1280, 800), NSMakeRect(0, 0, 1280, 780), 1}});
  auto window = makeWindow(NSMakeRect(395, 308, 490, 185));
  ASSERT_TRUE(window->setMaxSize({520, 640}).ok());
  ASSERT_TRUE(window->setMinSize({520, 640}).ok());
  // The report carries the old 490 by 185 size, which the limits raise to 520 by 640. From y 740
  // the bottom would land at 1380, so the window moves up to 780 - 640 = 140. Its x stays at 395,
  // because 395 + 520 = 915 fits in the width of 1280.
  desk.moveResizeByUser(*window, NSMakeRect(395, 740, 490, 185));
  EXPECT_EQ(window->frame(), NSMakeRect(395, 140, 520, 640));
  EXPECT_EQ(desk.windowOf(*window).frame(), window->frame());

  // A report within the limits is the window manager's to make, wherever it is.
  desk.moveResizeByUser(*window, NSMakeRect(395, 700, 520, 640));
  // The bottom edge lies at 1340, past the visible frame, yet the position stands because the size
  // needed no correction.
  EXPECT_EQ(window->frame(), NSMakeRect(395, 700, 520, 640));
}

// The desktop's scale doubles under a zoomed window (its screen is half as many points
// wide): the window takes the zoom that fits the screen, and the preferred one again when
// the scale goes back.
TEST_F(WindowTest, AScaleChangeRefitsTheZoomToTheScreen) {
  desk.setScreens({{NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 0, 1920, 1080), 1}});
  auto window = makeWindow(NSMakeRect(0, 0, 490, 185));
  ASSERT_TRUE(window->setPreferredContentZoom(2).ok());
  // The frame is the content size times the zoom: 490 by 185 at zoom 2 gives 980 by 370, which
  // fits the first screen.
  ASSERT_EQ(window->frame().size, (NSSize{980, 370}));

  desk.setScreens({{NSMakeRect(0, 0, 960, 540), NSMakeRect(0, 0, 960, 540), 2}});
  EXPECT_EQ(window->backingScaleFactor(), 2);
  // 980 points no longer fit in a width of 960, so the zoom has to drop to about 960 / 490 = 1.96
  // or less. The content keeps its 490 points, compared with a tolerance because the zoom is a
  // fraction.
  EXPECT_LT(window->contentZoom(), 2);
  EXPECT_LE(window->frame().size.width, 960);
  EXPECT_NEAR(window->contentPointSize().width, 490, 1e-9);

  desk.setScreens({{NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 0, 1920, 1080), 1}});
  // The refit must leave the preferred zoom untouched, or the window would stay at the smaller
  // zoom once there is room again.
  EXPECT_EQ(window->contentZoom(), 2);
  EXPECT_EQ(window->frame().size, (NSSize{980, 370}));
}

// The expected origin is that of the frame after centring; the size must remain that of the
// starting rectangle.
struct CentreCase {
  const char* name;
  std::vector<ScreenDescription> screens;
  NSRect start;
  NSPoint origin;
};

class CentreTest : public WindowTest, public ::testing::WithParamInterface<CentreCase> {};

TEST_P(CentreTest, CentresInTheVisibleFrameOfTheScreenHoldingTheWindow) {
  desk.setScreens(GetParam().screens);
  auto window = makeWindow(GetParam().start);
  ASSERT_TRUE(window->center().ok());
  EXPECT_EQ(window->frame().origin, GetParam().origin);
  EXPECT_EQ(window->frame().size, GetParam().start.size);
  EXPECT_EQ(desk.windowOf(*window).frame(), window->frame());
}

// The left screen gives up 32 points at its top, so its visible frame starts at y 32. The right
// one gives up 40 at its bottom, and its scale of 2 does not enter the sums, which are in points.
const ScreenDescription kLeft{NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 32, 1920, 1048), 1};
const ScreenDescription kRight{NSMakeRect(1920, 0, 1280, 1024), NSMakeRect(1920, 0, 1280, 984), 2};

// The window at x 1800 has 120 points on the left screen and 340 on the right, so it is centred on
// the right: (1280 - 460) / 2 = 410 and (984 - 560) / 2 = 212. For the 2000 by 1100 window the
// sums give x -40 and y 6, both before the visible frame, so its corner is held at 0, 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, CentreTest,
    ::testing::Values(
        // (1920 - 490) / 2 = 715; 32 + (1048 - 185) / 2 = 463.5, on whole points.
        CentreCase{"PrimaryScreenBelowItsBar", {kLeft}, NSMakeRect(0, 0, 490, 185), {715, 464}},
        CentreCase{"ScreenHoldingMostOfTheWindow",
                   {kLeft, kRight},
                   NSMakeRect(1800, 100, 460, 560),
                   {1920 + 410, 212}},
        CentreCase{"WindowOffEveryScreenGoesToThePrimary",
                   {kLeft, kRight},
                   NSMakeRect(-5000, -5000, 100, 100),
                   {910, 506}},
        CentreCase{"LargerThanTheAreaKeepsItsTopLeftInside",
                   {kLeft},
                   NSMakeRect(0, 0, 2000, 1100),
                   {0, 32}}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers the application's question about ending after the last window with the value fixed at
// construction.
class ClosingDelegate : public NSApplicationDelegate {
 public:
  explicit ClosingDelegate(bool terminate) : terminate_(terminate) {}
  bool applicationShouldTerminateAfterLastWindowClosed(NSApplication&) override {
    return terminate_;
  }

 private:
  bool terminate_;
};

// The application is expected to end just when the delegate agrees and the closed window was the
// last one.
struct CloseCase {
  const char* name;
  bool delegateSaysTerminate;
  int windows;
  bool terminated;
};

class CloseTest : public WindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, EndsTheApplicationAfterTheLastWindowWhenTheDelegateSaysSo) {
  auto delegate = std::make_shared<ClosingDelegate>(GetParam().delegateSaysTerminate);
  NSApp().setDelegate(delegate);
  // These references keep the closed window's object alive, so the drop in the application's
  // window count comes from the close itself and not from the object's destruction.
  std::vector<std::shared_ptr<NSPanel>> windows;
  for (int i = 0; i < GetParam().windows; ++i)
    windows.push_back(makeWindow(NSMakeRect(0, 0, 50, 50)));

  windows.front()->close();
  EXPECT_FALSE(NSApp().isTerminated()) << "the application ends after the close, not inside it";
  // The decision to end the application is left for the loop, so the result can be read once the
  // loop has run.
  loop.runUntilIdle();

  EXPECT_EQ(NSApp().isTerminated(), GetParam().terminated);
  EXPECT_EQ(NSApp().windows().size(), static_cast<std::size_t>(GetParam().windows - 1));
  EXPECT_TRUE(desk.wasCalled("#1 destroy()"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseTest,
                         ::testing::Values(CloseCase{"DelegateSaysYes", true, 1, true},
                                           CloseCase{"DelegateSaysNo", false, 1, false},
                                           CloseCase{"AnotherWindowStaysOpen", true, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, LoadedWindowIsLetGoAfterItCloses) {
  // The folder has to exist before writeFile, which writes into it, and both files must be there
  // before launch reads the main bundle.
  makeBundle();
  writeFile("Info.plist", plistNaming("Main.nib"));
  writeFile("Main.nib", "window id=w class=NSPanel frame=0,0,10,10\n");
  ASSERT_EQ(launch(), 0);
  // The strong pointer made by the cast dies with this statement, so the test itself does not keep
  // the window alive.
  std::weak_ptr<NSWindow> window =
      std::dynamic_pointer_cast<NSWindow>(NSApp().topLevelObjects()[0]);
  // Shows that something other than the test holds the window; without this, the final check could
  // pass for a window that was already gone.
  ASSERT_FALSE(window.expired());

  // The temporary from lock keeps the window alive until close has returned.
  window.lock()->close();
  loop.runUntilIdle();

  EXPECT_TRUE(window.expired()) << "holders of a weak reference see the closed window gone";
}

TEST_F(WindowTest, RefusedOperationLeavesTheStateAsItWas) {
  auto window = makeWindow(NSMakeRect(0, 0, 100, 100));
  // The first refusal carries a message, which must reach the caller in the returned status; the
  // second has none and is checked just for failure.
  desk.failOperation("setLevel", "no window manager");
  desk.failOperation("setFrame");

  Status level = window->setLevel(kNSFloatingWindowLevel);
  Status frame = window->setContentSize({300, 300});

  EXPECT_EQ(level.error(), "no window manager");
  EXPECT_FALSE(frame.ok());
  // The window must not record a new level or frame that the desktop refused, or its state would
  // differ from what is on the screen.
  EXPECT_EQ(window->level(), kNSNormalWindowLevel);
  EXPECT_EQ(window->frame(), NSMakeRect(0, 0, 100, 100));
}

}  // namespace
}  // namespace platform::testing
