// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/channels/method_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/codec/method_codec.h"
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

constexpr const char* kChannel = "tiko.keyboard/simulate";

// The host side is a raw handler here, so each test says exactly which bytes come back.
class MethodChannelTest : public ::testing::Test {
 protected:
  void replyWith(Bytes reply) {
    messenger.setMessageHandler(kChannel, [this, reply](std::span<const std::uint8_t> message,
                                                        BinaryMessenger::Reply send) {
      received.emplace_back(message.begin(), message.end());
      send(reply);
    });
  }

  std::shared_ptr<testing::Outcome<Value>> invokePaste() {
    return start(MethodChannel(kChannel, messenger)
                     .invokeMethod("paste", Value::map({{"isMac", true}, {"char", "ŋ"}})));
  }

  EventLoop loop{EventLoop::ClockKind::Virtual};
  DebugLogCapture log;
  BinaryMessenger messenger;
  std::vector<Bytes> received;
};

TEST_F(MethodChannelTest, SendsTheEncodedCallAndGivesTheSuccessValue) {
  replyWith(encodeSuccessEnvelope(Value::list({1, "ok"})));
  // The channel object is a temporary, gone long before the reply.
  auto outcome = invokePaste();
  loop.runUntilIdle();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(toHex(received[0]), toHex(hex("07 05 70 61 73 74 65 0d 02 07 05 69 73 4d 61 63 01 "
                                          "07 04 63 68 61 72 07 02 c5 8b")));
  ASSERT_TRUE(outcome->value) << outcome->errorText();
  EXPECT_EQ(*outcome->value, Value::list({1, "ok"}));
}

TEST_F(MethodChannelTest, EachFailureHasItsOwnTypeAndReadableText) {
  enum class Expect { Platform, NotImplemented, NoHandler, Codec };
  struct Case {
    const char* name;
    std::optional<Bytes> reply;  // None: no handler at all.
    Expect expect;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"error envelope", encodeErrorEnvelope("denied", "not trusted", Value::list({1})),
       Expect::Platform, "PlatformException(denied, not trusted, [1])"},
      {"error envelope without message", encodeErrorEnvelope("denied"), Expect::Platform,
       "PlatformException(denied, null, null)"},
      {"not implemented", Bytes{}, Expect::NotImplemented,
       "No implementation found for method paste on channel tiko.keyboard/simulate"},
      {"no handler", std::nullopt, Expect::NoHandler,
       "No handler registered on channel tiko.keyboard/simulate"},
      {"undecodable reply", hex("05"), Expect::Codec,
       "Undecodable reply to method paste on channel tiko.keyboard/simulate: undecodable reply: "
       "unknown envelope byte 5 at offset 1"},
  };
  for (const auto& [name, reply, expect, text] : cases) {
    messenger.setMessageHandler(kChannel, nullptr);
    if (reply) replyWith(*reply);
    auto outcome = invokePaste();
    loop.runUntilIdle();
    ASSERT_TRUE(outcome->done) << name;
    EXPECT_EQ(outcome->errorText(), text) << name;
    switch (expect) {
      case Expect::Platform: {
        auto* error = outcome->errorAs<PlatformException>();
        ASSERT_NE(error, nullptr) << name;
        EXPECT_EQ(error->code(), "denied");
        break;
      }
      case Expect::NotImplemented:
      case Expect::NoHandler: {
        auto* error = outcome->errorAs<MissingPluginException>();
        ASSERT_NE(error, nullptr) << name;
        EXPECT_EQ(error->kind(), expect == Expect::NoHandler
                                     ? MissingPluginException::Kind::NoHandler
                                     : MissingPluginException::Kind::NotImplemented)
            << name;
        EXPECT_EQ(error->method(), "paste");
        break;
      }
      case Expect::Codec:
        EXPECT_NE(outcome->errorAs<CodecException>(), nullptr) << name;
        break;
    }
  }
}

TEST_F(MethodChannelTest, ArgumentsThatCannotBeEncodedFailTheTaskAndSendNothing) {
  replyWith(encodeSuccessEnvelope(Value()));
  std::shared_ptr<testing::Outcome<Value>> outcome;
  // A cut two-byte letter.
  EXPECT_NO_THROW(outcome = start(MethodChannel(kChannel, messenger)
                                      .invokeMethod("paste", Value::map({{"char", "\xc5"}}))));
  loop.runUntilIdle();
  EXPECT_TRUE(received.empty());
  ASSERT_NE(outcome->errorAs<CodecException>(), nullptr) << outcome->errorText();
  EXPECT_EQ(outcome->errorText(),
            "Cannot encode the call of method paste on channel tiko.keyboard/simulate: cannot "
            "encode a string that is not valid UTF-8: \"\\xc5\"");
}

// The call as UI code writes it, inside a coroutine; a braced Value::map here would not
// compile with GCC 12.
TEST_F(MethodChannelTest, CanBeAwaitedWithArgumentsBuiltInTheAwaitExpression) {
  replyWith(encodeSuccessEnvelope(Value()));
  std::string logged;
  auto insert = [&](std::string character) -> Task<> {
    try {
      co_await MethodChannel(kChannel, messenger)
          .invokeMethod("paste", Value::map("isMac", true, "char", character));
    } catch (const std::exception& error) {
      logged = error.what();
    }
  };
  spawn(insert("ŋ"));
  loop.runUntilIdle();
  EXPECT_EQ(logged, "");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(decodeMethodCall(received[0]).value(),
            (MethodCall{"paste", Value::map({{"isMac", true}, {"char", "ŋ"}})}));
}

TEST_F(MethodChannelTest, PlatformExceptionKeepsCodeMessageAndDetails) {
  replyWith(encodeErrorEnvelope("denied", "not trusted", Value::map({{"retry", false}})));
  auto outcome = invokePaste();
  loop.runUntilIdle();
  auto* error = outcome->errorAs<PlatformException>();
  ASSERT_NE(error, nullptr) << outcome->errorText();
  EXPECT_EQ(error->message(), "not trusted");
  EXPECT_EQ(error->details(), Value::map({{"retry", false}}));
}

TEST_F(MethodChannelTest, ChannelWithoutMessengerUsesTheDefaultOneAtCallTime) {
  MethodChannel channel(kChannel);
  replyWith(encodeSuccessEnvelope("from default"));
  setDefaultBinaryMessenger(&messenger);
  auto outcome = start(channel.invokeMethod("paste"));
  setDefaultBinaryMessenger(nullptr);
  loop.runUntilIdle();
  ASSERT_TRUE(outcome->value) << outcome->errorText();
  EXPECT_EQ(*outcome->value, Value("from default"));

  auto unset = start(channel.invokeMethod("paste"));
  loop.runUntilIdle();
  EXPECT_NE(unset->errorAs<MissingPluginException>(), nullptr) << unset->errorText();
}

}  // namespace
}  // namespace engine
