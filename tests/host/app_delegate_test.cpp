// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/app_delegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/channels/host_method_channel.h"
#include "platform/core_foundation.h"
#include "platform/keyboard_events.h"
#include "protocol/simulate_channel.h"
#include "protocol/window_channel.h"
#include "tests/host/host_test_support.h"

namespace host::testing {
namespace {

using namespace platform;
using ::testing::ElementsAreArray;
namespace simulate = protocol::simulate_channel;

// What the desktop is asked for one keystroke that carries `units`.
std::vector<std::string> keystrokeCalls(const std::u16string& units) {
  std::string text = headless::describeUnits(units);
  return {"createKeyEvent(down)", "createKeyEvent(up)",
          "postKeyEvent(down key=0 tap=1 units=[" + text + "])",
          "postKeyEvent(up key=0 tap=1 units=[" + text + "])"};
}

// The delegate's simulate channel, served on a messenger of its own.
class SimulateChannelTest : public HostTest {
 protected:
  SimulateChannelTest() {
    std::weak_ptr<AppDelegate> weak = delegate;
    engine::HostMethodChannel(simulate::kName, messenger)
        .setMethodCallHandler([weak](const engine::MethodCall& call, engine::MethodResult& result) {
          AppDelegate::handleSimulateCall(weak, call, result);
        });
  }

  std::string simulateCall(const std::string& method, engine::Value arguments) {
    return call(messenger, simulate::kName, method, std::move(arguments));
  }

  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  engine::BinaryMessenger messenger;
};

struct SimulateCase {
  const char* name;
  const char* method;
  engine::Value arguments;
  bool trusted;
  bool delegateGone;
  std::string reply;
  // The text of the one keystroke posted; none when nothing is posted.
  std::optional<std::u16string> typed;
  int promptsShown;
};

std::ostream& operator<<(std::ostream& out, const SimulateCase& c) {
  return out << c.name;
}

class SimulateCaseTest : public SimulateChannelTest,
                         public ::testing::WithParamInterface<SimulateCase> {};

TEST_P(SimulateCaseTest, CallHasItsEffectAndReply) {
  const SimulateCase& c = GetParam();
  desk.setTrusted(c.trusted);
  if (c.delegateGone) delegate.reset();
  const std::size_t liveBefore = CFLiveObjectCount();

  EXPECT_EQ(simulateCall(c.method, c.arguments), c.reply);

  std::vector<std::string> expectedCalls =
      c.typed ? keystrokeCalls(*c.typed) : std::vector<std::string>{};
  for (int i = 0; i < c.promptsShown; ++i) expectedCalls.push_back("showTrustPrompt()");
  EXPECT_THAT(desk.calls(), ElementsAreArray(expectedCalls));
  EXPECT_EQ(desk.trustPromptsShown(), c.promptsShown);
  EXPECT_EQ(CFLiveObjectCount(), liveBefore) << "a keystroke's source or events outlived it";

  const auto& events = desk.postedKeyEvents();
  if (!c.typed) {
    EXPECT_TRUE(events.empty());
    return;
  }
  ASSERT_EQ(events.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "key down" : "key up");
    EXPECT_EQ(events[i].keyDown, i == 0);
    EXPECT_EQ(events[i].virtualKey, 0);
    EXPECT_EQ(events[i].tapLocation, static_cast<int>(kCGSessionEventTap));
    EXPECT_EQ(events[i].sourceState, kCGEventSourceStateCombinedSessionState);
    EXPECT_EQ(headless::describeUnits(events[i].units), headless::describeUnits(*c.typed));
  }
}

using engine::Value;

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulateCaseTest,
    ::testing::Values(
        SimulateCase{"PasteTypesTheCharacter", "paste",
                     Value::map({{"isMac", true}, {"char", "ŋ"}}), true, false, "null", u"\u014B",
                     0},
        SimulateCase{"PasteIgnoresIsMac", "paste", Value::map({{"isMac", false}, {"char", "Ɓ"}}),
                     true, false, "null", u"\u0181", 0},
        SimulateCase{"PasteNeedsNoIsMac", "paste", Value::map({{"char", "é"}}), true, false, "null",
                     u"\u00E9", 0},
        SimulateCase{"PasteTypesSeveralCharactersInOneKeystroke", "paste",
                     Value::map({{"isMac", true}, {"char", "Ŋŋa"}}), true, false, "null",
                     u"\u014A\u014B"
                     u"a",
                     0},
        SimulateCase{"PasteTypesACharacterBeyondTheBasicPlaneAsTwoUnits", "paste",
                     Value::map({{"isMac", true}, {"char", "\U0001F600"}}), true, false, "null",
                     u"\xD83D\xDE00", 0},
        SimulateCase{"PasteOfEmptyTextPostsAnEmptyKeystroke", "paste",
                     Value::map({{"isMac", true}, {"char", ""}}), true, false, "null", u"", 0},
        SimulateCase{"PasteTypesEvenWithoutTheTrust", "paste",
                     Value::map({{"isMac", true}, {"char", "ŋ"}}), false, false, "null", u"\u014B",
                     0},
        SimulateCase{"PasteWithoutCharIsNotImplemented", "paste", Value::map({{"isMac", true}}),
                     true, false, "not implemented", std::nullopt, 0},
        SimulateCase{"PasteWithANumberForCharIsNotImplemented", "paste",
                     Value::map({{"isMac", true}, {"char", 331}}), true, false, "not implemented",
                     std::nullopt, 0},
        SimulateCase{"PasteWithAListIsNotImplemented", "paste", Value::list({true, "ŋ"}), true,
                     false, "not implemented", std::nullopt, 0},
        SimulateCase{"PasteWithABareTextIsNotImplemented", "paste", "ŋ", true, false,
                     "not implemented", std::nullopt, 0},
        SimulateCase{"PasteWithAKeyThatIsNotTextIsNotImplemented", "paste",
                     Value::map({{1, true}, {"char", "ŋ"}}), true, false, "not implemented",
                     std::nullopt, 0},
        SimulateCase{"PasteWithoutArgumentsIsNotImplemented", "paste", nullptr, true, false,
                     "not implemented", std::nullopt, 0},
        SimulateCase{"PasteInOtherLetterCaseIsNotImplemented", "Paste",
                     Value::map({{"isMac", true}, {"char", "ŋ"}}), true, false, "not implemented",
                     std::nullopt, 0},
        SimulateCase{"UnknownMethodIsNotImplemented", "type", Value::map({{"char", "ŋ"}}), true,
                     false, "not implemented", std::nullopt, 0},
        SimulateCase{"PasteAfterTheDelegateWentTypesNothingAndRepliesNull", "paste",
                     Value::map({{"isMac", true}, {"char", "ŋ"}}), true, true, "null", std::nullopt,
                     0},
        SimulateCase{"TrustIsReportedAndArgumentsIgnored", "accessibiliteAutorisee",
                     Value::map({{"char", "ŋ"}}), true, false, "true", std::nullopt, 0},
        SimulateCase{"MissingTrustIsReportedWithoutAPrompt", "accessibiliteAutorisee", nullptr,
                     false, false, "false", std::nullopt, 0},
        SimulateCase{"TrustIsReportedAfterTheDelegateWent", "accessibiliteAutorisee", nullptr, true,
                     true, "true", std::nullopt, 0},
        SimulateCase{"AskingWhenTrustedRepliesTrueWithoutAPrompt", "demanderAccessibilite", nullptr,
                     true, false, "true", std::nullopt, 0},
        SimulateCase{"AskingWhenNotTrustedShowsThePromptAndRepliesFalse", "demanderAccessibilite",
                     nullptr, false, false, "false", std::nullopt, 1},
        SimulateCase{"AskingAfterTheDelegateWentRepliesFalseWithoutAPrompt",
                     "demanderAccessibilite", nullptr, false, true, "false", std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeyEventFailureCase {
  const char* name;
  std::optional<KeyDirection> failing;
  std::vector<std::string> calls;
};

std::ostream& operator<<(std::ostream& out, const KeyEventFailureCase& c) {
  return out << c.name;
}

class KeyEventFailureTest : public SimulateChannelTest,
                            public ::testing::WithParamInterface<KeyEventFailureCase> {};

TEST_P(KeyEventFailureTest, NothingIsPostedAndEverythingMadeIsReleased) {
  const KeyEventFailureCase& c = GetParam();
  if (c.failing) desk.failKeyEventCreation(*c.failing);
  const std::size_t liveBefore = CFLiveObjectCount();

  EXPECT_EQ(simulateCall("paste", Value::map({{"isMac", true}, {"char", "ŋ"}})), "null");

  EXPECT_THAT(desk.calls(), ElementsAreArray(c.calls));
  EXPECT_TRUE(desk.postedKeyEvents().empty());
  EXPECT_EQ(CFLiveObjectCount(), liveBefore);

  // The next keystroke is whole again once events can be made.
  if (c.failing) desk.failKeyEventCreation(*c.failing, false);
  desk.clearCalls();
  EXPECT_EQ(simulateCall("paste", Value::map({{"isMac", true}, {"char", "ŋ"}})), "null");
  EXPECT_THAT(desk.calls(), ElementsAreArray(keystrokeCalls(u"\u014B")));
  EXPECT_EQ(CFLiveObjectCount(), liveBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyEventFailureTest,
                         ::testing::Values(KeyEventFailureCase{"KeyDownCannotBeMade",
                                                               KeyDirection::Down,
                                                               {"createKeyEvent(down) -> failed"}},
                                           KeyEventFailureCase{"KeyUpCannotBeMade",
                                                               KeyDirection::Up,
                                                               {"createKeyEvent(down)",
                                                                "createKeyEvent(up) -> failed"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Launch: the simulate channel and the trust request exist only when the delegate's main
// window holds the engine.
struct LaunchCase {
  const char* name;
  const char* interfaceFile;
  bool simulateChannel;
  int promptsShown;
};

std::ostream& operator<<(std::ostream& out, const LaunchCase& c) {
  return out << c.name;
}

class LaunchTest : public HostTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchTest, SimulateChannelAndTrustRequestNeedTheEngineInTheMainWindow) {
  const LaunchCase& c = GetParam();
  desk.setTrusted(false);
  makeBundle(c.interfaceFile ? c.interfaceFile : programInterfaceFile());

  EXPECT_EQ(launch(), 0);

  int withSimulate = 0;
  for (auto* window : NSApp().windows())
    if (auto* messenger = messengerOf(*window))
      withSimulate += messenger->hasMessageHandler(simulate::kName);
  EXPECT_EQ(withSimulate, c.simulateChannel ? 1 : 0);
  EXPECT_EQ(desk.trustPromptsShown(), c.promptsShown);
  EXPECT_FALSE(NSApp().isTerminated());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchTest,
    ::testing::Values(LaunchCase{"ProgramInterfaceFile", nullptr, true, 1},
                      LaunchCase{"PlainPanel", R"(object id=delegate class=AppDelegate
window id=panel class=NSPanel frame=0,0,460,560 style=15 title=Kelvanu
delegate id=delegate
outlet source=delegate name=mainWindow target=panel
)",
                                 false, 0},
                      LaunchCase{"NoOutlet", R"(object id=delegate class=AppDelegate
window id=panel class=MainPanelWindow frame=0,0,460,560 style=15 title=Kelvanu
delegate id=delegate
)",
                                 false, 0},
                      LaunchCase{"OutletToAnotherWindow", R"(object id=delegate class=AppDelegate
window id=panel class=MainPanelWindow frame=0,0,460,560 style=15 title=Kelvanu
window id=other class=NSPanel frame=0,0,100,100 style=15 title=Other
delegate id=delegate
outlet source=delegate name=mainWindow target=other
)",
                                 false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, ClosingThePanelEndsTheProgram) {
  makeBundle(programInterfaceFile());
  // Runs once the launch is done, on the application's loop.
  loop.post([this] {
    ASSERT_EQ(NSApp().windows().size(), 1u);
    desk.closeByUser(*NSApp().windows().front());
  });

  EXPECT_EQ(launch(), 0);

  EXPECT_TRUE(NSApp().isTerminated());
  EXPECT_TRUE(NSApp().windows().empty());
  EXPECT_TRUE(NSApp().topLevelObjects().empty()) << "the loaded objects outlived the program";
}

}  // namespace
}  // namespace host::testing
