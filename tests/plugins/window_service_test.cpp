// SPDX-License-Identifier: GPL-3.0-or-later
// The window service end to end: the UI side over its channel to the host side, acting on
// a headless window.
#include "plugins/window_service/window_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/channels/method_channel.h"
#include "engine/core/debug_log.h"
#include "engine/core/event_loop.h"
#include "engine/embedding/plugin_registrar.h"
#include "platform/headless/headless_backend.h"
#include "platform/view_controller.h"
#include "platform/window.h"
#include "plugins/screen_info/screen_info_channel.h"
#include "plugins/screen_info/screen_info_plugin.h"
#include "plugins/window_service/window_service_channel.h"
#include "plugins/window_service/window_service_plugin.h"

namespace plugins {
namespace {

using namespace std::chrono_literals;
using platform::NSMakeRect;
using ::testing::ElementsAre;

// Both sides of the channel live in one process and share `messenger`. A call on windowManager()
// is sent through it, the plugin acts on the headless window, and the backend records each
// operation as text for the tests to compare.
class WindowServiceTest : public ::testing::Test {
 protected:
  // The messenger is installed as the default first, so the UI side and the registrars use the
  // same one. The window gets its content view before the plugins register, because the window
  // service finds its window through that view.
  WindowServiceTest() {
    engine::setDefaultBinaryMessenger(&messenger);
    window->initWithContentRect(NSMakeRect(100, 100, 300, 200), platform::NSWindowStyleMaskTitled,
                                platform::NSBackingStoreBuffered, false);
    window->setContentViewController(view);
    ScreenInfoPluginRegisterWithRegistrar(screenInfo);
    WindowServicePluginRegisterWithRegistrar(windowService);
    // Drops what the set-up itself recorded, so the tests see only the calls they cause.
    backend.clearCalls();
  }
  // The default messenger is global state pointing at a member, so it has to be cleared before
  // that member is destroyed.
  ~WindowServiceTest() override { engine::setDefaultBinaryMessenger(nullptr); }

  // Runs `task` to its end on the loop and rethrows its error.
  template <typename T>
  T run(engine::Task<T> task) {
    // Time is virtual, so the loop runs all ready work without waiting. A task still unfinished
    // once the loop is idle fails the expectation below. result() is then what hands back the
    // value or throws.
    loop.runUntilIdle();
    EXPECT_TRUE(task.done());
    return std::move(task).result();
  }

  std::vector<std::string> windowCalls() { return backend.callsOf(*window); }

  // Members are built in this order and destroyed in reverse. The loop and the backend exist
  // before the window that uses them, and the registrars go before the messenger and view they
  // refer to.
  engine::EventLoop loop{engine::EventLoop::ClockKind::Virtual};
  platform::headless::HeadlessBackend& backend = platform::headless::HeadlessBackend::install();
  engine::BinaryMessenger messenger;
  std::shared_ptr<platform::NSPanel> window = std::make_shared<platform::NSPanel>();
  std::shared_ptr<platform::NSViewController> view = std::make_shared<platform::NSViewController>();
  engine::PluginRegistrar screenInfo{screen_info_channel::kPluginKey, messenger, *view};
  engine::PluginRegistrar windowService{window_service_channel::kPluginKey, messenger, *view};
};

engine::Task<> showStep() { co_await windowManager().show(); }

// The size differs from the fixture's 300x200 and centring is on, so start-up has to make two
// separate frame changes.
WindowOptions startUpOptions() {
  return {.size = engine::Size{460, 560},
          .center = true,
          .backgroundColor = engine::Color(0x00000000),
          .skipTaskbar = false,
          .titleBarStyle = TitleBarStyle::Hidden,
          .windowButtonVisibility = true,
          .title = "Kelvanu"};
}

// The index of the first call that starts with `prefix` (calls.size() when none does).
std::size_t firstCall(const std::vector<std::string>& calls, std::string_view prefix) {
  return std::find_if(calls.begin(), calls.end(),
                      [&](const std::string& call) { return call.starts_with(prefix); }) -
         calls.begin();
}

TEST_F(WindowServiceTest, StartUpOptionsAreAppliedInOrderAndTheShowStepComesLast) {
  run(windowManager().waitUntilReadyToShow(startUpOptions(), showStep));

  auto calls = windowCalls();
  std::vector<std::size_t> order;
  // The first frame keeps the old corner 100,100 and only changes the size. The second centres it
  // in the visible area of 1920x1048 at 0,32: x = (1920 - 460) / 2 = 730 and y = 32 + (1048 - 560)
  // / 2 = 276.
  for (const char* step : {"setTitleBarAppearance(", "setFrame(100,100 460x560)",
                           "setFrame(730,276 460x560)", "setBackgroundColor(0x0 opaque=false)",
                           "setSkipTaskbar(false)", "setTitle(\"Kelvanu\")", "orderFront()"}) {
    order.push_back(firstCall(calls, step));
    // A step that was never recorded has the index calls.size(). At the end of the list that would
    // still count as sorted, so presence is checked apart from the order.
    EXPECT_LT(order.back(), calls.size()) << step;
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls.back(), "orderFront()");
  // The hidden style keeps the title bar but makes it transparent and hides its text; the buttons
  // stay because the options ask for them.
  EXPECT_TRUE(window->titlebarAppearsTransparent());
  EXPECT_EQ(window->titleVisibility(), platform::NSWindowTitleHidden);
  EXPECT_FALSE(window->standardWindowButtonsHidden());
  EXPECT_TRUE(window->isVisible());
  // orderFront() shows the window without giving it the keyboard focus.
  EXPECT_FALSE(window->isKeyWindow());
}

TEST_F(WindowServiceTest, AWindowInFullScreenMaximisedAndMinimisedIsBroughtBackBeforeItIsSized) {
  (void)window->toggleFullScreen(nullptr);
  (void)window->zoom(nullptr);
  (void)window->miniaturize(nullptr);
  // Entering the three states was recorded too; without this the searches could match those calls.
  backend.clearCalls();

  run(windowManager().waitUntilReadyToShow({.size = engine::Size{460, 560}}, nullptr));

  auto calls = windowCalls();
  // A missing step has the index calls.size(), which is not less than any other index, so the next
  // comparison fails. A missing setFrame is caught by the size check at the end.
  EXPECT_LT(firstCall(calls, "setFullScreen(false)"), firstCall(calls, "setZoomed(false)"));
  EXPECT_LT(firstCall(calls, "setZoomed(false)"), firstCall(calls, "setMiniaturized(false)"));
  EXPECT_LT(firstCall(calls, "setMiniaturized(false)"), firstCall(calls, "setFrame("));
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_FALSE(window->isZoomed());
  EXPECT_FALSE(window->isMiniaturized());
  EXPECT_EQ(window->frame().size, (platform::NSSize{460, 560}));
}

TEST_F(WindowServiceTest, CentringUsesTheVisibleAreaOfTheDisplayThatHoldsTheWindow) {
  // The visible areas differ in origin and height, so centring on the wrong screen or on the full
  // frame would give another position.
  backend.setScreens({{.frame = NSMakeRect(0, 0, 1920, 1080),
                       .visibleFrame = NSMakeRect(0, 32, 1920, 1048)},
                      {.frame = NSMakeRect(1920, 0, 1280, 1024),
                       .visibleFrame = NSMakeRect(1920, 0, 1280, 984)}});
  (void)window->setFrame(NSMakeRect(2500, 600, 490, 185), false);

  run(windowManager().setAlignment(WindowAlignment::Center));

  // The window stands on the second screen. Its x is 1920 + (1280 - 490) / 2 = 1920 + 395, and its
  // y is (984 - 185) / 2 = 399.5, rounded to 400.
  EXPECT_EQ(window->frame(), NSMakeRect(1920 + 395, 400, 490, 185));
}

TEST_F(WindowServiceTest, AWindowThatGrowsPastItsScreenIsMovedBackIntoTheVisibleArea) {
  struct Case {
    platform::NSRect before;
    engine::Size size;
    platform::NSRect after;
  };
  // In the second case the new edges would be 1600 + 520 = 2120 and 700 + 640 = 1340. The visible
  // area ends at 1920 and 1080, so the corner moves to 1920 - 520 = 1400 and 1080 - 640 = 440. In
  // the third, 2000 is more than the visible height of 1048, so y stops at the top edge, 32.
  for (const Case& c : {
           // Keeps its top-left corner when the new size fits.
           Case{NSMakeRect(715, 100, 490, 185), {520, 640}, NSMakeRect(715, 100, 520, 640)},
           // Grows past the bottom and the right edge: moved up and left, just enough.
           Case{NSMakeRect(1600, 700, 490, 185), {520, 640}, NSMakeRect(1400, 440, 520, 640)},
           // Larger than the visible area: its top-left corner stays inside it.
           Case{NSMakeRect(100, 100, 490, 185), {600, 2000}, NSMakeRect(100, 32, 600, 2000)},
       }) {
    (void)window->setFrame(c.before, false);
    run(windowManager().setSize(c.size));
    EXPECT_EQ(window->frame(), c.after);
  }
}

TEST_F(WindowServiceTest, SizeLimitsResizableAlwaysOnTopDraggingAndClose) {
  run(windowManager().setResizable(true));
  EXPECT_TRUE(window->styleMask() & platform::NSWindowStyleMaskResizable);
  // Equal minimum and maximum sizes leave one possible size, so the request for 800x600 ends at
  // 490x185.
  run(windowManager().setMinimumSize({490, 185}));
  run(windowManager().setMaximumSize({490, 185}));
  run(windowManager().setSize({800, 600}));
  EXPECT_EQ(window->frame().size, (platform::NSSize{490, 185}));
  run(windowManager().setResizable(false));
  EXPECT_FALSE(window->styleMask() & platform::NSWindowStyleMaskResizable);

  run(windowManager().setAlwaysOnTop(true));
  EXPECT_EQ(window->level(), platform::kNSFloatingWindowLevel);
  run(windowManager().setAlwaysOnTop(false));
  EXPECT_EQ(window->level(), platform::kNSNormalWindowLevel);

  // The drag starts while the button is held, as it does when a user drags the window.
  backend.press(*window, {10, 10});
  run(windowManager().startDragging());
  EXPECT_EQ(backend.windowOf(*window).dragsBegun(), 1);
  backend.release(*window, {10, 10});

  run(windowManager().close());
  EXPECT_TRUE(window->isClosed());
}

TEST_F(WindowServiceTest, RefusalsBadArgumentsAndUnknownMethodsAreErrorRepliesNotCrashes) {
  backend.failOperation("setFrame", "no room");
  // The inner catch checks the code and message and throws again for EXPECT_THROW to see. That way
  // both a wrong error and no error at all fail the test.
  EXPECT_THROW(
      {
        try {
          run(windowManager().setSize({10, 10}));
        } catch (const engine::PlatformException& e) {
          EXPECT_EQ(e.code(), window_service_channel::kWindowError);
          EXPECT_EQ(e.message(), "no room");
          throw;
        }
      },
      engine::PlatformException);
  // The injected failure would otherwise stay in force for the calls below.
  backend.clearFailures();

  // A raw channel can send arguments that the typed methods of windowManager() cannot express.
  engine::MethodChannel channel(window_service_channel::kName, messenger);
  struct Case {
    const char* method;
    engine::Value arguments;
  };
  // These cover a value of the wrong type, arguments that are not a map, no arguments, a colour of
  // 2^40 that does not fit 32 bits, and an unknown style name.
  for (const Case& bad : {Case{window_service_channel::kSetSize, engine::Value::map({{"width", "wide"}})},
                          Case{window_service_channel::kSetSize, engine::Value(3)},
                          Case{window_service_channel::kSetResizable, engine::Value()},
                          Case{window_service_channel::kSetBackgroundColor,
                               engine::Value::map({{"color", std::int64_t{1} << 40}})},
                          Case{window_service_channel::kSetTitleBarStyle,
                               engine::Value::map({{"titleBarStyle", "sideways"},
                                                   {"windowButtonVisibility", true}})}}) {
    SCOPED_TRACE(bad.method);
    EXPECT_THROW(run(channel.invokeMethod(bad.method, bad.arguments)), engine::PlatformException);
  }
  // A method nobody handles is a different error from a handled method that refuses its arguments.
  EXPECT_THROW(run(channel.invokeMethod("fly")), engine::MissingPluginException);
}

TEST_F(WindowServiceTest, OutOfAWindowEveryOperationFailsWithNoWindow) {
  // The window object still exists, but the plugin's view no longer belongs to it, so the service
  // has no window to act on.
  window->setContentViewController(nullptr);
  try {
    run(windowManager().show());
    FAIL() << "show succeeded without a window";
  } catch (const engine::PlatformException& e) {
    EXPECT_EQ(e.code(), window_service_channel::kNoWindow);
  }
}

}  // namespace
}  // namespace plugins
