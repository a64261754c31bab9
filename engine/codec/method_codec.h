// SPDX-License-Identifier: GPL-3.0-or-later
// The standard method codec: method calls and their reply envelopes, built on the
// standard message codec.
//
// A call is the method name (a string value) followed by its arguments (one value). A
// reply is a success envelope (byte 0, the result), an error envelope (byte 1, code,
// message or null, details, and from some peers a fourth value: the stack trace, a string
// or null), or no bytes at all: the not-implemented reply. The encoders
// throw std::invalid_argument for a string that is not valid UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codec/decode_result.h"
#include "engine/codec/value.h"

namespace engine {

struct MethodCall {
  std::string method;
  Value arguments;

  friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

std::vector<std::uint8_t> encodeMethodCall(std::string_view method, const Value& arguments);
std::vector<std::uint8_t> encodeMethodCall(const MethodCall& call);
// Fails unless the bytes are a string value and exactly one more value.
DecodeResult<MethodCall> decodeMethodCall(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> encodeSuccessEnvelope(const Value& result);
std::vector<std::uint8_t> encodeErrorEnvelope(std::string_view code,
                                              const std::optional<std::string>& message = {},
                                              const Value& details = {});
// The not-implemented reply: no bytes.
inline std::vector<std::uint8_t> encodeNotImplementedEnvelope() {
  return {};
}

struct Envelope {
  enum class Kind { Success, Error, NotImplemented };

  Kind kind = Kind::NotImplemented;
  Value result;  // Success only.
  // Error only.
  std::string code;
  std::optional<std::string> message;
  Value details;
  // The peer's stack trace of the failure, when it sent one.
  std::optional<std::string> stackTrace;

  bool isSuccess() const { return kind == Kind::Success; }
  bool isError() const { return kind == Kind::Error; }
  bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

// Empty bytes are the not-implemented reply; anything else must be a whole success or
// error envelope.
DecodeResult<Envelope> decodeEnvelope(std::span<const std::uint8_t> bytes);

}  // namespace engine
