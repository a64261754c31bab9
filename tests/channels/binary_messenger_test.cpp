// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/channels/binary_messenger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/core/event_loop.h"
#include "tests/channels/outcome.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using testing::start;
using Bytes = std::vector<std::uint8_t>;

class BinaryMessengerTest : public ::testing::Test {
 protected:
  EventLoop loop{EventLoop::ClockKind::Virtual};
  DebugLogCapture log;
  BinaryMessenger messenger;
};

TEST_F(BinaryMessengerTest, DeliversInOrderOneAtATimeAndNeverInsideTheSender) {
  std::vector<std::string> events;
  messenger.setMessageHandler("echo", [&](std::span<const std::uint8_t> message, auto reply) {
    events.push_back("echo " + std::to_string(message[0]));
    reply(Bytes(message.begin(), message.end()));
  });
  messenger.setMessageHandler("work", [&](std::span<const std::uint8_t> message, auto reply) {
    events.push_back("start " + std::to_string(message[0]));
    // A message sent from inside a handler waits for its turn too.
    spawn(messenger.send("echo", {message[0]}));
    events.push_back("end " + std::to_string(message[0]));
    reply({static_cast<std::uint8_t>(message[0] * 10)});
  });

  std::vector<std::shared_ptr<testing::Outcome<Bytes>>> replies;
  for (std::uint8_t i = 1; i <= 3; ++i) replies.push_back(start(messenger.send("work", {i})));
  EXPECT_TRUE(events.empty()) << "a handler ran inside send";

  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2", "start 3",
                                              "end 3", "echo 1", "echo 2", "echo 3"}));
  for (std::uint8_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(replies[i - 1]->value) << replies[i - 1]->errorText();
    EXPECT_EQ(*replies[i - 1]->value, Bytes{static_cast<std::uint8_t>(i * 10)});
  }
}

TEST_F(BinaryMessengerTest, ReplyReachesTheSenderInALaterTask) {
  std::shared_ptr<testing::Outcome<Bytes>> outcome;
  bool doneRightAfterReply = true;
  messenger.setMessageHandler("c", [&](auto, auto reply) {
    reply({7});
    doneRightAfterReply = outcome->done;
  });
  outcome = start(messenger.send("c", {}));
  loop.runUntilIdle();
  EXPECT_FALSE(doneRightAfterReply);
  ASSERT_TRUE(outcome->value);
  EXPECT_EQ(*outcome->value, Bytes{7});
}

TEST_F(BinaryMessengerTest, ReplyMayComeLaterFromATimer) {
  messenger.setMessageHandler("slow", [&](auto, BinaryMessenger::Reply reply) {
    loop.addTimer(50ms, [reply] { reply({1}); });
  });
  auto outcome = start(messenger.send("slow", {}));
  loop.advance(49ms);
  EXPECT_FALSE(outcome->done);
  loop.advance(1ms);
  ASSERT_TRUE(outcome->value) << outcome->errorText();
  EXPECT_EQ(*outcome->value, Bytes{1});
}

// The handler that counts is the one set when the message is delivered.
TEST_F(BinaryMessengerTest, LooksUpTheHandlerAtDeliveryTime) {
  auto missing = start(messenger.send("c", {}));
  auto setLate = start(messenger.send("late", {}));
  messenger.setMessageHandler("late", [](auto, auto reply) { reply({2}); });
  messenger.setMessageHandler("gone", [](auto, auto reply) { reply({3}); });
  auto removed = start(messenger.send("gone", {}));
  messenger.setMessageHandler("gone", nullptr);
  EXPECT_FALSE(messenger.hasMessageHandler("gone"));
  loop.runUntilIdle();

  ASSERT_TRUE(setLate->value) << setLate->errorText();
  EXPECT_EQ(*setLate->value, Bytes{2});
  for (auto& [outcome, channel] : {std::pair{missing, "c"}, std::pair{removed, "gone"}}) {
    ASSERT_NE(outcome->errorAs<NoHandlerError>(), nullptr) << outcome->errorText();
    EXPECT_EQ(outcome->errorAs<NoHandlerError>()->channel(), channel);
    EXPECT_EQ(outcome->errorText(), std::string("No handler registered on channel ") + channel);
  }
}

TEST_F(BinaryMessengerTest, HandlerThatDropsItsReplyFailsTheSendInsteadOfHanging) {
  messenger.setMessageHandler("silent", [](auto, auto) {});
  messenger.setMessageHandler("throws", [](auto, auto) { throw std::runtime_error("boom"); });
  auto silent = start(messenger.send("silent", {}));
  auto throws = start(messenger.send("throws", {}));
  loop.runUntilIdle();
  for (auto& outcome : {silent, throws}) {
    ASSERT_TRUE(outcome->done);
    EXPECT_NE(outcome->errorAs<NoReplyError>(), nullptr) << outcome->errorText();
  }
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Error in the handler of channel throws: boom"});
}

TEST_F(BinaryMessengerTest, MessageInFlightWhenTheMessengerGoesFindsNoHandler) {
  auto gone = std::make_unique<BinaryMessenger>();
  gone->setMessageHandler("c", [](auto, auto reply) { reply({}); });
  auto outcome = start(gone->send("c", {}));
  gone.reset();
  loop.runUntilIdle();
  EXPECT_NE(outcome->errorAs<NoHandlerError>(), nullptr) << outcome->errorText();
}

TEST_F(BinaryMessengerTest, DefaultMessengerIsTheInstalledOneElseOneWithoutHandlers) {
  EXPECT_NE(&defaultBinaryMessenger(), &messenger);
  EXPECT_FALSE(defaultBinaryMessenger().hasMessageHandler("c"));
  setDefaultBinaryMessenger(&messenger);
  EXPECT_EQ(&defaultBinaryMessenger(), &messenger);
  setDefaultBinaryMessenger(nullptr);
  EXPECT_NE(&defaultBinaryMessenger(), &messenger);
}

using BinaryMessengerDeathTest = BinaryMessengerTest;

TEST_F(BinaryMessengerDeathTest, SecondReplyStopsTheProcessNamingTheChannel) {
  messenger.setMessageHandler("twice", [](auto, auto reply) {
    reply({});
    reply({});
  });
  EXPECT_DEATH(
      {
        spawn(messenger.send("twice", {}));
        loop.runUntilIdle();
      },
      "Reply sent twice on channel twice");
}

}  // namespace
}  // namespace engine
