// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/channels/binary_messenger.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/channels/fatal_error.h"
#include "engine/core/debug_log.h"
#include "engine/core/event_loop.h"

namespace engine {
namespace detail {

// Carries byte messages to named handlers and their replies back, with the event loop between the
// two sides. A send posts a task that looks up the handler and runs it with a reply function; that
// function shares a slot holding the sender's completer, and the first answer is posted as a
// second task that completes it. The handler table is shared, and tasks in flight hold it weakly,
// so destroying the messenger turns waiting messages into failures. Errors that cannot be reported
// to a sender, such as a second reply, end the process here.
void fatalChannelError(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

}  // namespace detail

namespace {

using Bytes = std::vector<std::uint8_t>;

// Not owned. Null means that no messenger is installed, and the destructor of the installed one
// resets it.
BinaryMessenger* installedDefault = nullptr;

// One message's reply, shared by every copy of its `Reply`.
class ReplySlot {
 public:
  ReplySlot(std::string channel, Completer<Bytes> completer)
      : channel_(std::move(channel)), completer_(std::move(completer)) {}
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  // Runs when the last copy of the Reply is gone. The failure is given to the completer at once,
  // not through a posted task as an answer is.
  ~ReplySlot() {
    if (!replied_) completer_.fail(std::make_exception_ptr(NoReplyError(channel_)));
  }

  void reply(Bytes bytes) {
    if (replied_) {
      detail::fatalChannelError("Reply sent twice on channel " + channel_ +
                                ": each message takes exactly one reply.");
    }
    // Set before the answer is delivered, so a second call is caught even while the first one's
    // task is still waiting in the loop.
    replied_ = true;
    // The task takes its own copy of the completer, since the slot may be destroyed before the
    // task runs.
    EventLoop::current().post([completer = completer_, bytes = std::move(bytes)]() mutable {
      completer.complete(std::move(bytes));
    });
  }

 private:
  std::string channel_;
  Completer<Bytes> completer_;
  bool replied_ = false;
};

}  // namespace

NoHandlerError::NoHandlerError(const std::string& channel)
    : std::runtime_error("No handler registered on channel " + channel), channel_(channel) {}

NoReplyError::NoReplyError(const std::string& channel)
    : std::runtime_error("No reply on channel " + channel +
                         ": its handler dropped the reply without answering"),
      channel_(channel) {}

BinaryMessenger::BinaryMessenger() : handlers_(std::make_shared<Handlers>()) {}

BinaryMessenger::~BinaryMessenger() {
  if (installedDefault == this) installedDefault = nullptr;
}

void BinaryMessenger::setMessageHandler(std::string channel, Handler handler) {
  if (!handler) {
    handlers_->byChannel.erase(channel);
    return;
  }
  handlers_->byChannel.insert_or_assign(std::move(channel),
                                        std::make_shared<const Handler>(std::move(handler)));
}

// The map's std::less<> comparator lets a string_view be looked up without building a std::string.
bool BinaryMessenger::hasMessageHandler(std::string_view channel) const {
  return handlers_->byChannel.find(channel) != handlers_->byChannel.end();
}

Task<Bytes> BinaryMessenger::send(std::string channel, Bytes message) {
  Completer<Bytes> completer;
  auto reply = completer.task();
  // The handler is looked up on delivery, not here: one set after the send but before the task
  // runs still receives the message.
  EventLoop::current().post([weakHandlers = std::weak_ptr(handlers_), channel = std::move(channel),
                             message = std::move(message), completer]() mutable {
    std::shared_ptr<const Handler> handler;
    if (auto handlers = weakHandlers.lock()) {
      auto found = handlers->byChannel.find(channel);
      // Held for the call, so a handler may replace or remove itself while it runs.
      if (found != handlers->byChannel.end()) handler = found->second;
    }
    // Covers a messenger already destroyed, a channel that never had a handler and one whose
    // handler was removed after the send.
    if (!handler) {
      completer.fail(std::make_exception_ptr(NoHandlerError(channel)));
      return;
    }
    // This local pointer keeps the slot until the task ends, so a dropped reply is reported only
    // after the handler has returned or thrown; a handler that stores its Reply keeps the slot
    // longer.
    auto slot = std::make_shared<ReplySlot>(channel, std::move(completer));
    try {
      (*handler)(message, [slot](Bytes bytes) { slot->reply(std::move(bytes)); });
    } catch (...) {
      // The loop has no one to hand this to; if no reply was given, the sender gets
      // `NoReplyError` when the slot goes.
      debugLog("Error in the handler of channel " + channel + ": " +
               errorText(std::current_exception()));
    }
  });
  return reply;
}

BinaryMessenger& defaultBinaryMessenger() {
  if (installedDefault) return *installedDefault;
  // Never destroyed, so a channel used during shutdown still finds it.
  static auto* withoutHandlers = new BinaryMessenger;
  return *withoutHandlers;
}

void setDefaultBinaryMessenger(BinaryMessenger* messenger) {
  installedDefault = messenger;
}

}  // namespace engine
