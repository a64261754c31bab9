// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/main_panel_window.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/channels/host_method_channel.h"
#include "plugins/screen_info/screen_info_channel.h"
#include "plugins/window_service/window_service_channel.h"
#include "protocol/simulate_channel.h"
#include "protocol/window_channel.h"
#include "tests/host/host_test_support.h"

namespace host::testing {
namespace {

using namespace platform;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace window_channel = protocol::window_channel;

// "#P" in an expected call stands for the panel's window.
std::vector<std::string> withPanel(std::vector<std::string> calls, const std::string& panel) {
  // The search resumes where the last match began, so the panel's name must not itself contain
  // "#P". More than one marker in a call is handled: "activate(#P)" with a panel named W becomes
  // "activate(W)", and the loop goes on until find returns npos.
  for (auto& call : calls)
    for (auto at = call.find("#P"); at != std::string::npos; at = call.find("#P", at))
      call.replace(at, 2, panel);
  return calls;
}

// The constructor lets the table write a step as a plain brace pair such as {"setFocalisable", 1};
// the second item turns into an engine::Value, which is how booleans, text, numbers and a null
// argument share one column.
struct WindowCallStep {
  WindowCallStep(const char* method, engine::Value argument)
      : method(method), argument(std::move(argument)) {}

  // Not owned: the pointer must outlive the step, which the string literals used below do.
  const char* method;
  engine::Value argument;
};

// The rows fill this aggregate by position, so the order of the fields is part of the table.
// Neighbouring booleans would swap without a compile error, and a field added in the middle shifts
// every value after it.
struct WindowCallCase {
  const char* name;
  // Applied before the earlier steps and before the call record is cleared, so setting it does not
  // show up in the expected calls.
  NSApplicationActivationPolicy policyBefore;
  // Sent first; their calls are not part of the expectation.
  std::vector<WindowCallStep> before;
  WindowCallStep request;
  // The fixture lets go of the panel after the earlier steps and before the request, so the
  // handler finds its weak pointer expired.
  bool windowGone;
  std::string reply;
  // Compared with the static flag even when the window is gone; while the panel lives, both
  // canBecomeKeyWindow and canBecomeMainWindow must agree with it.
  bool focalisableAfter;
  // Checked only while the panel exists, so its value has no effect in the rows where windowGone
  // is true.
  bool nonactivatingBitAfter;
  // What the desktop was asked while the request was handled.
  std::vector<std::string> calls;
  // "panel" for our panel.
  std::string focusOwner;
  bool hostActive;
  // Not simply the opposite of what a true request does: a later false leaves the policy at
  // Regular, so a row with kTrue among its earlier steps ends at kRegular although it began at
  // kAccessory.
  NSApplicationActivationPolicy policyAfter;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the message
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const WindowCallCase& c) {
  return out << c.name;
}

// The panel as the interface file makes it and awakeFromNib leaves it (bit 0x80 set), on a
// desktop where the user types into an editor; its window channel is served on a messenger
// of its own.
class WindowChannelTest : public HostTest, public ::testing::WithParamInterface<WindowCallCase> {
 protected:
  // The editor is put up first, so that there is a focus owner to keep, or to hand the focus back
  // to, once the panel is shown.
  WindowChannelTest() {
    desk.standUpApplication("Editor");
    // Titled (0x1), closable (0x2) and the non-activating bit (0x80) make 0x83. A true request
    // clears the last one, leaving 0x3, and a false one sets it again; these are the two masks in
    // the table.
    panel->initWithContentRect(
        NSMakeRect(715, 464, 490, 185),
        NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskNonactivatingPanel,
        NSBackingStoreBuffered, false);
    (void)panel->orderFront(nullptr);
    // The handler must not share ownership. If it captured the shared_ptr, panel.reset() in the
    // test would leave the window alive and the rows with windowGone would no longer exercise a
    // missing window.
    std::weak_ptr<MainPanelWindow> weak = panel;
    // The channel object is a temporary, but the handler it registers stays with the messenger,
    // which is what the test's later calls go through.
    engine::HostMethodChannel(window_channel::kName, messenger)
        .setMethodCallHandler([weak](const engine::MethodCall& call, engine::MethodResult& result) {
          MainPanelWindow::handleWindowCall(weak, call, result);
        });
  }

  // Declared before the messenger, so it is destroyed after it; the desktop belongs to the base
  // class and outlives both.
  std::shared_ptr<MainPanelWindow> panel = std::make_shared<MainPanelWindow>();
  engine::BinaryMessenger messenger;
};

// The order matters: policy, earlier steps, the panel's name, the optional loss of the window, a
// cleared call record, and then the one request under test.
TEST_P(WindowChannelTest, RequestHasItsEffectsAndReply) {
  const WindowCallCase& c = GetParam();
  (void)NSApp().setActivationPolicy(c.policyBefore);
  // An earlier step that fails would leave the wrong starting state, so the test stops there
  // instead of checking the request against it.
  for (const auto& step : c.before)
    ASSERT_EQ(call(messenger, window_channel::kName, step.method, step.argument), "true");
  // Read while the panel still exists, because the reset on the next line may destroy it and the
  // expected calls still need the name.
  const std::string panelName = windowName(*panel);
  if (c.windowGone) panel.reset();
  // Cleared after the reset as well, so that calls made by the closing window are not counted as
  // effects of the request.
  desk.clearCalls();

  EXPECT_EQ(call(messenger, window_channel::kName, c.request.method, c.request.argument), c.reply);

  EXPECT_EQ(MainPanelWindow::focalisable, c.focalisableAfter);
  // The match is exact in content, order and number: an extra desktop call fails the row, and an
  // empty list means that the request touched nothing.
  EXPECT_THAT(desk.calls(), ElementsAreArray(withPanel(c.calls, panelName)));
  EXPECT_EQ(desk.focusOwner(), c.focusOwner == "panel" ? panelName : c.focusOwner);
  EXPECT_EQ(NSApp().isActive(), c.hostActive);
  EXPECT_EQ(NSApp().activationPolicy(), c.policyAfter);
  // With the window gone there is nothing left to ask; the checks above still cover the flag, the
  // focus, the application's state and its policy.
  if (panel) {
    EXPECT_EQ((panel->styleMask() & NSWindowStyleMaskNonactivatingPanel) != 0,
              c.nonactivatingBitAfter);
    EXPECT_EQ(panel->canBecomeKeyWindow(), c.focalisableAfter);
    EXPECT_EQ(panel->canBecomeMainWindow(), c.focalisableAfter);
    // Key status and desktop focus have to agree: the panel is the key window exactly in the rows
    // that name it as focus owner.
    EXPECT_EQ(panel->isKeyWindow(), c.focusOwner == "panel");
    // Holds for a false request too: giving up the focus must not hide the panel.
    EXPECT_TRUE(panel->isVisible());
  }
}

// Regular is the policy that appears as setActivationPolicy(0) in the expected calls.
constexpr auto kRegular = NSApplicationActivationPolicyRegular;
constexpr auto kAccessory = NSApplicationActivationPolicyAccessory;
const WindowCallStep kTrue{"setFocalisable", true};
const WindowCallStep kFalse{"setFocalisable", false};

// The rows fall into three groups. A true request clears bit 0x80, sets the policy, activates and
// orders the panel front with focus, repeating all of it when sent twice. A false one sets the
// bit, resigns the focus if the panel is key, and deactivates. A wrong method name or a
// non-boolean argument leaves the state of the earlier steps as it was and makes no call. With the
// window gone, the window calls drop out and activation names no window. The lambda makes the
// row's name the test's name, so names must be unique and contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowChannelTest,
    ::testing::Values(WindowCallCase{"TrueMakesThePanelKeyInAnActiveRegularApplication",
                                     kAccessory,
                                     {},
                                     kTrue,
                                     false,
                                     "true",
                                     true,
                                     false,
                                     {"#P setStyleMask(0x3)", "setActivationPolicy(0)",
                                      "activate(#P)", "#P orderFront(focus)"},
                                     "panel",
                                     true,
                                     kRegular},
                      WindowCallCase{"TrueTwiceRepeatsEveryStep",
                                     kAccessory,
                                     {kTrue},
                                     kTrue,
                                     false,
                                     "true",
                                     true,
                                     false,
                                     {"#P setStyleMask(0x3)", "setActivationPolicy(0)",
                                      "activate(#P)", "#P orderFront(focus)"},
                                     "panel",
                                     true,
                                     kRegular},
                      WindowCallCase{"FalseWhileNotFocusableKeepsTheBitResignsAndDeactivates",
                                     kAccessory,
                                     {},
                                     kFalse,
                                     false,
                                     "true",
                                     false,
                                     true,
                                     // The panel is not key, so resigning has nothing to hand back.
                                     {"#P setStyleMask(0x83)", "deactivate()"},
                                     "Editor",
                                     false,
                                     kAccessory},
                      WindowCallCase{"FalseAfterTrueGivesTheFocusBackAndKeepsThePolicy",
                                     kAccessory,
                                     {kTrue},
                                     kFalse,
                                     false,
                                     "true",
                                     false,
                                     true,
                                     {"#P setStyleMask(0x83)", "#P resignFocus()", "deactivate()"},
                                     "Editor",
                                     false,
                                     kRegular},
                      WindowCallCase{"OtherLetterCaseIsNotImplemented",
                                     kAccessory,
                                     {},
                                     {"setfocalisable", true},
                                     false,
                                     "not implemented",
                                     false,
                                     true,
                                     {},
                                     "Editor",
                                     false,
                                     kAccessory},
                      WindowCallCase{"TextArgumentIsNotImplemented",
                                     kAccessory,
                                     {kTrue},
                                     {"setFocalisable", "false"},
                                     false,
                                     "not implemented",
                                     true,
                                     false,
                                     {},
                                     "panel",
                                     true,
                                     kRegular},
                      WindowCallCase{"TextTrueIsNotImplemented",
                                     kAccessory,
                                     {},
                                     {"setFocalisable", "true"},
                                     false,
                                     "not implemented",
                                     false,
                                     true,
                                     {},
                                     "Editor",
                                     false,
                                     kAccessory},
                      WindowCallCase{"NumberArgumentIsNotImplemented",
                                     kAccessory,
                                     {},
                                     {"setFocalisable", 1},
                                     false,
                                     "not implemented",
                                     false,
                                     true,
                                     {},
                                     "Editor",
                                     false,
                                     kAccessory},
                      WindowCallCase{"MissingArgumentIsNotImplemented",
                                     kAccessory,
                                     {},
                                     {"setFocalisable", nullptr},
                                     false,
                                     "not implemented",
                                     false,
                                     true,
                                     {},
                                     "Editor",
                                     false,
                                     kAccessory},
                      WindowCallCase{"TrueAfterTheWindowWentStillActivates",
                                     kAccessory,
                                     {},
                                     kTrue,
                                     true,
                                     "true",
                                     true,
                                     false,
                                     {"setActivationPolicy(0)", "activate()"},
                                     "Editor",
                                     true,
                                     kRegular},
                      WindowCallCase{"FalseAfterTheWindowWentStillDeactivates",
                                     kAccessory,
                                     {kTrue},
                                     kFalse,
                                     true,
                                     "true",
                                     false,
                                     true,
                                     {"deactivate()"},
                                     "Editor",
                                     false,
                                     kRegular}),
    [](const auto& info) { return std::string(info.param.name); });

// The panel launched from the program's interface file, with an engine that runs no UI.
class LaunchedPanelTest : public HostTest {
 protected:
  // The desktop has to be prepared before the launch. Being untrusted makes the delegate ask for
  // trust, and that showTrustPrompt call marks the end of the launch in the record. ASSERT macros
  // cannot be used in a constructor, so the tests check the panel for null themselves.
  LaunchedPanelTest() {
    desk.standUpApplication("Editor");
    desk.setTrusted(false);
    makeBundle(programInterfaceFile());
    EXPECT_EQ(launch(), 0);
    panel = launchedWindow();
  }

  // How many calls the desktop had recorded when the engine loaded the UI library.
  static std::size_t callsRecordedWhenTheUILoaded() {
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so the engine
    // must have loaded it. Loading it here instead would hide a missing start. A successful call
    // adds a reference, which dlclose below gives back.
    void* library = ::dlopen((NSBundle::mainBundle().pathForResource("libApp.so")).c_str(),
                             RTLD_NOW | RTLD_NOLOAD);
    // ASSERT needs a function returning void, so this records the failure and the next line leaves
    // by hand. The 0 returned there would satisfy the caller's comparison, but the test has
    // already failed.
    EXPECT_NE(library, nullptr) << "the UI library was not loaded";
    if (!library) return 0;
    auto recorded =
        reinterpret_cast<std::size_t (*)()>(::dlsym(library, "kelvanuCallsRecordedAtLoad"));
    // Called before dlclose, while this function's own reference still keeps the library's code
    // mapped.
    std::size_t count = recorded ? recorded() : 0;
    ::dlclose(library);
    return count;
  }

  std::shared_ptr<MainPanelWindow> panel;
};

// The proof rests on positions in the desktop's call record, which therefore must not be cleared
// between the launch and this test.
TEST_F(LaunchedPanelTest, AwakeFromNibStartsTheEngineThenSetsThePanelUpInOrder) {
  ASSERT_NE(panel, nullptr);
  const std::string name = windowName(*panel);
  const auto& calls = desk.calls();
  // Only the start of the call is compared, since the text after the style is not part of the
  // expectation. The style 0xf is the interface file's mask, before the panel adds its own bit.
  auto created = std::find_if(calls.begin(), calls.end(), [&](const std::string& call) {
    return call.starts_with(name + " create(0,0 460x560 style=0xf ");
  });
  ASSERT_NE(created, calls.end()) << ::testing::PrintToString(calls);
  // The interface file's title comes between; the panel's own set-up starts with its frame.
  auto setUp = std::find(created, calls.end(), name + " setFrame(0,0 460x560)");
  ASSERT_NE(setUp, calls.end()) << ::testing::PrintToString(calls);

  // The engine (and with it the UI library) starts before the panel is touched.
  EXPECT_LE(callsRecordedWhenTheUILoaded(), static_cast<std::size_t>(setUp - calls.begin()));
  // Copied through to the end of the record, so the list below also rules out any further desktop
  // call after the set-up.
  std::vector<std::string> panelSetUp(setUp, calls.end());
  // The mask goes from 0x0f to 0x8f: the panel adds bit 0x80 and keeps the bits from the interface
  // file.
  EXPECT_THAT(panelSetUp,
              ElementsAre(name + " setFrame(0,0 460x560)", name + " setLevel(3)",
                          name + " setFloatingPanel(true)", name + " setHidesOnDeactivate(false)",
                          name + " setCollectionBehavior(257)", name + " setStyleMask(0x8f)",
                          // The delegate's launch, after the whole of awakeFromNib.
                          "showTrustPrompt()"));

  EXPECT_EQ(panel->frame(), NSMakeRect(0, 0, 460, 560));
  EXPECT_EQ(panel->level(), 3);
  EXPECT_EQ(panel->collectionBehavior(), 257u);
  EXPECT_EQ(panel->styleMask(), 0x8fu);
  EXPECT_TRUE(panel->isFloatingPanel());
  EXPECT_FALSE(panel->hidesOnDeactivate());
  // Before any setFocalisable request the panel already refuses the focus.
  EXPECT_FALSE(panel->canBecomeKeyWindow());
  EXPECT_FALSE(panel->canBecomeMainWindow());

  // The engine is the panel's content, with the window channel and both plug-ins on its
  // messenger.
  engine::BinaryMessenger* messenger = messengerOf(*panel);
  ASSERT_NE(messenger, nullptr);
  EXPECT_TRUE(messenger->hasMessageHandler(window_channel::kName));
  EXPECT_TRUE(messenger->hasMessageHandler(plugins::screen_info_channel::kName));
  EXPECT_TRUE(messenger->hasMessageHandler(plugins::window_service_channel::kName));
  EXPECT_TRUE(messenger->hasMessageHandler(protocol::simulate_channel::kName));
}

// Goes through the messenger the engine made, not one of the test's own, so it shows that the
// handler installed at launch is bound to this very panel. The mask moves from 0x8f to 0x0f and
// back: bit 0x80 changes and the other four stay.
TEST_F(LaunchedPanelTest, WindowChannelOnTheEnginesMessengerDrivesThisPanel) {
  ASSERT_NE(panel, nullptr);
  engine::BinaryMessenger* messenger = messengerOf(*panel);
  ASSERT_NE(messenger, nullptr);
  (void)panel->orderFront(nullptr);

  EXPECT_EQ(call(*messenger, window_channel::kName, "setFocalisable", true), "true");
  EXPECT_EQ(desk.focusOwner(), windowName(*panel));
  EXPECT_EQ(panel->styleMask(), 0x0fu);

  EXPECT_EQ(call(*messenger, window_channel::kName, "setFocalisable", false), "true");
  EXPECT_EQ(desk.focusOwner(), "Editor");
  EXPECT_EQ(panel->styleMask(), 0x8fu);
}

TEST_F(LaunchedPanelTest, ClickBeforeAnyRequestLeavesTheEditorFocused) {
  ASSERT_NE(panel, nullptr);
  (void)panel->orderFront(nullptr);
  desk.click(*panel, {100, 100});
  // Lets work queued by the click run first; otherwise a late activation could slip past the
  // checks below.
  loop.runUntilIdle();

  EXPECT_EQ(desk.focusOwner(), "Editor");
  EXPECT_FALSE(panel->isKeyWindow());
  EXPECT_FALSE(NSApp().isActive());
  EXPECT_FALSE(desk.isActivated());
  EXPECT_EQ(NSApp().keyWindow(), nullptr);
}

}  // namespace
}  // namespace host::testing
