// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/codec/method_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codec/hex.h"

namespace engine {
namespace {

using testing::hex;
using testing::toHex;

// Checks the method call and envelope codecs against messages spelled out in hex. Calls are
// compared in both directions. Envelopes are encoded against fixed bytes, then decoded from the
// encoder's own output and from handwritten bytes. Malformed messages must give an error
// containing a given text. The paste arguments serve both the call test and the success envelope
// test, so changing them means changing the bytes of the call below as well.
const Value kPasteArguments = Value::map({{"isMac", true}, {"char", "ŋ"}});
// A string is 07, its length and its bytes, so the first line is the name "paste". Then 0d 02
// opens a map of two entries: "isMac" with 01 for true, and "char" with the two bytes c5 8b of its
// letter.
constexpr const char* kPasteCall =
    "07 05 70 61 73 74 65 "
    "0d 02 07 05 69 73 4d 61 63 01 07 04 63 68 61 72 07 02 c5 8b";

TEST(MethodCodecTest, EncodesAndDecodesMethodCalls) {
  struct Case {
    MethodCall call;
    const char* bytes;
  };
  for (const auto& [call, bytes] : {
           Case{{"paste", kPasteArguments}, kPasteCall},
           Case{{"setFocalisable", false}, "07 0e 73 65 74 46 6f 63 61 6c 69 73 61 62 6c 65 02"},
           Case{{"ping", Value()}, "07 04 70 69 6e 67 00"},
           // The double's padding counts the method name, from the start of the message.
           Case{{"a", 1.5}, "07 01 61 06 00 00 00 00 00 00 00 00 00 00 f8 3f"},
       }) {
    // The expected text goes through hex() and back so that its spacing and letter case cannot
    // matter, and a mismatch prints as readable bytes.
    EXPECT_EQ(toHex(encodeMethodCall(call)), toHex(hex(bytes))) << call.method;
    auto decoded = decodeMethodCall(hex(bytes));
    ASSERT_TRUE(decoded.ok()) << call.method << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), call);
  }
}

TEST(MethodCodecTest, RejectsBytesThatAreNotOneMethodCall) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* error;
  };
  // A call is one string followed by exactly one value. A name alone is therefore cut short, even
  // for a call without arguments, which needs a closing 00 for null, and a second value after the
  // arguments is left over.
  for (const auto& [name, bytes, error] : {
           Case{"empty", "", "truncated"},
           Case{"name only", "07 05 70 61 73 74 65", "truncated"},
           Case{"name is not a string", "03 01 00 00 00 00", "method name is int32"},
           Case{"bytes left over", "07 01 61 00 00", "left over"},
           Case{"bad arguments", "07 01 61 05", "unknown type byte 5"},
       }) {
    auto decoded = decodeMethodCall(hex(bytes));
    ASSERT_FALSE(decoded.ok()) << name;
    // Looks for a part of the message, so the wording around it can change without breaking the
    // test.
    EXPECT_NE(decoded.error().find(error), std::string::npos) << name << ": " << decoded.error();
  }
}

TEST(MethodCodecTest, EncodesEnvelopesByteForByte) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* expected;
  };
  // The first byte is 00 for success and 01 for an error, and no bytes at all mean not
  // implemented. That byte counts for alignment: the double's type byte sits at offset 1, so six
  // bytes of padding bring its data to offset 8. An error always holds code, message and details,
  // with 00 standing in for a missing message.
  for (const auto& [name, bytes, expected] : {
           Case{"success null", encodeSuccessEnvelope(Value()), "00 00"},
           Case{"success true", encodeSuccessEnvelope(true), "00 01"},
           Case{"success double aligned after the envelope byte", encodeSuccessEnvelope(2.0),
                "00 06 00 00 00 00 00 00 00 00 00 00 00 00 00 40"},
           Case{"error with message", encodeErrorEnvelope("bad", "oops", Value()),
                "01 07 03 62 61 64 07 04 6f 6f 70 73 00"},
           Case{"error without message", encodeErrorEnvelope("bad", std::nullopt, 7),
                "01 07 03 62 61 64 00 03 07 00 00 00"},
           Case{"not implemented", encodeNotImplementedEnvelope(), ""},
       }) {
    EXPECT_EQ(toHex(bytes), toHex(hex(expected))) << name;
  }
}

TEST(MethodCodecTest, DecodesEachEnvelopeKind) {
  auto success = decodeEnvelope(encodeSuccessEnvelope(kPasteArguments));
  ASSERT_TRUE(success.ok()) << success.error();
  EXPECT_TRUE(success.value().isSuccess());
  EXPECT_EQ(success.value().result, kPasteArguments);

  auto error = decodeEnvelope(encodeErrorEnvelope("denied", "not trusted", Value::list({1})));
  ASSERT_TRUE(error.ok()) << error.error();
  EXPECT_TRUE(error.value().isError());
  EXPECT_EQ(error.value().code, "denied");
  EXPECT_EQ(error.value().message, "not trusted");
  EXPECT_EQ(error.value().details, Value::list({1}));

  // With the code alone, the message comes back as absent rather than as an empty string, and the
  // details as null.
  auto noMessage = decodeEnvelope(encodeErrorEnvelope("denied"));
  ASSERT_TRUE(noMessage.ok()) << noMessage.error();
  EXPECT_EQ(noMessage.value().message, std::nullopt);
  EXPECT_TRUE(noMessage.value().details.isNull());

  // Some peers send the stack trace of the failure as a fourth value.
  struct TraceCase {
    const char* name;
    const char* bytes;
    std::optional<std::string> stackTrace;
  };
  // In the first case, 01 is followed by the code "a", a null message, null details and then the
  // trace "at". A null trace reads the same as one that was not sent.
  for (const auto& [name, bytes, stackTrace] : {
           TraceCase{"stack trace", "01 07 01 61 00 00 07 02 61 74", "at"},
           TraceCase{"null stack trace", "01 07 01 61 07 01 62 00 00", std::nullopt},
       }) {
    auto traced = decodeEnvelope(hex(bytes));
    ASSERT_TRUE(traced.ok()) << name << ": " << traced.error();
    EXPECT_TRUE(traced.value().isError()) << name;
    EXPECT_EQ(traced.value().code, "a") << name;
    EXPECT_EQ(traced.value().stackTrace, stackTrace) << name;
  }

  auto notImplemented = decodeEnvelope({});
  ASSERT_TRUE(notImplemented.ok());
  EXPECT_TRUE(notImplemented.value().isNotImplemented());
}

TEST(MethodCodecTest, RejectsMalformedEnvelopes) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* error;
  };
  // The optional fourth value belongs to errors alone: the same kind of string after a success
  // value is left over, as is a fifth value after the trace. The trace cut short declares five
  // bytes and has one, which is reported as running past the end.
  for (const auto& [name, bytes, error] : {
           Case{"success without a value", "00", "truncated"},
           Case{"unknown envelope byte", "02 00", "unknown envelope byte 2"},
           Case{"success with bytes left over", "00 00 00", "left over"},
           Case{"error code not a string", "01 03 01 00 00 00 00 00", "code is not a string"},
           Case{"error message a number", "01 07 01 61 03 01 00 00 00 00",
                "message is neither a string nor null"},
           Case{"error without details", "01 07 01 61 00", "truncated"},
           Case{"invalid UTF-8 in the code", "01 07 01 ff 00 00", "invalid UTF-8"},
           Case{"stack trace a number", "01 07 01 61 00 00 03 01 00 00 00",
                "stack trace is neither a string nor null"},
           Case{"value after the stack trace", "01 07 01 61 00 00 00 00", "left over"},
           Case{"stack trace truncated", "01 07 01 61 00 00 07 05 61", "runs past the end"},
           Case{"success with a second value", "00 00 07 01 61", "left over"},
       }) {
    auto decoded = decodeEnvelope(hex(bytes));
    ASSERT_FALSE(decoded.ok()) << name;
    EXPECT_NE(decoded.error().find(error), std::string::npos) << name << ": " << decoded.error();
  }
}

}  // namespace
}  // namespace engine
