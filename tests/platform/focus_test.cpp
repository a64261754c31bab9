// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>

#include "platform/window.h"
#include "tests/platform/platform_test_support.h"

namespace platform::testing {
namespace {

// These tests check who holds the keyboard focus on a headless desk when a panel and another
// application compete for it. The fixture stands up the other application first, then shows the
// panel without making it key, so a test starts with the panel on screen and unfocused. A test
// then switches whether the panel may become key, acts on it, and compares the desk's view of the
// focus owner with the panel's own view.
class SwitchablePanel : public NSPanel {
 public:
  bool canBecomeKeyWindow() override { return focusable; }
  bool focusable = false;
};

class FocusTest : public PlatformTest {
 protected:
  // The panel already exists here, since members are initialised before the constructor body. It
  // is only ordered front, so the other application keeps the focus.
  FocusTest() {
    desk.standUpApplication("Editor");
    panel->initWithContentRect(NSMakeRect(100, 100, 490, 185),
                               NSWindowStyleMaskTitled | NSWindowStyleMaskNonactivatingPanel,
                               NSBackingStoreBuffered, false);
    (void)panel->orderFront(nullptr);
  }

  std::shared_ptr<SwitchablePanel> panel = std::make_shared<SwitchablePanel>();
};

struct FocusCase {
  const char* name;
  bool focusable;
  // A plain function pointer, so the lambdas below cannot capture: they reach the panel and the
  // desk through the arguments, and the application through NSApp().
  void (*act)(NSWindow&, headless::HeadlessBackend&);
  // The panel's window id is known only at run time, so the table holds a placeholder; other
  // values are compared as they stand.
  const char* owner;  // "panel": our panel
  bool panelKey;
};

class FocusCaseTest : public FocusTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusCaseTest, FocusGoesWhereTheWindowsRulesAllow) {
  panel->focusable = GetParam().focusable;
  // Read before the act, because one case closes the panel. A window with id 7 is expected as
  // "#7".
  const std::string panelName = std::string("#").append(std::to_string(desk.windowOf(*panel).id()));
  GetParam().act(*panel, desk);

  std::string expected = std::string(GetParam().owner) == "panel" ? panelName : GetParam().owner;
  EXPECT_EQ(desk.focusOwner(), expected);
  EXPECT_EQ(panel->isKeyWindow(), GetParam().panelKey);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FocusCaseTest,
    ::testing::Values(FocusCase{"ClickOnPanelThatCannotBecomeKeyLeavesTheOtherApplicationFocused",
                                false,
                                [](NSWindow& w, auto& desk) {
                                  desk.click(w, {20, 20});
                                },
                                "Editor", false},
                      FocusCase{"ClickOnPanelThatCanBecomeKeyTakesTheFocus", true,
                                [](NSWindow& w, auto& desk) {
                                  // No activation comes first: the click alone must bring the
                                  // focus.
                                  desk.click(w, {20, 20});
                                },
                                "panel", true},
                      FocusCase{"MakeKeyOnPanelThatCannotBecomeKeyOnlyOrdersItFront", false,
                                [](NSWindow& w, auto&) { (void)w.makeKeyAndOrderFront(nullptr); },
                                "Editor", false},
                      FocusCase{"ActivatingGivesTheFocusToAPanelThatCanBecomeKey", true,
                                [](NSWindow& w, auto&) {
                                  (void)NSApp().activateIgnoringOtherApps(true);
                                  (void)w.makeKeyAndOrderFront(nullptr);
                                },
                                "panel", true},
                      FocusCase{"DeactivatingHandsTheFocusBack", true,
                                [](NSWindow& w, auto&) {
                                  (void)NSApp().activateIgnoringOtherApps(true);
                                  (void)w.makeKeyAndOrderFront(nullptr);
                                  (void)NSApp().deactivate();
                                },
                                "Editor", false},
                      FocusCase{"ResigningHandsTheFocusBack", true,
                                [](NSWindow& w, auto& desk) {
                                  desk.click(w, {20, 20});
                                  (void)w.resignFirstResponder();
                                },
                                "Editor", false},
                      FocusCase{"ClosingTheFocusedPanelHandsTheFocusBack", true,
                                [](NSWindow& w, auto& desk) {
                                  // The panel must hold the focus first, or the closing would
                                  // prove nothing.
                                  desk.click(w, {20, 20});
                                  // The fixture's shared pointer keeps the panel alive, so its key
                                  // state can still be asked afterwards.
                                  w.close();
                                },
                                "Editor", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FocusTest, NonactivatingPanelTakesTheFocusWithoutActivatingTheApplication) {
  panel->focusable = true;
  desk.click(*panel, {20, 20});
  EXPECT_TRUE(panel->isKeyWindow());
  EXPECT_FALSE(NSApp().isActive());

  (void)panel->setStyleMask(NSWindowStyleMaskTitled);
  (void)panel->resignFirstResponder();
  // The mask now lacks the nonactivating bit, and the panel has resigned, so this click starts
  // unfocused and differs from the first only in style.
  desk.click(*panel, {20, 20});
  EXPECT_TRUE(NSApp().isActive()) << "an ordinary window's click activates its application";
}

}  // namespace
}  // namespace platform::testing
