// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes through the method-call and envelope decoders. Whatever decodes must
// encode again and decode to the same thing, compared by its encoding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/codec/method_codec.h"
#include "fuzz/fuzz_check.h"

namespace {

using kelvanu::fuzz::fuzzCheck;

// Reads each input twice, once as a method call and once as an envelope, with neither check
// affecting the other. A refused decode must give an error text and ends its check; an accepted
// one is encoded, decoded and encoded again, and the two encodings are compared. The helper here
// picks the encoder that fits a decoded envelope's kind.
std::vector<std::uint8_t> encodeEnvelope(const engine::Envelope& envelope) {
  switch (envelope.kind) {
    case engine::Envelope::Kind::Success:
      return engine::encodeSuccessEnvelope(envelope.result);
    case engine::Envelope::Kind::Error:
      return engine::encodeErrorEnvelope(envelope.code, envelope.message, envelope.details);
    case engine::Envelope::Kind::NotImplemented:
      break;
  }
  return engine::encodeNotImplementedEnvelope();
}

void checkMethodCall(std::span<const std::uint8_t> bytes) {
  auto call = engine::decodeMethodCall(bytes);
  if (!call.ok()) {
    fuzzCheck(!call.error().empty(), "a failed method-call decode says why");
    return;
  }
  const auto encoded = engine::encodeMethodCall(call.value());
  auto again = engine::decodeMethodCall(encoded);
  fuzzCheck(again.ok(), "the encoding of a decoded method call decodes");
  fuzzCheck(again.value().method == call.value().method, "the method name survives");
  // Comparing bytes rather than values lets a NaN among the arguments equal itself.
  fuzzCheck(engine::encodeMethodCall(again.value()) == encoded,
            "a decoded method call survives encoding and decoding unchanged");
}

void checkEnvelope(std::span<const std::uint8_t> bytes) {
  auto envelope = engine::decodeEnvelope(bytes);
  if (!envelope.ok()) {
    fuzzCheck(!envelope.error().empty(), "a failed envelope decode says why");
    // Reached only after a failed decode, so an empty input that is refused aborts here.
    fuzzCheck(!bytes.empty(), "no bytes are the not-implemented reply, never an error");
    return;
  }
  // Holds in both directions: empty input must decode as not implemented, and input of even one
  // byte must not.
  fuzzCheck(envelope.value().isNotImplemented() == bytes.empty(),
            "only no bytes are the not-implemented reply");
  const auto encoded = encodeEnvelope(envelope.value());
  auto again = engine::decodeEnvelope(encoded);
  fuzzCheck(again.ok(), "the encoding of a decoded envelope decodes");
  fuzzCheck(again.value().kind == envelope.value().kind, "the envelope's kind survives");
  fuzzCheck(encodeEnvelope(again.value()) == encoded,
            "a decoded envelope survives encoding and decoding unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  checkMethodCall(bytes);
  checkEnvelope(bytes);
  return 0;
}
