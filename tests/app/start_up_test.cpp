// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/app_test_support.h"

namespace app::testing {
namespace {

using platform::NSWindowStyleMaskResizable;

// What the window service is asked before the window is first shown, in order. The
// default desktop's visible frame is 0,32 1920×1048.
const std::vector<std::string> kStartUpCalls = {
    "ensureInitialized",
    "waitUntilReadyToShow",
    R"(setTitleBarStyle {"titleBarStyle": "hidden", "windowButtonVisibility": true})",
    "isFullScreen",
    "isMaximized",
    "isMinimized",
    "setSize(460x560)",
    "getBounds",
    "setPosition(730,276)",
    R"(setBackgroundColor {"color": 0})",
    "setSkipTaskbar(false)",
    R"(setTitle {"title": "Kelvanu"})",
};

// Keyboard mode, from the focus request to the end.
const std::vector<std::string> kKeyboardModeCalls = {
    "setFocalisable(false)",
    "setResizable(true)",
    "setMinimumSize(490x185)",
    "setMaximumSize(490x185)",
    "setSize(490x185)",
    "setAlwaysOnTop(true)",
    "getBounds",
    "setPosition(715,464)",
    "setResizable(false)",
};

std::vector<std::string> from(const std::vector<std::string>& calls, const std::string& first) {
  auto at = std::find(calls.begin(), calls.end(), first);
  return {at, calls.end()};
}

bool logged(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

class StartUpTest : public AppTest {};

TEST_F(StartUpTest, PreparesTheWindowThenShowsItAndAppliesKeyboardMode) {
  start();

  std::vector<std::string> calls = windowCalls();
  ASSERT_GE(calls.size(), kStartUpCalls.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + kStartUpCalls.size()),
            kStartUpCalls);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "show"), 1);
  // The show step and keyboard mode run side by side; keyboard mode keeps its own order.
  EXPECT_EQ(from(windowCalls({"show"}), "setFocalisable(false)"), kKeyboardModeCalls);

  EXPECT_EQ(panel->title(), "Kelvanu");
  EXPECT_EQ(panel->backgroundColor(), 0x00000000u);
  EXPECT_FALSE(panel->skipsTaskbar());
  EXPECT_TRUE(panel->titlebarAppearsTransparent());
  EXPECT_FALSE(panel->standardWindowButtonsHidden());
  EXPECT_TRUE(panel->isVisible());

  EXPECT_EQ(panel->frame(), platform::NSMakeRect(715, 464, 490, 185))
      << "centred at its final size";
  EXPECT_EQ(panel->minSize(), (platform::NSSize{490, 185}));
  EXPECT_EQ(panel->maxSize(), (platform::NSSize{490, 185}));
  EXPECT_EQ(panel->level(), platform::kNSFloatingWindowLevel);
  EXPECT_EQ(panel->styleMask() & NSWindowStyleMaskResizable, 0u);
  EXPECT_EQ(keys().size(), 24u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(StartUpTest, ShowsAPlainWaitingPageUntilKeyboardModeIsDone) {
  std::vector<std::string> textsWhileWaiting;
  bool askedForFocus = false;
  bool rootWhileWaiting = false;
  onHostCall = [&](const engine::MethodCall& call) {
    if (call.method == protocol::window_channel::kSetFocalisable) {
      askedForFocus = true;
      textsWhileWaiting = texts();
      rootWhileWaiting = root() != nullptr;
    }
  };
  start();

  ASSERT_TRUE(askedForFocus);
  EXPECT_TRUE(rootWhileWaiting);
  EXPECT_TRUE(textsWhileWaiting.empty());
  EXPECT_FALSE(texts().empty());
}

// A window that is not a normal one when the UI starts is made one before it is sized.
struct WindowStateCase {
  const char* name;
  std::function<void(platform::NSPanel&)> make;
  std::string bringsBack;
};

class NonNormalWindowTest : public StartUpTest,
                            public ::testing::WithParamInterface<WindowStateCase> {};

TEST_P(NonNormalWindowTest, IsMadeNormalBeforeItIsSizedAndShown) {
  beforeStart = GetParam().make;
  start();

  std::vector<std::string> calls = windowCalls();
  auto back = std::find(calls.begin(), calls.end(), GetParam().bringsBack);
  auto sized = std::find(calls.begin(), calls.end(), "setSize(460x560)");
  ASSERT_NE(back, calls.end());
  EXPECT_LT(back, sized);
  EXPECT_FALSE(panel->isZoomed());
  EXPECT_FALSE(panel->isMiniaturized());
  EXPECT_FALSE(panel->isFullScreen());
  EXPECT_EQ(windowSize(), (platform::NSSize{490, 185}));
}

INSTANTIATE_TEST_SUITE_P(
    States, NonNormalWindowTest,
    ::testing::Values(
        WindowStateCase{"FullScreen",
                        [](platform::NSPanel& p) { (void)p.toggleFullScreen(nullptr); },
                        "setFullScreen(false)"},
        WindowStateCase{"Maximised", [](platform::NSPanel& p) { (void)p.zoom(nullptr); },
                        "unmaximize"},
        WindowStateCase{"Minimised", [](platform::NSPanel& p) { (void)p.miniaturize(nullptr); },
                        "restore"}),
    [](const auto& info) { return std::string(info.param.name); });

// However the host answers the focus request (or if it cannot), keyboard mode goes on.
class FocusRequestTest : public StartUpTest, public ::testing::WithParamInterface<HostAnswer> {};

TEST_P(FocusRequestTest, KeyboardModeCompletesSilently) {
  windowChannelAnswer = GetParam();
  start();

  std::vector<std::string> expected = kKeyboardModeCalls;
  if (GetParam() == HostAnswer::Absent) expected.erase(expected.begin());
  EXPECT_EQ(from(windowCalls({"show"}), expected.front()), expected);
  EXPECT_EQ(windowSize(), (platform::NSSize{490, 185}));
  EXPECT_EQ(panel->level(), platform::kNSFloatingWindowLevel);
  EXPECT_EQ(keys().size(), 24u);
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

INSTANTIATE_TEST_SUITE_P(HostAnswers, FocusRequestTest,
                         ::testing::Values(HostAnswer::Absent, HostAnswer::NotImplemented,
                                           HostAnswer::Error, HostAnswer::Null),
                         [](const auto& info) { return std::string(describe(info.param)); });

// A window-service step that fails ends its routine there and is reported as an
// unhandled asynchronous error.
struct FailingStepCase {
  const char* method;
  // The last call made: the one that failed.
  std::string lastCall;
  // Whether the root view started (a failure in keyboard mode leaves the waiting page).
  bool rootStarted;
};

class FailingStepTest : public StartUpTest,
                        public ::testing::WithParamInterface<FailingStepCase> {};

TEST_P(FailingStepTest, StopsThereAndIsReportedAsUnhandled) {
  failingWindowMethods = {GetParam().method};
  start();

  std::vector<std::string> calls = windowCalls({"show"});
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), GetParam().lastCall);
  EXPECT_EQ(root() != nullptr, GetParam().rootStarted);
  EXPECT_TRUE(keys().empty()) << "the keyboard is not shown";
  EXPECT_TRUE(texts().empty()) << "the home view keeps its waiting page";
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(logged(log.lines(), "Unhandled asynchronous error: ")) << log.lines().front();
  EXPECT_FALSE(logged(log.lines(), "Erreur: "));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    ::testing::Values(FailingStepCase{"ensureInitialized", "ensureInitialized", false},
                      FailingStepCase{"setTitle", R"(setTitle {"title": "Kelvanu"})", false},
                      FailingStepCase{"setMaximumSize", "setMaximumSize(490x185)", true},
                      FailingStepCase{"setAlwaysOnTop", "setAlwaysOnTop(true)", true}),
    [](const auto& info) { return std::string(info.param.method); });

TEST_F(StartUpTest, KeyboardModeRunsToTheEndWhenTheHomeViewLeavesTheTree) {
  onHostCall = [&](const engine::MethodCall& call) {
    if (call.method == protocol::window_channel::kSetFocalisable)
      engine::runApp(engine::Text("replaced"));
  };
  start();

  EXPECT_EQ(from(windowCalls({"show"}), "setFocalisable(false)"), kKeyboardModeCalls);
  EXPECT_EQ(texts(), std::vector<std::string>{"replaced"});
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace app::testing
