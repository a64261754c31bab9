// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/codec/value.h"

#include <charconv>
#include <stdexcept>

namespace engine {
namespace {

template <typename Number>
void appendNumber(std::string& out, Number number) {
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  // Keep a whole double from reading as an integer.
  if constexpr (std::is_floating_point_v<Number>) {
    if (text.find_first_of(".ein") == std::string_view::npos) out += ".0";
  }
}

// Strict UTF-8 (RFC 3629): the second byte's range depends on the first, which rules out
// overlong forms, surrogates and code points past U+10FFFF.
bool validUtf8(const std::uint8_t* bytes, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    if (size - i < length) return false;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xbf) return false;
    }
    i += length;
  }
  return true;
}

// The result is always valid UTF-8, so that error texts built from it can be encoded: a
// string that is not has its bytes above 0x7f written as \x escapes.
void appendQuoted(std::string& out, std::string_view text) {
  const bool escapeHighBytes = !isValidUtf8(text);
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 ||
            (escapeHighBytes && static_cast<unsigned char>(c) >= 0x80)) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append(std::string& out, const Value& value);

template <typename Item>
void appendItems(std::string& out, const std::vector<Item>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    if constexpr (std::is_same_v<Item, Value>) {
      append(out, items[i]);
    } else {
      appendNumber(out, items[i]);
    }
  }
  out += ']';
}

template <typename Item>
void appendTypedList(std::string& out, Value::Type type, const std::vector<Item>& items) {
  out += Value::typeName(type);
  appendItems(out, items);
}

void append(std::string& out, const Value& value) {
  using Type = Value::Type;
  switch (value.type()) {
    case Type::Null:
      out += "null";
      break;
    case Type::Bool:
      out += value.asBool() ? "true" : "false";
      break;
    case Type::Int32:
    case Type::Int64:
      appendNumber(out, value.asInt64());
      break;
    case Type::Double:
      appendNumber(out, value.asDouble());
      break;
    case Type::String:
      appendQuoted(out, value.asString());
      break;
    case Type::Uint8List: {
      // Widened, so that the bytes print as numbers rather than characters.
      const auto& bytes = value.asUint8List();
      appendTypedList(out, Type::Uint8List, std::vector<int>(bytes.begin(), bytes.end()));
      break;
    }
    case Type::Int32List:
      appendTypedList(out, Type::Int32List, value.asInt32List());
      break;
    case Type::Int64List:
      appendTypedList(out, Type::Int64List, value.asInt64List());
      break;
    case Type::Float32List:
      appendTypedList(out, Type::Float32List, value.asFloat32List());
      break;
    case Type::Float64List:
      appendTypedList(out, Type::Float64List, value.asFloat64List());
      break;
    case Type::List:
      appendItems(out, value.asList());
      break;
    case Type::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.asMap()) {
        if (!first) out += ", ";
        first = false;
        append(out, key);
        out += ": ";
        append(out, item);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  return validUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::int64_t Value::asInt64() const {
  if (isInt32()) return std::get<std::int32_t>(storage_);
  return get<std::int64_t>();
}

const Value* Value::find(std::string_view key) const {
  if (!isMap()) return nullptr;
  for (const auto& [entryKey, entryValue] : std::get<Map>(storage_)) {
    if (entryKey.isString() && entryKey.asString() == key) return &entryValue;
  }
  return nullptr;
}

bool operator==(const Value& a, const Value& b) {
  if (a.isInt() && b.isInt()) return a.asInt64() == b.asInt64();
  return a.storage_ == b.storage_;
}

std::string Value::toString() const {
  std::string out;
  append(out, *this);
  return out;
}

std::string_view Value::typeName(Type type) {
  switch (type) {
    case Type::Null:
      return "null";
    case Type::Bool:
      return "bool";
    case Type::Int32:
      return "int32";
    case Type::Int64:
      return "int64";
    case Type::Double:
      return "double";
    case Type::String:
      return "string";
    case Type::Uint8List:
      return "Uint8List";
    case Type::Int32List:
      return "Int32List";
    case Type::Int64List:
      return "Int64List";
    case Type::Float32List:
      return "Float32List";
    case Type::Float64List:
      return "Float64List";
    case Type::List:
      return "list";
    case Type::Map:
      return "map";
  }
  return "unknown";
}

void Value::throwWrongType(Type wanted) const {
  throw std::logic_error("Value is " + std::string(typeName(type())) + ", not " +
                         std::string(typeName(wanted)) + ": " + toString());
}

}  // namespace engine
