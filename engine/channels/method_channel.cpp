#include "engine/channels/method_channel.h"

#include <utility>
#include <vector>

#include "engine/codec/method_codec.h"

namespace engine {
namespace {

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

// Takes everything it needs by value: the channel object may be gone when the reply comes.
Task<Value> awaitResult(std::string channel, std::string method,
                        Task<std::vector<std::uint8_t>> sending) {
  std::vector<std::uint8_t> reply;
  try {
    reply = co_await std::move(sending);
  } catch (const NoHandlerError&) {
    throw MissingPluginException(MissingPluginException::Kind::NoHandler, std::move(channel),
                                 std::move(method));
  }
  auto envelope = decodeEnvelope(reply);
  if (!envelope.ok()) throw CodecException(channel, method, envelope.error());
  Envelope answer = std::move(envelope).value();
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

}  // namespace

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

CodecException::CodecException(const std::string& channel, const std::string& method,
                               const std::string& error)
    : std::runtime_error("Undecodable reply to method " + method + " on channel " + channel + ": " +
                         error) {}

MethodChannel::MethodChannel(std::string name) : name_(std::move(name)) {}

MethodChannel::MethodChannel(std::string name, BinaryMessenger& messenger)
    : name_(std::move(name)), messenger_(&messenger) {}

Task<Value> MethodChannel::invokeMethod(std::string method, Value arguments) const {
  BinaryMessenger& messenger = messenger_ ? *messenger_ : defaultBinaryMessenger();
  auto sending = messenger.send(name_, encodeMethodCall(method, arguments));
  return awaitResult(name_, std::move(method), std::move(sending));
}

}  // namespace engine
