// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/codec/standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace engine {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the codec copies numbers as they lie in memory, which is the wire's order");

enum TypeByte : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Enough for a typical channel message in one allocation.
constexpr std::size_t kInitialCapacity = 64;

void writeRaw(std::vector<std::uint8_t>& out, const void* data, std::size_t count) {
  if (count == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + count);
}

template <typename Number>
void writeNumber(std::vector<std::uint8_t>& out, Number number) {
  writeRaw(out, &number, sizeof number);
}

void writeSize(std::vector<std::uint8_t>& out, std::size_t size) {
  if (size < 254) {
    out.push_back(static_cast<std::uint8_t>(size));
  } else if (size <= 0xffff) {
    out.push_back(254);
    writeNumber(out, static_cast<std::uint16_t>(size));
  } else if (size <= 0xffffffff) {
    out.push_back(255);
    writeNumber(out, static_cast<std::uint32_t>(size));
  } else {
    throw std::length_error("the codec cannot write a size above 2^32 - 1");
  }
}

void writePadding(std::vector<std::uint8_t>& out, std::size_t alignment) {
  out.resize((out.size() + alignment - 1) / alignment * alignment, 0);
}

template <typename Item>
void writeTypedList(std::vector<std::uint8_t>& out, TypeByte type, const std::vector<Item>& items) {
  out.push_back(type);
  writeSize(out, items.size());
  writePadding(out, sizeof(Item));
  writeRaw(out, items.data(), items.size() * sizeof(Item));
}

}  // namespace

void writeString(std::vector<std::uint8_t>& out, std::string_view text) {
  // Refused here rather than written for the other side's decoder to reject.
  if (!isValidUtf8(text)) {
    throw std::invalid_argument("cannot encode a string that is not valid UTF-8: " +
                                Value(text).toString());
  }
  out.push_back(kString);
  writeSize(out, text.size());
  writeRaw(out, text.data(), text.size());
}

void writeValue(std::vector<std::uint8_t>& out, const Value& value) {
  using Type = Value::Type;
  switch (value.type()) {
    case Type::Null:
      out.push_back(kNull);
      break;
    case Type::Bool:
      out.push_back(value.asBool() ? kTrue : kFalse);
      break;
    case Type::Int32:
    case Type::Int64: {
      const std::int64_t number = value.asInt64();
      if (number >= std::numeric_limits<std::int32_t>::min() &&
          number <= std::numeric_limits<std::int32_t>::max()) {
        out.push_back(kInt32);
        writeNumber(out, static_cast<std::int32_t>(number));
      } else {
        out.push_back(kInt64);
        writeNumber(out, number);
      }
      break;
    }
    case Type::Double:
      out.push_back(kFloat64);
      writePadding(out, 8);
      writeNumber(out, value.asDouble());
      break;
    case Type::String:
      writeString(out, value.asString());
      break;
    case Type::Uint8List:
      writeTypedList(out, kUint8List, value.asUint8List());
      break;
    case Type::Int32List:
      writeTypedList(out, kInt32List, value.asInt32List());
      break;
    case Type::Int64List:
      writeTypedList(out, kInt64List, value.asInt64List());
      break;
    case Type::Float32List:
      writeTypedList(out, kFloat32List, value.asFloat32List());
      break;
    case Type::Float64List:
      writeTypedList(out, kFloat64List, value.asFloat64List());
      break;
    case Type::List:
      out.push_back(kList);
      writeSize(out, value.asList().size());
      for (const Value& item : value.asList()) writeValue(out, item);
      break;
    case Type::Map:
      out.push_back(kMap);
      writeSize(out, value.asMap().size());
      for (const auto& [key, item] : value.asMap()) {
        writeValue(out, key);
        writeValue(out, item);
      }
      break;
  }
}

std::vector<std::uint8_t> encodeMessage(const Value& value) {
  std::vector<std::uint8_t> out;
  out.reserve(kInitialCapacity);
  writeValue(out, value);
  return out;
}

DecodeResult<Value> decodeMessage(std::span<const std::uint8_t> bytes) {
  CodecReader reader(bytes);
  Value value;
  if (!reader.readValue(value) || !reader.expectEnd()) {
    return DecodeResult<Value>::failure(reader.error());
  }
  return DecodeResult<Value>::success(std::move(value));
}

bool CodecReader::fail(std::string_view error) {
  if (error_.empty()) {
    error_ = std::string(error) + " at offset " + std::to_string(offset_);
  }
  // Nothing more is read after a failure.
  offset_ = bytes_.size();
  return false;
}

bool CodecReader::failTruncated(std::size_t needed) {
  return fail("truncated message: " + std::to_string(needed) + " bytes needed, " +
              std::to_string(bytes_.size() - offset_) + " left");
}

// A failure leaves the offset at the end, so every later read fails too.
bool CodecReader::readRaw(void* out, std::size_t count) {
  if (bytes_.size() - offset_ < count) return failTruncated(count);
  if (count > 0) std::memcpy(out, bytes_.data() + offset_, count);
  offset_ += count;
  return true;
}

template <typename Number>
bool CodecReader::readNumber(Number& out) {
  if (bytes_.size() - offset_ < sizeof(Number)) return failTruncated(sizeof(Number));
  std::memcpy(&out, bytes_.data() + offset_, sizeof(Number));
  offset_ += sizeof(Number);
  return true;
}

bool CodecReader::expectEnd() {
  if (!error_.empty()) return false;
  if (atEnd()) return true;
  return fail(std::to_string(bytes_.size() - offset_) + " bytes left over after the message");
}

bool CodecReader::readSize(std::uint32_t& out) {
  std::uint8_t first = 0;
  if (!readByte(first)) return false;
  if (first < 254) {
    out = first;
    return true;
  }
  if (first == 254) {
    std::uint16_t size = 0;
    if (!readNumber(size)) return false;
    out = size;
    return true;
  }
  return readNumber(out);
}

bool CodecReader::skipPadding(std::size_t alignment) {
  const std::size_t aligned = (offset_ + alignment - 1) / alignment * alignment;
  if (aligned > bytes_.size()) return fail("truncated message: padding runs past the end");
  offset_ = aligned;
  return true;
}

template <typename Item>
bool CodecReader::readTypedList(Value& out) {
  std::uint32_t count = 0;
  if (!readSize(count) || !skipPadding(sizeof(Item))) return false;
  // Checked before allocating, so a hostile size cannot ask for more than the input holds.
  if (count > (bytes_.size() - offset_) / sizeof(Item)) {
    return fail("list of " + std::to_string(count) + " items runs past the end of the message");
  }
  auto& items = out.storage_.emplace<std::vector<Item>>(count);
  return readRaw(items.data(), count * sizeof(Item));
}

bool CodecReader::readValue(Value& out, int depth) {
  std::uint8_t type = 0;
  if (!readByte(type)) return false;
  switch (type) {
    case kNull:
      out.storage_.emplace<std::monostate>();
      return true;
    case kTrue:
      out.storage_.emplace<bool>(true);
      return true;
    case kFalse:
      out.storage_.emplace<bool>(false);
      return true;
    case kInt32: {
      std::int32_t number = 0;
      if (!readNumber(number)) return false;
      out.storage_ = number;
      return true;
    }
    case kInt64: {
      std::int64_t number = 0;
      if (!readNumber(number)) return false;
      out.storage_ = number;
      return true;
    }
    case kFloat64: {
      double number = 0;
      if (!skipPadding(8) || !readNumber(number)) return false;
      out.storage_ = number;
      return true;
    }
    case kString: {
      std::uint32_t size = 0;
      if (!readSize(size)) return false;
      if (size > bytes_.size() - offset_) {
        return fail("string of " + std::to_string(size) +
                    " bytes runs past the end of the message");
      }
      const auto* text = bytes_.data() + offset_;
      if (!isValidUtf8({reinterpret_cast<const char*>(text), size})) {
        return fail("invalid UTF-8 in string");
      }
      out.storage_.emplace<std::string>(reinterpret_cast<const char*>(text), size);
      offset_ += size;
      return true;
    }
    case kUint8List:
      return readTypedList<std::uint8_t>(out);
    case kInt32List:
      return readTypedList<std::int32_t>(out);
    case kInt64List:
      return readTypedList<std::int64_t>(out);
    case kFloat32List:
      return readTypedList<float>(out);
    case kFloat64List:
      return readTypedList<double>(out);
    case kList:
    case kMap: {
      if (depth >= kMaxNestingDepth) {
        return fail("lists and maps nested deeper than " + std::to_string(kMaxNestingDepth));
      }
      std::uint32_t count = 0;
      if (!readSize(count)) return false;
      // Every value takes at least one byte, so a count above what is left is a lie; the
      // check bounds the allocation below by the size of the input.
      const std::size_t perItem = type == kMap ? 2 : 1;
      if (count > (bytes_.size() - offset_) / perItem) {
        return fail(std::string(type == kMap ? "map" : "list") + " of " + std::to_string(count) +
                    " items runs past the end of the message");
      }
      if (type == kList) {
        for (Value& item : out.storage_.emplace<Value::List>(count)) {
          if (!readValue(item, depth + 1)) return false;
        }
      } else {
        for (auto& [key, item] : out.storage_.emplace<Value::Map>(count)) {
          if (!readValue(key, depth + 1) || !readValue(item, depth + 1)) return false;
        }
      }
      return true;
    }
    default:
      --offset_;
      return fail("unknown type byte " + std::to_string(type));
  }
}

}  // namespace engine
