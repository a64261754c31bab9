// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/channels/host_method_channel.h"

#include <exception>
#include <utility>

#include "engine/channels/fatal_error.h"
#include "engine/core/debug_log.h"
#include "engine/core/task.h"

namespace engine {

// Answers method calls on the host side by wrapping a typed handler in a byte handler given to the
// messenger. For each message the wrapper decodes the call, lends the handler a MethodResult and
// then makes sure that one envelope has gone out. The three kinds of answer all pass through
// send(), whose flag also tells the wrapper whether it still has to reply itself.
void MethodResult::success(const Value& result) {
  send(encodeSuccessEnvelope(result));
}

void MethodResult::error(std::string_view code, const std::optional<std::string>& message,
                         const Value& details) {
  send(encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented() {
  send(encodeNotImplementedEnvelope());
}

// The flag is set before reply_ runs, so if that call throws, the wrapper sees the message as
// answered and logs the error instead of replying again.
void MethodResult::send(std::vector<std::uint8_t> envelope) {
  if (replied_) {
    detail::fatalChannelError(
        "Reply sent twice on channel " + std::string(channel_) + " for method " +
        std::string(method_) +
        ": a method call takes exactly one of success, error or notImplemented.");
  }
  replied_ = true;
  reply_(std::move(envelope));
}

HostMethodChannel::HostMethodChannel(std::string name, BinaryMessenger& messenger)
    : name_(std::move(name)), messenger_(messenger) {}

void HostMethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!handler) {
    messenger_.setMessageHandler(name_, nullptr);
    return;
  }
  // The name and the handler are captured by value, so the wrapper does not depend on this
  // object's lifetime.
  messenger_.setMessageHandler(
      name_, [channel = name_, handler = std::move(handler)](std::span<const std::uint8_t> message,
                                                             BinaryMessenger::Reply reply) {
        auto call = decodeMethodCall(message);
        if (!call.ok()) {
          reply(encodeNotImplementedEnvelope());
          return;
        }
        // Holds views of the channel and method names and a reference to the reply, all of which
        // end with this call, so a handler must not keep the result for later.
        MethodResult result(channel, call.value().method, reply);
        try {
          handler(call.value(), result);
        } catch (...) {
          std::string text = errorText(std::current_exception());
          if (!result.hasReplied()) {
            // The text must encode, whatever bytes the exception carried.
            if (!isValidUtf8(text)) text = Value(text).toString();
            result.error("error", text);
          } else {
            debugLog("Error after the reply in the handler of channel " + channel + ": " + text);
          }
        }
        // Also reached after a caught exception, where the error reply has already set the flag
        // and nothing more is sent.
        if (!result.hasReplied()) result.notImplemented();
      });
}

}  // namespace engine
