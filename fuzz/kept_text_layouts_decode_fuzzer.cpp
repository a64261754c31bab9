// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes through the decoder of the laid-out text kept across starts, as they
// come (nearly all refused by the check sum) and with their check sum added, so that the
// fuzzer reaches every size, count and range check behind it. What decodes must encode
// and decode again to the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/ui/kept_text_layouts.h"
#include "fuzz/fuzz_check.h"

using kelvanu::fuzz::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)engine::decodeKeptTextLayouts(std::span<const std::uint8_t>(data, size));
  const std::string signed_ =
      engine::withKeptTextLayoutsCheckSum(std::string(reinterpret_cast<const char*>(data), size));
  const auto decoded = engine::decodeKeptTextLayouts(
      {reinterpret_cast<const std::uint8_t*>(signed_.data()), signed_.size()});
  if (!decoded) return 0;
  const std::string encoded = engine::encodeKeptTextLayouts(*decoded);
  const auto again = engine::decodeKeptTextLayouts(
      {reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size()});
  fuzzCheck(again.has_value(), "the encoding of a decoded file decodes");
  fuzzCheck(*again == *decoded, "a decoded file survives encoding and decoding unchanged");
  return 0;
}
