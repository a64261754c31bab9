// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzz targets' seed corpora: one folder per target under the folder given,
// one small file per input. The committed corpora under fuzz/corpus/ were made with it;
// run it again after changing the seeds:
//   build/fuzz/fuzz/seed_corpus_writer fuzz/corpus
//
// The seeds are valid encodings of every kind of value and of the channels' real calls,
// sizes at the edges of the one-, three- and five-byte forms, and inputs a decoder must
// refuse (truncations, bad type bytes, invalid UTF-8, nesting past the limit, sizes
// beyond the buffer, bytes left over), so that the fuzzer starts from both sides of
// every check.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/codec/method_codec.h"
#include "engine/codec/standard_codec.h"
#include "engine/codec/value.h"
#include "engine/ui/kept_text_layouts.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using engine::Value;

// Fills one folder per fuzz target with small binary files, each named after the case it holds.
// `main` calls one writer per target, and each writer gets a `CorpusFolder` that has just been
// emptied and adds its seeds to it. Valid seeds come from the engine's own encoders; malformed
// ones are spelled out byte by byte or made by cutting, extending or altering an encoding. The
// writers share only the small helpers that join bytes, nest lists and build paste arguments.
class CorpusFolder {
 public:
  CorpusFolder(const std::filesystem::path& root, const std::string& target) : dir_(root / target) {
    // Clears the folder first, so that seeds renamed or dropped since the last run do not linger.
    // Files put there by other means, such as inputs a fuzzer has added, go too.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }

  // Names must be unique within a folder, since opening an existing file empties it. The name with
  // `_truncated` added counts too when `addWithTruncation` is used.
  void add(const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // The whole input and the same without its last byte.
  void addWithTruncation(const std::string& name, const Bytes& bytes) {
    add(name, bytes);
    // An empty input has no last byte to drop, and `end() - 1` would then point before its start.
    // A one-byte input gives an empty truncated file.
    if (!bytes.empty()) add(name + "_truncated", Bytes(bytes.begin(), bytes.end() - 1));
  }

 private:
  std::filesystem::path dir_;
};

Bytes join(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Wraps the integer 1 in `depth` lists: 0 gives the bare 1, and 2 gives [[1]].
Value nested(int depth) {
  Value value = 1;
  for (int i = 0; i < depth; ++i) value = Value::list(std::move(value));
  return value;
}

// Takes values rather than a bool and a string, so that seeds can also pass arguments of the wrong
// type.
Value paste(Value isMac, Value text) {
  return Value::map({{"isMac", std::move(isMac)}, {"char", std::move(text)}});
}

void writeCodecSeeds(CorpusFolder folder) {
  using engine::encodeMessage;
  // The string and list lengths sit on both sides of each change of size form: 253 is the last to
  // fit in one byte, 254 to 65535 take the marker 254 and two bytes, and 65536 takes the marker
  // 255 and four.
  const std::pair<const char*, Value> values[] = {
      {"null", Value()},
      {"true", true},
      {"false", false},
      {"int32_zero", 0},
      {"int32_min", std::numeric_limits<std::int32_t>::min()},
      {"int64_min", std::numeric_limits<std::int64_t>::min()},
      {"int64_max", std::numeric_limits<std::int64_t>::max()},
      {"double_half", 0.5},
      {"double_nan", std::numeric_limits<double>::quiet_NaN()},
      {"double_minus_infinity", -std::numeric_limits<double>::infinity()},
      {"string_empty", ""},
      {"string_eng", "ŋ"},
      {"string_letters", "Ɓ ɓ Ɗ ɗ À à Ñ ñ Ŋ ŋ Ã ã Ƴ ƴ É é Ë ë Ó ó Ŝ ŝ Ŧ ŧ"},
      {"string_four_byte", "\xF0\x9D\x84\x9E"},
      {"string_253", std::string(253, 'a')},
      {"string_254", std::string(254, 'b')},
      {"string_65535", std::string(65535, 'c')},
      {"string_65536", std::string(65536, 'd')},
      {"uint8_list_empty", Value::Uint8List{}},
      {"uint8_list", Value::Uint8List{0, 1, 254, 255}},
      {"uint8_list_254", Value::Uint8List(254, 7)},
      {"int32_list", Value::Int32List{-1, 0, 1}},
      {"int32_list_empty", Value::Int32List{}},
      {"int64_list", Value::Int64List{std::numeric_limits<std::int64_t>::min(), 2}},
      {"float32_list", Value::Float32List{1.5f, -0.0f}},
      {"float64_list", Value::Float64List{3.25, std::numeric_limits<double>::infinity()}},
      {"list_mixed", Value::list(Value(), true, 7, 2.5, "x", Value::Int32List{5})},
      {"list_empty", Value::List{}},
      {"list_253", Value::List(253, Value())},
      {"list_254", Value::List(254, Value(false))},
      {"map_paste", paste(true, "ŋ")},
      {"map_any_keys", Value::map({{1, "one"}, {Value(), Value::list(2.0)}, {"k", Value::Map{}}})},
      {"map_empty", Value::Map{}},
      {"nested_at_limit", nested(engine::kMaxNestingDepth - 1)},
      // A double after a string: its padding depends on where it starts.
      {"double_after_string", Value::list("abc", 1.0, Value::Float64List{2.0})},
  };
  // Cutting the last byte leaves the sizes as written: `string_253` still announces 253 letters,
  // but only 252 follow.
  for (const auto& [name, value] : values) folder.addWithTruncation(name, encodeMessage(value));

  folder.add("empty", {});
  folder.add("unknown_type_5", {5});
  folder.add("unknown_type_15", {15});
  folder.add("unknown_type_255", {255});
  // The first 0 is a whole message, a null, which leaves the second byte over.
  folder.add("bytes_left_over", {0, 0});
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, which would lie between
  // 0x80 and 0xBF.
  folder.add("string_invalid_utf8", {7, 2, 0xC3, 0x28});
  // These two bytes would give 0x2F, a slash, which UTF-8 requires to be written as one byte.
  folder.add("string_overlong_utf8", {7, 2, 0xC0, 0xAF});
  // The three bytes work out to U+D800, half of a surrogate pair, which UTF-8 may not carry.
  folder.add("string_surrogate_utf8", {7, 3, 0xED, 0xA0, 0x80});
  // Announces 4294967295 bytes and holds one, so a decoder has to compare the size with what is
  // left before it reserves or reads anything.
  folder.add("string_size_beyond_buffer", {7, 255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'});
  folder.add("list_size_beyond_buffer", {12, 255, 0xFF, 0xFF, 0xFF, 0x7F});
  // Announces 65535 elements of eight bytes each, with nothing behind the size.
  folder.add("int64_list_size_beyond_buffer", {10, 254, 0xFF, 0xFF});
  // One entry is announced, and its key is a null, but the input ends where the value should
  // start.
  folder.add("map_missing_value", {13, 1, 0});
  // The double itself starts at offset 8, so bytes 1 to 7 are padding, and the first of them is
  // 0xAA instead of zero.
  folder.add("double_bad_padding", {6, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Holds two lists more than `nested_at_limit`, so the lists alone exceed the limit, whether or
  // not the innermost 1 counts as a level.
  folder.add("nested_past_limit", encodeMessage(nested(engine::kMaxNestingDepth + 1)));
  // Writes the size 1 in the three-byte form, although it would fit in one byte.
  folder.add("size_254_form_for_small", {7, 254, 1, 0, 'a'});
}

void writeMethodCodecSeeds(CorpusFolder folder) {
  using engine::encodeMethodCall;
  folder.addWithTruncation("paste_eng", encodeMethodCall("paste", paste(true, "ŋ")));
  folder.addWithTruncation("set_focalisable_true", encodeMethodCall("setFocalisable", true));
  folder.addWithTruncation("set_focalisable_false", encodeMethodCall("setFocalisable", false));
  folder.add("accessibilite_autorisee", encodeMethodCall("accessibiliteAutorisee", {}));
  // The name's length moves the argument, and with it the padding of its doubles. In `method_254`
  // the name takes 1 + 3 + 254 = 258 bytes, so the double's type byte is at offset 258 and its
  // value starts at 264, after five bytes of padding.
  folder.add("method_253", encodeMethodCall(std::string(253, 'm'), Value::Float64List{1.0}));
  folder.add("method_254", encodeMethodCall(std::string(254, 'm'), 1.0));
  folder.add("method_empty", encodeMethodCall("", Value::List{}));
  // The message is one list, so the first value read, where the name belongs, is not a string.
  folder.add("method_not_a_string", engine::encodeMessage(Value::list(3, 4)));
  // A name alone: the input ends where the arguments should start.
  folder.add("method_only", engine::encodeMessage("paste"));
  folder.add("call_bytes_left_over", join(encodeMethodCall("paste", {}), {0}));

  // This envelope is no bytes at all, so the seed is an empty file.
  folder.add("envelope_not_implemented", engine::encodeNotImplementedEnvelope());
  folder.addWithTruncation("envelope_success_null", engine::encodeSuccessEnvelope({}));
  folder.addWithTruncation("envelope_success_true", engine::encodeSuccessEnvelope(true));
  folder.addWithTruncation("envelope_success_double", engine::encodeSuccessEnvelope(2.5));
  folder.addWithTruncation("envelope_error",
                           engine::encodeErrorEnvelope("error", "refused", Value::list(1, "why")));
  folder.addWithTruncation("envelope_error_no_message", engine::encodeErrorEnvelope("code"));
  {
    // An error envelope with the stack trace some peers add as a fourth value.
    auto traced = engine::encodeErrorEnvelope("error", "refused");
    engine::writeString(traced, "at main");
    folder.addWithTruncation("envelope_error_stack_trace", traced);
  }
  folder.add("envelope_unknown_kind", {2, 0});
  // After the error kind come the int32 1 as the code, a null message and null details, so the
  // code's type is the only fault.
  folder.add("envelope_error_code_not_string", {1, 3, 1, 0, 0, 0, 0, 0});
}

void writeWindowChannelSeeds(CorpusFolder folder) {
  using engine::encodeMethodCall;
  folder.addWithTruncation("set_focalisable_true", encodeMethodCall("setFocalisable", true));
  folder.addWithTruncation("set_focalisable_false", encodeMethodCall("setFocalisable", false));
  // From here to the map, the method stays the same and only the argument changes, to values that
  // are not booleans, among them 1, the text "true" and a list holding true.
  folder.add("set_focalisable_int", encodeMethodCall("setFocalisable", 1));
  folder.add("set_focalisable_text", encodeMethodCall("setFocalisable", "true"));
  folder.add("set_focalisable_null", encodeMethodCall("setFocalisable", {}));
  folder.add("set_focalisable_list", encodeMethodCall("setFocalisable", Value::list(true)));
  folder.add("set_focalisable_map",
             encodeMethodCall("setFocalisable", Value::map({{"focalisable", true}})));
  folder.add("set_focalisable_left_over", join(encodeMethodCall("setFocalisable", true), {1}));
  folder.add("other_method", encodeMethodCall("setFocusable", true));
  folder.add("paste_on_window_channel", encodeMethodCall("paste", paste(true, "ŋ")));
  folder.add("empty", {});
  folder.add("method_only", engine::encodeMessage("setFocalisable"));
}

void writeSimulateChannelSeeds(CorpusFolder folder) {
  using engine::encodeMethodCall;
  folder.addWithTruncation("paste_eng", encodeMethodCall("paste", paste(true, "ŋ")));
  folder.add("paste_not_mac", encodeMethodCall("paste", paste(false, "Ɓ")));
  // One character beyond U+FFFF, U+1D11E, which becomes two UTF-16 units in a key event, where "ŋ"
  // needs one.
  folder.add("paste_four_byte", encodeMethodCall("paste", paste(true, "\xF0\x9D\x84\x9E")));
  folder.add("paste_several", encodeMethodCall("paste", paste(true, "ÀàÑñ")));
  folder.add("paste_empty_text", encodeMethodCall("paste", paste(true, "")));
  folder.add("paste_253", encodeMethodCall("paste", paste(true, std::string(253, 'a'))));
  folder.add("paste_254", encodeMethodCall("paste", paste(true, std::string(254, 'a'))));
  folder.add("paste_65535", encodeMethodCall("paste", paste(true, std::string(65535, 'a'))));
  // Still a well-formed paste for the simulate channel's target, which asks for text keys and a
  // text "char" but not for "isMac".
  folder.add("paste_char_only", encodeMethodCall("paste", Value::map({{"char", "é"}})));
  // 0x14B is the code point of "ŋ", given as a number where text is expected.
  folder.add("paste_char_not_text", encodeMethodCall("paste", paste(true, 0x14B)));
  folder.add("paste_no_char", encodeMethodCall("paste", Value::map({{"isMac", true}})));
  // The "char" is fine, but the integer key 1 makes the target treat the whole paste as malformed.
  folder.add("paste_other_key", encodeMethodCall("paste", Value::map({{"char", "ŋ"}, {1, true}})));
  folder.add("paste_list", encodeMethodCall("paste", Value::list(true, "ŋ")));
  folder.add("paste_text", encodeMethodCall("paste", "ŋ"));
  // The map is written by hand: two entries, "isMac" with true and "char" with a one-byte string.
  // That byte, 0xFF, never occurs in UTF-8, and everything around it is well formed.
  folder.add("paste_invalid_utf8",
             join(engine::encodeMessage("paste"),
                  {13, 2, 7, 5, 'i', 's', 'M', 'a', 'c', 1, 7, 4, 'c', 'h', 'a', 'r', 7, 1, 0xFF}));
  folder.add("accessibilite_autorisee", encodeMethodCall("accessibiliteAutorisee", {}));
  folder.add("demander_accessibilite", encodeMethodCall("demanderAccessibilite", {}));
  folder.add("demander_accessibilite_args", encodeMethodCall("demanderAccessibilite", 42));
  folder.add("other_method", encodeMethodCall("coller", paste(true, "ŋ")));
  folder.add("empty", {});
}

// The kept text's target reads its input as a file without its check sum (the target
// adds it), so the seeds are files with the last eight bytes left off.
void writeKeptTextSeeds(CorpusFolder folder) {
  auto body = [](const engine::KeptTextLayouts& kept) {
    const std::string file = engine::encodeKeptTextLayouts(kept);
    return Bytes(file.begin(), file.end() - 8);
  };
  // One object is built up through the rest of the function, so the order matters: the first seed
  // has only a version, the next has every part filled, and the last differs from that by one font
  // index.
  engine::KeptTextLayouts kept;
  kept.version = "0.1.0/1";
  folder.add("nothing_kept", body(kept));
  kept.environment = {{"HOME", "/home/ada"}, {"FONTCONFIG_FILE", std::nullopt}};
  kept.stamps = {{"/etc/fonts/fonts.conf", true, 1700000000123456789, 2500},
                 {"/home/ada/.fonts", false, 0, 0}};
  kept.fonts = {{.pattern = "Liberation Mono:style=Bold:file=/usr/share/fonts/a.ttf",
                 .fontMatrix = {20, 0, 0, 20, 0, 0},
                 .deviceMatrix = {1, 0, 0, 1, 0, 0},
                 .options = {1, 0, 2, 1},
                 .file = "/usr/share/fonts/a.ttf"}};
  kept.entries.push_back({{.text = "Ɓɓ",
                           .family = "Courier New",
                           .size = 20,
                           .weight = 600,
                           .lineHeight = 1.35,
                           .align = 1,
                           .minWidth = 0,
                           .maxWidth = std::numeric_limits<double>::infinity(),
                           .options = {1, 0, 2, 1}},
                          {.width = 24.5,
                           .height = 22.75,
                           .shiftX = -0.5,
                           .shiftY = 0,
                           .runs = {{0, 0, 18000, {{38, 0, 0}, {912, 12288, -100}}}},
                           .drawnByPango = false,
                           .missing = {0x10FFFD}}});
  folder.addWithTruncation("one_paragraph", body(kept));
  // `fonts` has a single entry, so 0 is the only index in range and 3 points past the end. Once
  // the target has added the check sum, the decoder can get as far as this index.
  kept.entries[0].paragraph.runs[0].font = 3;
  folder.add("font_out_of_range", body(kept));
}

}  // namespace

int main(int argc, char** argv) {
  // Stops before any folder is touched, since each `CorpusFolder` made below deletes what it
  // finds.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // The folder object is built as the writer's argument, so each folder is emptied just before it
  // is filled. Other folders under the root are left alone.
  writeCodecSeeds(CorpusFolder(root, "codec_decode"));
  writeMethodCodecSeeds(CorpusFolder(root, "method_call_decode"));
  writeWindowChannelSeeds(CorpusFolder(root, "window_channel_handler"));
  writeSimulateChannelSeeds(CorpusFolder(root, "simulate_channel_handler"));
  writeKeptTextSeeds(CorpusFolder(root, "kept_text_layouts_decode"));
  return 0;
}
