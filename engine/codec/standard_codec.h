// SPDX-License-Identifier: GPL-3.0-or-later
// The standard message codec: a `Value` to bytes and back.
//
// The wire form is little-endian: one type byte per value, then its payload; sizes take
// one, three or five bytes; doubles and typed lists are padded to their alignment,
// counted from the start of the message. Decoding trusts nothing: truncated or
// malformed bytes, invalid UTF-8, nesting deeper than `kMaxNestingDepth` or bytes left
// over give a failed `DecodeResult`, never a crash, and no allocation larger than the
// input warrants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codec/decode_result.h"
#include "engine/codec/value.h"

namespace engine {

// How many lists and maps a message may hold inside one another.
inline constexpr int kMaxNestingDepth = 64;

// Throws std::invalid_argument for a string that is not valid UTF-8; every other value
// encodes.
std::vector<std::uint8_t> encodeMessage(const Value& value);

// Exactly one value: bytes after it are an error.
DecodeResult<Value> decodeMessage(std::span<const std::uint8_t> bytes);

// The pieces the codecs are built from, for formats that put several values in one
// message (the method codec). Alignment is counted from the start of `out`. They throw as
// `encodeMessage` does.
void writeValue(std::vector<std::uint8_t>& out, const Value& value);
void writeString(std::vector<std::uint8_t>& out, std::string_view text);

// Reads values one after another from one message. The first failure sticks: every
// later read fails too, and `error()` says what went wrong first and where.
class CodecReader {
 public:
  explicit CodecReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool readValue(Value& out) { return readValue(out, 0); }
  bool readByte(std::uint8_t& out) {
    if (offset_ == bytes_.size()) return failTruncated(1);
    out = bytes_[offset_++];
    return true;
  }
  // Fails, with the count of bytes left over, unless the whole message has been read.
  bool expectEnd();

  bool atEnd() const { return offset_ == bytes_.size(); }
  std::size_t offset() const { return offset_; }
  const std::string& error() const { return error_; }
  // Records `error` at the current offset, unless a failure is already recorded.
  bool fail(std::string_view error);

 private:
  bool readValue(Value& out, int depth);
  bool readSize(std::uint32_t& out);
  bool readRaw(void* out, std::size_t count);
  template <typename Number>
  bool readNumber(Number& out);
  bool failTruncated(std::size_t needed);
  bool skipPadding(std::size_t alignment);
  // Typed lists are aligned to their item size.
  template <typename Item>
  bool readTypedList(Value& out);

  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  std::string error_;
};

}  // namespace engine
