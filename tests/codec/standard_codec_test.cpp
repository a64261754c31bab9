// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/codec/standard_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/codec/hex.h"

namespace engine {
namespace {

using testing::hex;
using testing::toHex;

// Checks the value codec against a shared table of values and their exact bytes, which one test
// encodes and another decodes. Further tests cover what the table leaves out: size prefixes at
// their edges, large containers, the nesting limit and text that is not UTF-8. Malformed, cut and
// random messages go to the decoder, which must answer with an error or with a value that survives
// another round trip.
struct Vector {
  const char* name;
  Value value;
  const char* bytes;
};

// Every type, both integer widths at their edges, and padding counted from the start of
// the message.
const std::vector<Vector>& vectors() {
  // Built on the first call and kept for the rest of the run, so both tests read the same table
  // through the returned reference.
  static const std::vector<Vector> table = {
      {"null", Value(), "00"},
      {"true", true, "01"},
      {"false", false, "02"},
      {"int32 zero", 0, "03 00 00 00 00"},
      {"int32 minus one", -1, "03 ff ff ff ff"},
      {"int32 max", std::numeric_limits<std::int32_t>::max(), "03 ff ff ff 7f"},
      {"int32 min", std::numeric_limits<std::int32_t>::min(), "03 00 00 00 80"},
      {"int64 that fits is written as int32", std::int64_t{5}, "03 05 00 00 00"},
      {"int64 above int32", std::int64_t{1} << 31, "04 00 00 00 80 00 00 00 00"},
      {"int64 below int32", std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1,
       "04 ff ff ff 7f ff ff ff ff"},
      {"int64 max", std::numeric_limits<std::int64_t>::max(), "04 ff ff ff ff ff ff ff 7f"},
      {"double padded to 8", 1.5, "06 00 00 00 00 00 00 00 00 00 00 00 00 00 f8 3f"},
      {"empty string", "", "07 00"},
      {"string", "paste", "07 05 70 61 73 74 65"},
      {"two-byte letter", "ŋ", "07 02 c5 8b"},
      {"uint8 list", Value::Uint8List{1, 255}, "08 02 01 ff"},
      {"int32 list padded to 4", Value::Int32List{1, -1}, "09 02 00 00 01 00 00 00 ff ff ff ff"},
      {"empty int32 list still padded", Value::Int32List{}, "09 00 00 00"},
      {"int64 list padded to 8", Value::Int64List{2},
       "0a 01 00 00 00 00 00 00 02 00 00 00 00 00 00 00"},
      {"empty int64 list still padded", Value::Int64List{}, "0a 00 00 00 00 00 00 00"},
      {"float32 list padded to 4", Value::Float32List{1.0f}, "0e 01 00 00 00 00 80 3f"},
      {"float64 list padded to 8", Value::Float64List{1.0},
       "0b 01 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f"},
      {"list", Value::list({1, "a"}), "0c 02 03 01 00 00 00 07 01 61"},
      {"double inside a list aligned from the message start", Value::list({true, 1.5}),
       "0c 02 01 06 00 00 00 00 00 00 00 00 00 00 f8 3f"},
      {"int32 list inside a list aligned from the message start",
       Value::list({true, Value::Int32List{7}}), "0c 02 01 09 01 00 00 00 07 00 00 00"},
      {"map keeps its order", Value::map({{"isMac", true}, {"char", "ŋ"}}),
       "0d 02 07 05 69 73 4d 61 63 01 07 04 63 68 61 72 07 02 c5 8b"},
      {"map with other keys", Value::map({{1, Value()}, {Value(), false}}),
       "0d 02 03 01 00 00 00 00 00 02"},
      {"empty map", Value::Map{}, "0d 00"},
  };
  return table;
}

TEST(StandardCodecTest, EncodesEachVectorByteForByte) {
  for (const auto& [name, value, bytes] : vectors()) {
    EXPECT_EQ(toHex(encodeMessage(value)), toHex(hex(bytes))) << name;
  }
}

TEST(StandardCodecTest, DecodesEachVectorBackToItsValue) {
  for (const auto& [name, value, bytes] : vectors()) {
    auto decoded = decodeMessage(hex(bytes));
    ASSERT_TRUE(decoded.ok()) << name << ": " << decoded.error();
    // The vector holding an int64 of 5 is written as int32 and comes back as one. It still matches
    // because integers compare by number, whatever their width.
    EXPECT_EQ(decoded.value(), value) << name;
  }
}

// The size prefix changes form at 254 and at 65536.
TEST(StandardCodecTest, SizePrefixAtItsEdges) {
  struct Case {
    std::size_t size;
    const char* header;
  };
  // Up to 253 the size is a single byte. From 254, fe announces two bytes, low byte first, so 254
  // becomes fe fe 00. From 65536, ff announces four, giving ff 00 00 01 00. A size of 254 cannot
  // stay a single byte, since fe is already the mark of the longer form.
  for (const auto& [size, header] : std::vector<Case>{{253, "07 fd"},
                                                      {254, "07 fe fe 00"},
                                                      {65535, "07 fe ff ff"},
                                                      {65536, "07 ff 00 00 01 00"}}) {
    const std::string text(size, 'x');
    const auto bytes = encodeMessage(text);
    const auto expected = hex(header);
    // Must stop the test on a mismatch: the slice taken next would reach past the end of a message
    // shorter than the header.
    ASSERT_EQ(bytes.size(), expected.size() + size) << size;
    EXPECT_EQ(toHex({bytes.begin(), bytes.begin() + static_cast<long>(expected.size())}),
              toHex(expected))
        << size;
    auto decoded = decodeMessage(bytes);
    ASSERT_TRUE(decoded.ok()) << size << ": " << decoded.error();
    EXPECT_EQ(decoded.value().asString().size(), size);
  }
}

TEST(StandardCodecTest, LargeContainersRoundTrip) {
  // 70000 items need the four-byte size, and the 300 entries and 300 doubles below need the
  // two-byte one, so containers go through the longer prefixes as well as strings.
  Value::List items(70000, Value(true));
  Value::Map entries;
  for (int i = 0; i < 300; ++i) entries.emplace_back(i, std::to_string(i));
  for (const Value& value : {Value(items), Value(entries), Value(Value::Float64List(300, 0.25))}) {
    auto decoded = decodeMessage(encodeMessage(value));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value(), value);
  }
}

// Each level is 0c 01, a list of one item, and a null fills the innermost. A depth of 2 gives 0c
// 01 0c 01 00.
std::vector<std::uint8_t> nestedLists(int depth) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < depth; ++i) {
    bytes.push_back(0x0c);
    bytes.push_back(0x01);
  }
  // Without this item the innermost list would be short of its count, and the message would be
  // malformed at any depth above zero.
  bytes.push_back(0x00);
  return bytes;
}

TEST(StandardCodecTest, MalformedInputGivesAnErrorNamingTheFault) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // Sizes of ff ff ff ff claim 4294967295 items with a few bytes behind them, so they must be
  // refused by comparing the claim with what is left. The same goes for small counts: 0c 02 00
  // needs at least two bytes for two items and has one. Among the texts, c0 af and e0 80 af are
  // longer spellings of "/", ed a0 80 is the surrogate U+D800, and f4 90 80 80 is U+110000, one
  // past the last code point.
  const std::vector<Case> cases = {
      {"empty", {}, "truncated"},
      {"truncated int32", hex("03 01 00"), "truncated"},
      {"truncated int64", hex("04 01 00 00 00"), "truncated"},
      {"double padding past the end", hex("06 00 00"), "truncated"},
      {"truncated long size", hex("07 fe 01"), "truncated"},
      {"unknown type byte", hex("05 00"), "unknown type byte 5 at offset 0"},
      {"unknown type byte inside a list", hex("0c 01 0f"), "unknown type byte 15 at offset 2"},
      {"string longer than the message", hex("07 05 61"), "runs past the end"},
      {"string of 4 GiB", hex("07 ff ff ff ff ff 61"), "runs past the end"},
      {"uint8 list of 4 GiB", hex("08 ff ff ff ff ff"), "runs past the end"},
      {"int64 list of 4 GiB", hex("0a ff ff ff ff ff 00 00 01 02 03 04 05 06 07 08"),
       "runs past the end"},
      {"list of 4 GiB items", hex("0c ff ff ff ff ff 00 00"), "runs past the end"},
      {"map of 65535 entries", hex("0d fe ff ff 00 00"), "runs past the end"},
      {"list shorter than its count", hex("0c 02 00"), "runs past the end"},
      {"map entry without its value", hex("0d 01 00"), "runs past the end"},
      {"bytes left over", hex("00 00"), "1 bytes left over"},
      {"lone continuation byte", hex("07 01 80"), "invalid UTF-8"},
      {"cut multi-byte letter", hex("07 01 c5"), "invalid UTF-8"},
      {"overlong slash", hex("07 02 c0 af"), "invalid UTF-8"},
      {"overlong three-byte form", hex("07 03 e0 80 af"), "invalid UTF-8"},
      {"surrogate", hex("07 03 ed a0 80"), "invalid UTF-8"},
      {"past U+10FFFF", hex("07 04 f4 90 80 80"), "invalid UTF-8"},
      {"byte ff", hex("07 01 ff"), "invalid UTF-8"},
      {"invalid UTF-8 in a map key", hex("0d 01 07 01 fe 00"), "invalid UTF-8"},
      {"nesting past the limit", nestedLists(kMaxNestingDepth + 1), "nested deeper than 64"},
  };
  for (const auto& [name, bytes, error] : cases) {
    auto decoded = decodeMessage(bytes);
    ASSERT_FALSE(decoded.ok()) << name;
    EXPECT_NE(decoded.error().find(error), std::string::npos)
        << name << ": got \"" << decoded.error() << "\"";
  }
}

TEST(StandardCodecTest, AcceptsNestingUpToTheLimitAndValidLettersOfEveryLength) {
  // Together with the malformed case one level deeper, this pins the limit from both sides: 64
  // nested lists pass and 65 do not.
  EXPECT_TRUE(decodeMessage(nestedLists(kMaxNestingDepth)).ok());
  // One, two, three and four bytes, and the largest code point.
  auto decoded = decodeMessage(encodeMessage("aŋ€😀\xf4\x8f\xbf\xbf"));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value(), Value("aŋ€😀\xf4\x8f\xbf\xbf"));
}

// The encoder refuses what the decoder would reject, so the failure shows on the sending
// side, where the bad text was made.
TEST(StandardCodecTest, EncodingAStringThatIsNotUtf8Throws) {
  // The bad text sits at the top, inside a list and in a map key, so the check has to reach nested
  // strings and keys too. The faults differ as well: a byte that UTF-8 never uses, a first byte
  // without its second, and a surrogate.
  for (const Value& value :
       {Value("\xff"), Value::list({"ok", "\xc5"}), Value::map({{"\xed\xa0\x80", 1}})}) {
    EXPECT_THROW(encodeMessage(value), std::invalid_argument) << value;
  }
}

// Every cut of a valid message, and random bytes, must fail cleanly (the sanitizer build
// turns any out-of-bounds read into a failure here).
TEST(StandardCodecTest, TruncationsAndRandomBytesNeverCrash) {
  const auto whole = encodeMessage(
      Value::list({Value::map({{"isMac", true}, {"char", "ŋ"}}), 1.5, std::int64_t{1} << 40,
                   Value::Int32List{1, 2}, Value::Float64List{3.0}, Value::Uint8List{9}, "text"}));
  // Stops one byte short of the whole message. The outer list declares seven items and the last is
  // a string, so any shorter cut, the empty one included, leaves something missing.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(decodeMessage(std::span(whole).first(size)).ok()) << size;
  }
  // The fixed seed gives the same messages in each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::vector<std::uint8_t> bytes;
  for (int round = 0; round < 20000; ++round) {
    bytes.resize(random() % 24);
    // Values 0 to 15 cover the type bytes of the table above, 00 to 0e, so many messages get past
    // their first byte. They also keep NaN out: a float or double NaN needs 7f or ff as its top
    // byte, and as NaN does not equal itself, it could fail the comparison below.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() % 16);
    auto decoded = decodeMessage(bytes);
    if (!decoded.ok()) continue;
    // Values are compared rather than bytes, because encoding again may choose a shorter form: an
    // int64 that fits is written as int32.
    auto again = decodeMessage(encodeMessage(decoded.value()));
    ASSERT_TRUE(again.ok()) << toHex(bytes) << ": " << again.error();
    EXPECT_EQ(again.value(), decoded.value()) << toHex(bytes);
  }
}

}  // namespace
}  // namespace engine
