// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/channels/method_channel.h"

#include <utility>
#include <vector>

#include "engine/codec/method_codec.h"

namespace engine {
namespace {

// Sends method calls from the UI side and turns each reply into a value or an exception.
// invokeMethod encodes the call, suspends until the messenger delivers the reply bytes, then
// decodes the envelope: success returns its result, while an error or a missing implementation is
// thrown. The exception classes build their what() text with the helpers here, in which an absent
// message is written as null.
std::string platformExceptionText(const std::string& code,
                                  const std::optional<std::string>& message, const Value& details) {
  return "PlatformException(" + code + ", " + message.value_or("null") + ", " + details.toString() +
         ")";
}

std::string missingPluginText(MissingPluginException::Kind kind, const std::string& channel,
                              const std::string& method) {
  if (kind == MissingPluginException::Kind::NoHandler) {
    return "No handler registered on channel " + channel;
  }
  return "No implementation found for method " + method + " on channel " + channel;
}

}  // namespace

// The base class is initialised first, while the parameters are still whole; the members move from
// them afterwards. Moving any of them earlier would leave it out of the text.
PlatformException::PlatformException(std::string code, std::optional<std::string> message,
                                     Value details)
    : std::runtime_error(platformExceptionText(code, message, details)),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

MissingPluginException::MissingPluginException(Kind kind, std::string channel, std::string method)
    : std::runtime_error(missingPluginText(kind, channel, method)),
      kind_(kind),
      channel_(std::move(channel)),
      method_(std::move(method)) {}

MethodChannel::MethodChannel(std::string name) : name_(std::move(name)) {}

MethodChannel::MethodChannel(std::string name, BinaryMessenger& messenger)
    : name_(std::move(name)), messenger_(&messenger) {}

Task<Value> MethodChannel::invokeMethod(std::string method, Value arguments) const {
  // The task runs eagerly up to its first suspension; nothing of `this` is used after it,
  // since the channel object may be gone by the time the reply comes.
  std::string channel = name_;
  // Without a messenger of its own the channel asks for the default at each call, so one installed
  // after the channel was made is still used.
  BinaryMessenger& messenger = messenger_ ? *messenger_ : defaultBinaryMessenger();
  std::vector<std::uint8_t> message;
  // Encoding comes before the send, so arguments that cannot be encoded fail here and nothing
  // reaches the host. The new exception adds the method and channel to the codec's text.
  try {
    message = encodeMethodCall(method, arguments);
  } catch (const std::exception& error) {
    throw CodecException("Cannot encode the call of method " + method + " on channel " + channel +
                         ": " + error.what());
  }

  std::vector<std::uint8_t> reply;
  // Only the lack of a handler is translated. Other failures, such as NoReplyError from a handler
  // that dropped its reply, pass to the caller unchanged.
  try {
    reply = co_await messenger.send(channel, std::move(message));
  } catch (const NoHandlerError&) {
    throw MissingPluginException(MissingPluginException::Kind::NoHandler, std::move(channel),
                                 std::move(method));
  }
  auto envelope = decodeEnvelope(reply);
  if (!envelope.ok()) {
    throw CodecException("Undecodable reply to method " + method + " on channel " + channel + ": " +
                         envelope.error());
  }
  Envelope answer = std::move(envelope).value();
  // Success and error leave from inside the switch; only NotImplemented breaks out, to the throw
  // below. Its kind differs from the NoHandler one above, so a caller can tell a channel nobody
  // serves from a method its handler does not know.
  switch (answer.kind) {
    case Envelope::Kind::Success:
      co_return std::move(answer.result);
    case Envelope::Kind::Error:
      throw PlatformException(std::move(answer.code), std::move(answer.message),
                              std::move(answer.details));
    case Envelope::Kind::NotImplemented:
      break;
  }
  throw MissingPluginException(MissingPluginException::Kind::NotImplemented, std::move(channel),
                               std::move(method));
}

}  // namespace engine
