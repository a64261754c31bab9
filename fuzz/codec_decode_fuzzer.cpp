// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes through the standard message decoder. Bytes that decode must encode
// again, and that encoding must decode to a value that encodes the same way: the decoder
// accepts only what the encoder can write (valid UTF-8 among it).
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/codec/standard_codec.h"
#include "fuzz/fuzz_check.h"

using kelvanu::fuzz::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = engine::decodeMessage(std::span<const std::uint8_t>(data, size));
  if (!decoded.ok()) {
    fuzzCheck(!decoded.error().empty(), "a failed decode says why");
    return 0;
  }
  const auto encoded = engine::encodeMessage(decoded.value());
  auto again = engine::decodeMessage(encoded);
  fuzzCheck(again.ok(), "the encoding of a decoded value decodes");
  // Compared as bytes, so that a NaN equals itself.
  fuzzCheck(engine::encodeMessage(again.value()) == encoded,
            "a decoded value survives encoding and decoding unchanged");
  return 0;
}
