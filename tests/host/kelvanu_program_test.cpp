// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on the headless desktop: the build's bundle (property list, interface
// file, UI library), the panel, the engine and its plug-ins, driven by a user's clicks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/debug_log.h"
#include "tests/host/host_test_support.h"

namespace host::testing {
namespace {

using namespace platform;
using ::testing::Contains;
using ::testing::StartsWith;

// Long enough for the start-up, the keyboard mode and every animation to finish.
constexpr auto kSettle = 2s;

// The centre of the key "ŋ", second key of the second row, in the 490 × 185 panel: keys of
// 53.395 × 33 spread over 470 points with equal gaps, rows spread evenly below the 32-point
// title bar inside the grid's inset (top 6, bottom 10).
constexpr NSPoint kKeyEngCentre{10 + 53.395 + (470 - 8 * 53.395) / 7 + 53.395 / 2,
                                32 + 6 + (137 - 3 * 33) / 4.0 * 2 + 33 + 33 / 2.0};

class ProgramTest : public HostTest {
 protected:
  ProgramTest() {
    if (!std::filesystem::exists(std::filesystem::path(KELVANU_BUNDLE_DIR) / "libApp.so")) return;
    hasUI = true;
    desk.standUpApplication("Editor");
  }

  // Launches and lets the start-up finish.
  void start() {
    EXPECT_EQ(launch(), 0);
    loop.advance(kSettle);
    panel = launchedWindow();
    ASSERT_NE(panel, nullptr);
  }

  void clickKeyEng() {
    desk.click(*panel, kKeyEngCentre);
    loop.advance(kSettle);
  }

  bool hasUI = false;
  std::shared_ptr<MainPanelWindow> panel;
};

#define SKIP_WITHOUT_UI() \
  if (!hasUI) GTEST_SKIP() << "the build has no UI library (libApp.so) in its bundle"

TEST_F(ProgramTest, ClickOnAKeyTypesItsCharacterIntoTheFocusedApplication) {
  SKIP_WITHOUT_UI();
  NSBundle::setMainBundlePath(KELVANU_BUNDLE_DIR);
  start();
  ASSERT_EQ(panel->frame().size, (NSSize{490, 185}));
  ASSERT_TRUE(panel->isVisible());
  desk.clearCalls();
  engine::DebugLogCapture log;

  clickKeyEng();

  const auto& events = desk.postedKeyEvents();
  ASSERT_EQ(events.size(), 2u) << ::testing::PrintToString(desk.calls());
  EXPECT_TRUE(events[0].keyDown);
  EXPECT_FALSE(events[1].keyDown);
  for (const auto& event : events) EXPECT_EQ(headless::describeUnits(event.units), "U+014B");
  EXPECT_EQ(desk.clipboardText(), "ŋ");
  // The clipboard is written before the keystroke is asked for.
  const auto& calls = desk.calls();
  auto written = std::find(calls.begin(), calls.end(), "writeClipboard(\"ŋ\")");
  auto typed = std::find_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("postKeyEvent"); });
  EXPECT_LT(written, typed);
  EXPECT_EQ(desk.focusOwner(), "Editor");
  EXPECT_FALSE(panel->isKeyWindow());
  EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

TEST_F(ProgramTest, KeyboardModeLeavesTheHostInactive) {
  SKIP_WITHOUT_UI();
  NSBundle::setMainBundlePath(KELVANU_BUNDLE_DIR);
  // The host is the active application when the UI starts, as after a launch from a dock.
  loop.post([] { (void)NSApp().activateIgnoringOtherApps(true); });
  start();

  EXPECT_THAT(desk.calls(), Contains("deactivate()"));
  EXPECT_FALSE(NSApp().isActive());
  EXPECT_FALSE(desk.isActivated());
  EXPECT_FALSE(MainPanelWindow::focalisable);
  EXPECT_TRUE(panel->styleMask() & NSWindowStyleMaskNonactivatingPanel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(desk.focusOwner(), "Editor");
}

TEST_F(ProgramTest, WithoutTheOutletAClickIsLoggedAsAnError) {
  SKIP_WITHOUT_UI();
  makeBundle(R"(object id=delegate class=AppDelegate
window id=panel class=MainPanelWindow frame=0,0,460,560 style=15 title=Kelvanu visible=no
delegate id=delegate
)",
             UI::Real);
  desk.setTrusted(false);
  start();
  engine::DebugLogCapture log;

  clickKeyEng();

  EXPECT_EQ(desk.trustPromptsShown(), 0);
  EXPECT_TRUE(desk.postedKeyEvents().empty());
  EXPECT_THAT(log.lines(), Contains(StartsWith("Erreur: ")));
  EXPECT_EQ(desk.focusOwner(), "Editor");
}

// The panel at a zoom: every size grows together, and the hit test with it.
class ZoomedProgramTest : public ProgramTest, public ::testing::WithParamInterface<double> {
 protected:
  ~ZoomedProgramTest() override { MainPanelWindow::startZoom = 1.0; }
};

TEST_P(ZoomedProgramTest, ThePanelItsPixelsAndItsKeysGrowTogether) {
  SKIP_WITHOUT_UI();
  const double zoom = GetParam();
  MainPanelWindow::startZoom = zoom;
  NSBundle::setMainBundlePath(KELVANU_BUNDLE_DIR);
  start();
  // In whole points, as window systems size windows.
  EXPECT_EQ(panel->frame().size, (NSSize{std::round(490 * zoom), std::round(185 * zoom)}));
  EXPECT_EQ(panel->contentZoom(), zoom);
  // Drawn at the zoomed size in device pixels, not stretched from the small one.
  const headless::PresentedFrame* frame = desk.windowOf(*panel).lastFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, std::round(490 * zoom));
  EXPECT_EQ(frame->height, std::round(185 * zoom));
  // Centred in the work area at its zoomed size.
  const NSRect area = desk.screens().front().visibleFrame;
  EXPECT_NEAR(panel->frame().minX() + panel->frame().size.width / 2,
              area.minX() + area.size.width / 2, 1);

  desk.click(*panel, {kKeyEngCentre.x * zoom, kKeyEngCentre.y * zoom});
  loop.advance(kSettle);
  const auto& events = desk.postedKeyEvents();
  ASSERT_EQ(events.size(), 2u) << ::testing::PrintToString(desk.calls());
  EXPECT_EQ(headless::describeUnits(events[0].units), "U+014B");
  EXPECT_EQ(desk.clipboardText(), "ŋ");
}

INSTANTIATE_TEST_SUITE_P(Zooms, ZoomedProgramTest, ::testing::Values(1.25, 1.5, 2.0));

TEST_F(ProgramTest, ControlAndTheWheelZoomByStepsAndAPlainScrollDoesNot) {
  SKIP_WITHOUT_UI();
  NSBundle::setMainBundlePath(KELVANU_BUNDLE_DIR);
  start();
  const NSPoint topLeft = panel->frame().origin;
  const NSPoint over{100, 100};

  desk.scroll(*panel, over, 0, 40);
  loop.advance(kSettle);
  EXPECT_EQ(panel->frame().size, (NSSize{490, 185}));

  struct Step {
    double deltaY;
    double zoom;
  };
  for (const auto& [deltaY, zoom] : {Step{-40, 1.25}, Step{-40, 1.5}, Step{40, 1.25}, Step{40, 1.0},
                                     Step{40, 0.75}, Step{40, 0.75}}) {
    desk.scroll(*panel, over, 0, deltaY, kPointerModifierControl);
    loop.advance(kSettle);
    EXPECT_EQ(panel->contentZoom(), zoom) << deltaY;
    EXPECT_EQ(panel->frame().size, (NSSize{std::round(490 * zoom), std::round(185 * zoom)}))
        << deltaY;
    // It grows and shrinks from its top-left corner.
    EXPECT_EQ(panel->frame().origin, topLeft) << deltaY;
  }
}

TEST_F(ProgramTest, AZoomTooLargeForTheScreenIsTheLargestThatFits) {
  SKIP_WITHOUT_UI();
  desk.setScreens({{.frame = NSMakeRect(0, 0, 1024, 600),
                    .visibleFrame = NSMakeRect(0, 24, 1024, 576),
                    .scale = 1.0}});
  MainPanelWindow::startZoom = 3;
  NSBundle::setMainBundlePath(KELVANU_BUNDLE_DIR);
  start();
  MainPanelWindow::startZoom = 1;
  const NSRect frame = panel->frame();
  const NSRect area = desk.screens().front().visibleFrame;
  EXPECT_NEAR(panel->contentZoom(), 1024.0 / 490, 1e-9);
  EXPECT_EQ(panel->preferredContentZoom(), 3);
  EXPECT_GE(frame.minX(), area.minX());
  EXPECT_LE(frame.maxX(), area.maxX() + 1e-6);
  EXPECT_GE(frame.minY(), area.minY());
  EXPECT_LE(frame.maxY(), area.maxY() + 1e-6);
}

}  // namespace
}  // namespace host::testing
