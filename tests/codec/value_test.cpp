// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/codec/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace engine {
namespace {

// Pins down how values are built, compared, searched, printed and read, which the codec tests rely
// on when they compare decoded values. Cases are written as plain C++ literals, so building the
// tables already exercises the implicit conversions. Integers are the special case throughout: two
// widths exist as separate types, yet they compare by number and the narrower can be read as the
// wider.
TEST(ValueTest, ConstructorsPickTheExpectedType) {
  struct Case {
    const char* name;
    Value value;
    Value::Type type;
  };
  const std::string text = "ŋ";
  // Unsigned 4000000000 is above the int32 maximum of 2147483647, hence Int64. The literal matters
  // because C++ prefers turning a pointer into bool over a conversion to std::string, so without
  // its own handling it could end up as Bool.
  for (const auto& [name, value, type] : {
           Case{"default", Value(), Value::Type::Null},
           Case{"nullptr", nullptr, Value::Type::Null},
           Case{"bool", true, Value::Type::Bool},
           Case{"int", 7, Value::Type::Int32},
           Case{"short", short{7}, Value::Type::Int32},
           Case{"int64", std::int64_t{7}, Value::Type::Int64},
           Case{"long long", 7LL, Value::Type::Int64},
           Case{"unsigned int", 4'000'000'000U, Value::Type::Int64},
           Case{"double", 0.5, Value::Type::Double},
           Case{"float", 0.5f, Value::Type::Double},
           Case{"literal", "ŋ", Value::Type::String},
           Case{"std::string", text, Value::Type::String},
           Case{"string_view", std::string_view(text), Value::Type::String},
           Case{"uint8 list", Value::Uint8List{1}, Value::Type::Uint8List},
           Case{"list", Value::List{}, Value::Type::List},
           Case{"map", Value::Map{}, Value::Type::Map},
       }) {
    EXPECT_EQ(value.type(), type) << name;
  }
  // Checks the number as well as the type: squeezed through 32 signed bits it would have become
  // -294967296.
  EXPECT_EQ(Value(4'000'000'000U).asInt64(), 4'000'000'000);
}

TEST(ValueTest, EqualityComparesIntegersByNumberAndEverythingElseByTypeAndContents) {
  EXPECT_EQ(Value(5), Value(std::int64_t{5}));
  EXPECT_NE(Value(5), Value(5.0));
  EXPECT_NE(Value(1), Value(true));
  EXPECT_NE(Value(""), Value());
  EXPECT_NE(Value(Value::Int32List{1}), Value(Value::Int64List{1}));
  EXPECT_NE(Value(Value::Int32List{1}), Value::list({1}));
  // Comparing by number also holds inside lists and map values, at different depths.
  EXPECT_EQ(Value::list({1, Value::map({{"a", 2}})}),
            Value::list({std::int64_t{1}, Value::map({{"a", std::int64_t{2}}})}));
  // Order is part of a map.
  EXPECT_NE(Value::map({{"a", 1}, {"b", 2}}), Value::map({{"b", 2}, {"a", 1}}));
}

TEST(ValueTest, BraceFreeFactoriesBuildTheSameValues) {
  const std::string letter = "ŋ";
  // Arguments alternate between key and value, so four of them make two entries.
  EXPECT_EQ(Value::map("isMac", true, "char", letter),
            Value::map({{"isMac", true}, {"char", letter}}));
  EXPECT_EQ(Value::map(), Value(Value::Map{}));
  EXPECT_EQ(Value::list(1, "x", Value()), Value::list({1, "x", Value()}));
  EXPECT_EQ(Value::list(), Value(Value::List{}));
}

TEST(ValueTest, FindLooksUpTextKeysInOrderAndIgnoresOtherKinds) {
  // "char" appears twice, and the first entry wins. The integer key 1 is not found as "1", because
  // keys are not converted to text.
  const Value paste = Value::map({{"isMac", true}, {"char", "ŋ"}, {1, "one"}, {"char", "x"}});
  ASSERT_NE(paste.find("char"), nullptr);
  EXPECT_EQ(*paste.find("char"), Value("ŋ"));
  EXPECT_EQ(paste.find("1"), nullptr);
  EXPECT_EQ(paste.find("missing"), nullptr);
  // On a value that is not a map the search gives null instead of throwing, unlike the typed
  // accessors.
  EXPECT_EQ(Value::list({"char"}).find("char"), nullptr);
  EXPECT_EQ(Value("char").find("char"), nullptr);
}

TEST(ValueTest, ToStringIsReadable) {
  struct Case {
    Value value;
    const char* text;
  };
  // A whole double keeps its ".0", which tells it from an integer. One invalid byte changes how
  // the entire string prints: the letter before ff also turns into its bytes, \xc5\x8b.
  for (const auto& [value, text] : {
           Case{Value(), "null"},
           Case{false, "false"},
           Case{-3, "-3"},
           Case{std::int64_t{1} << 40, "1099511627776"},
           Case{1.0, "1.0"},
           Case{0.25, "0.25"},
           Case{"a\"b\\\n", R"("a\"b\\\n")"},
           // Letters stay as they are, except in a string that is not UTF-8.
           Case{"ŋ", R"("ŋ")"},
           Case{"ŋ\xff", R"("\xc5\x8b\xff")"},
           Case{Value::Uint8List{1, 255}, "Uint8List[1, 255]"},
           Case{Value::Float32List{0.5f}, "Float32List[0.5]"},
           Case{Value::list({1, "x", Value()}), R"([1, "x", null])"},
           Case{Value::map({{"isMac", true}, {"char", "ŋ"}}), R"({"isMac": true, "char": "ŋ"})"},
       }) {
    EXPECT_EQ(value.toString(), text);
  }
}

TEST(ValueTest, AccessorOfTheWrongTypeThrowsNamingBothTypes) {
  // Caught by hand because EXPECT_THROW checks the type of the exception and not its text, which
  // must also show the value itself.
  try {
    (void)Value::list({1}).asMap();
    FAIL() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Value is list, not map: [1]");
  }
  // Reading is stricter than comparing: an int64 of 1 equals an int32 of 1 but cannot be read as
  // one, while widening an int32 to int64 is allowed.
  EXPECT_THROW((void)Value(std::int64_t{1}).asInt32(), std::logic_error);
  EXPECT_EQ(Value(3).asInt64(), 3);
}

}  // namespace
}  // namespace engine
