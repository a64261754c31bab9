// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/channels/host_method_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/channels/method_channel.h"
#include "engine/core/debug_log.h"
#include "engine/core/event_loop.h"
#include "tests/channels/outcome.h"
#include "tests/codec/hex.h"

namespace engine {
namespace {

using testing::hex;
using testing::start;
using testing::toHex;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kChannel = "morvel/fenetre";

class HostMethodChannelTest : public ::testing::Test {
 protected:
  // The channel object goes at once, as the host's own code does it.
  void serve(MethodCallHandler handler) {
    HostMethodChannel(kChannel, messenger).setMethodCallHandler(std::move(handler));
  }

  // The raw reply bytes to `message`.
  Bytes replyTo(Bytes message) {
    auto outcome = start(messenger.send(kChannel, std::move(message)));
    loop.runUntilIdle();
    EXPECT_TRUE(outcome->value) << outcome->errorText();
    return outcome->value.value_or(Bytes{0xee});
  }

  EventLoop loop{EventLoop::ClockKind::Virtual};
  DebugLogCapture log;
  BinaryMessenger messenger;
};

TEST_F(HostMethodChannelTest, HandlerGetsTheCallAndItsReplyReachesTheUi) {
  std::vector<MethodCall> calls;
  serve([&](const MethodCall& call, MethodResult& result) {
    calls.push_back(call);
    result.success(call.arguments.isBool() ? Value(!call.arguments.asBool()) : Value());
  });
  auto outcome = start(MethodChannel(kChannel, messenger).invokeMethod("setFocalisable", false));
  loop.runUntilIdle();
  ASSERT_TRUE(outcome->value) << outcome->errorText();
  EXPECT_EQ(*outcome->value, Value(true));
  EXPECT_EQ(calls, (std::vector<MethodCall>{{"setFocalisable", false}}));
}

TEST_F(HostMethodChannelTest, EachWayOfAnsweringGivesExactlyOneEnvelope) {
  struct Case {
    const char* name;
    std::function<void(MethodResult&)> answer;
    Bytes reply;
  };
  const std::vector<Case> cases = {
      {"success without value", [](MethodResult& r) { r.success(); }, hex("00 00")},
      {"success with value", [](MethodResult& r) { r.success(true); }, hex("00 01")},
      {"error", [](MethodResult& r) { r.error("bad", "oops"); },
       hex("01 07 03 62 61 64 07 04 6f 6f 70 73 00")},
      {"error with details", [](MethodResult& r) { r.error("bad", std::nullopt, 1); },
       hex("01 07 03 62 61 64 00 03 01 00 00 00")},
      {"not implemented", [](MethodResult& r) { r.notImplemented(); }, {}},
      {"no answer before returning", [](MethodResult&) {}, {}},
      {"throws before answering", [](MethodResult&) { throw std::runtime_error("boom"); },
       hex("01 07 05 65 72 72 6f 72 07 04 62 6f 6f 6d 00")},
      {"throws after answering",
       [](MethodResult& r) {
         r.success();
         throw std::runtime_error("late");
       },
       hex("00 00")},
      // Encoding fails before anything is sent, so the handler's failure is the reply.
      {"success with a string that is not UTF-8", [](MethodResult& r) { r.success("\xff"); },
       encodeErrorEnvelope("error", R"(cannot encode a string that is not valid UTF-8: "\xff")")},
      {"throws a text that is not UTF-8",
       [](MethodResult&) { throw std::runtime_error("bad \xff"); },
       encodeErrorEnvelope("error", R"("bad \xff")")},
  };
  for (const auto& [name, answer, reply] : cases) {
    serve([&](const MethodCall&, MethodResult& result) { answer(result); });
    EXPECT_EQ(toHex(replyTo(encodeMethodCall("m", Value()))), toHex(reply)) << name;
  }
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Error after the reply in the handler of channel "
                                                  "morvel/fenetre: late"});
}

TEST_F(HostMethodChannelTest, UndecodableCallGetsNotImplementedWithoutReachingTheHandler) {
  bool called = false;
  serve([&](const MethodCall&, MethodResult& result) {
    called = true;
    result.success();
  });
  for (const char* bytes : {"", "03 01 00 00 00 00", "07 01 61", "07 01 61 00 00", "07 01 ff 00"}) {
    EXPECT_EQ(replyTo(hex(bytes)), Bytes{}) << bytes;
  }
  EXPECT_FALSE(called);
}

TEST_F(HostMethodChannelTest, CallsAreHandledOneAtATimeInOrderOfArrival) {
  std::vector<std::string> events;
  serve([&](const MethodCall& call, MethodResult& result) {
    events.push_back("start " + call.method);
    events.push_back("end " + call.method);
    result.success(call.method);
  });
  MethodChannel channel(kChannel, messenger);
  std::vector<std::shared_ptr<testing::Outcome<Value>>> outcomes;
  for (const char* method : {"a", "b", "c"})
    outcomes.push_back(start(channel.invokeMethod(method)));
  loop.runUntilIdle();
  EXPECT_EQ(events,
            (std::vector<std::string>{"start a", "end a", "start b", "end b", "start c", "end c"}));
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    ASSERT_TRUE(outcomes[i]->value) << outcomes[i]->errorText();
    EXPECT_EQ(*outcomes[i]->value, Value(std::string(1, static_cast<char>('a' + i))));
  }
}

TEST_F(HostMethodChannelTest, EmptyHandlerRemovesTheChannel) {
  serve([](const MethodCall&, MethodResult& result) { result.success(); });
  ASSERT_TRUE(messenger.hasMessageHandler(kChannel));
  serve(nullptr);
  EXPECT_FALSE(messenger.hasMessageHandler(kChannel));
}

using HostMethodChannelDeathTest = HostMethodChannelTest;

TEST_F(HostMethodChannelDeathTest, SecondReplyStopsTheProcessNamingChannelAndMethod) {
  serve([](const MethodCall&, MethodResult& result) {
    result.success();
    result.notImplemented();
  });
  EXPECT_DEATH(replyTo(encodeMethodCall("setFocalisable", false)),
               "Reply sent twice on channel morvel/fenetre for method setFocalisable");
}

}  // namespace
}  // namespace engine
