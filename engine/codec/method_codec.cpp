// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/codec/method_codec.h"

#include "engine/codec/standard_codec.h"

namespace engine {
namespace {

constexpr std::uint8_t kSuccess = 0;
constexpr std::uint8_t kError = 1;
// Room for the framing and a small value, so a typical message takes one allocation.
constexpr std::size_t kFramingCapacity = 48;

}  // namespace

std::vector<std::uint8_t> encodeMethodCall(std::string_view method, const Value& arguments) {
  std::vector<std::uint8_t> out;
  out.reserve(kFramingCapacity + method.size());
  writeString(out, method);
  writeValue(out, arguments);
  return out;
}

std::vector<std::uint8_t> encodeMethodCall(const MethodCall& call) {
  return encodeMethodCall(call.method, call.arguments);
}

DecodeResult<MethodCall> decodeMethodCall(std::span<const std::uint8_t> bytes) {
  CodecReader reader(bytes);
  Value method;
  MethodCall call;
  if (reader.readValue(method) && !method.isString()) {
    reader.fail("method name is " + std::string(Value::typeName(method.type())) + ", not a string");
  }
  if (!reader.error().empty() || !reader.readValue(call.arguments) || !reader.expectEnd()) {
    return DecodeResult<MethodCall>::failure("undecodable method call: " + reader.error());
  }
  call.method = std::move(method).asString();
  return DecodeResult<MethodCall>::success(std::move(call));
}

std::vector<std::uint8_t> encodeSuccessEnvelope(const Value& result) {
  std::vector<std::uint8_t> out;
  out.reserve(kFramingCapacity);
  out.push_back(kSuccess);
  writeValue(out, result);
  return out;
}

std::vector<std::uint8_t> encodeErrorEnvelope(std::string_view code,
                                              const std::optional<std::string>& message,
                                              const Value& details) {
  std::vector<std::uint8_t> out;
  out.reserve(kFramingCapacity + code.size() + (message ? message->size() : 0));
  out.push_back(kError);
  writeString(out, code);
  if (message) {
    writeString(out, *message);
  } else {
    writeValue(out, Value());
  }
  writeValue(out, details);
  return out;
}

DecodeResult<Envelope> decodeEnvelope(std::span<const std::uint8_t> bytes) {
  Envelope envelope;
  if (bytes.empty()) return DecodeResult<Envelope>::success(std::move(envelope));

  CodecReader reader(bytes);
  std::uint8_t kind = 0;
  reader.readByte(kind);
  if (kind == kSuccess) {
    envelope.kind = Envelope::Kind::Success;
    reader.readValue(envelope.result);
  } else if (kind == kError) {
    envelope.kind = Envelope::Kind::Error;
    Value code, message;
    if (reader.readValue(code) && !code.isString()) reader.fail("error code is not a string");
    if (reader.readValue(message) && !message.isString() && !message.isNull()) {
      reader.fail("error message is neither a string nor null");
    }
    reader.readValue(envelope.details);
    // Some peers add the stack trace of the failure as a fourth value: a string or null.
    Value stackTrace;
    if (reader.error().empty() && !reader.atEnd() && reader.readValue(stackTrace) &&
        !stackTrace.isString() && !stackTrace.isNull()) {
      reader.fail("error stack trace is neither a string nor null");
    }
    if (reader.error().empty()) {
      envelope.code = code.asString();
      if (message.isString()) envelope.message = message.asString();
      if (stackTrace.isString()) envelope.stackTrace = stackTrace.asString();
    }
  } else {
    reader.fail("unknown envelope byte " + std::to_string(kind));
  }
  if (!reader.expectEnd()) {
    return DecodeResult<Envelope>::failure("undecodable reply: " + reader.error());
  }
  return DecodeResult<Envelope>::success(std::move(envelope));
}

}  // namespace engine
