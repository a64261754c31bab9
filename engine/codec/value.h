// SPDX-License-Identifier: GPL-3.0-or-later
// `Value`: one value of the standard codec, as it travels over a channel.
//
// A value is null, a boolean, an integer (int32 or int64), a double, a UTF-8 string, a
// typed list (uint8, int32, int64, float32, float64), a list of values, or a map. A map
// keeps its entries in the order they were built, and any value may be a key. The two
// integer widths compare equal when they hold the same number, because the codec writes
// every integer that fits as int32 whatever width it had when built.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class Value {
 public:
  using Uint8List = std::vector<std::uint8_t>;
  using Int32List = std::vector<std::int32_t>;
  using Int64List = std::vector<std::int64_t>;
  using Float32List = std::vector<float>;
  using Float64List = std::vector<double>;
  using List = std::vector<Value>;
  using Map = std::vector<std::pair<Value, Value>>;

  // In the order of `Storage`'s alternatives.
  enum class Type {
    Null,
    Bool,
    Int32,
    Int64,
    Double,
    String,
    Uint8List,
    Int32List,
    Int64List,
    Float32List,
    Float64List,
    List,
    Map,
  };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool value) : storage_(value) {}
  // Signed integers up to 32 bits are int32, wider ones and unsigned 32-bit ones int64.
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
      Value(T value) {
    static_assert(std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t),
                  "an unsigned 64-bit integer has no wire form; convert it to std::int64_t");
    if constexpr (std::is_signed_v<T> && sizeof(T) <= sizeof(std::int32_t)) {
      storage_.emplace<std::int32_t>(value);
    } else {
      storage_.emplace<std::int64_t>(static_cast<std::int64_t>(value));
    }
  }
  Value(double value) : storage_(value) {}
  Value(const char* text) : storage_(std::in_place_type<std::string>, text) {}
  Value(std::string text) : storage_(std::move(text)) {}
  Value(std::string_view text) : storage_(std::in_place_type<std::string>, text) {}
  Value(Uint8List list) : storage_(std::move(list)) {}
  Value(Int32List list) : storage_(std::move(list)) {}
  Value(Int64List list) : storage_(std::move(list)) {}
  Value(Float32List list) : storage_(std::move(list)) {}
  Value(Float64List list) : storage_(std::move(list)) {}
  Value(List list) : storage_(std::move(list)) {}
  Value(Map map) : storage_(std::move(map)) {}
  // Any other pointer would silently become a bool.
  template <typename T>
  requires(!std::same_as<std::remove_cv_t<T>, char>) Value(T*)
  = delete;

  // `Value::map({{"isMac", true}, {"char", "ŋ"}})`, entries in the order given.
  static Value map(std::initializer_list<std::pair<Value, Value>> entries) { return Map(entries); }
  static Value list(std::initializer_list<Value> items) { return List(items); }
  // The same without braces: `Value::map("isMac", true, "char", "ŋ")`, keys and values
  // alternating. GCC 12 cannot compile a braced list inside a `co_await` expression
  // ("array used as initializer"); these forms work there, and move their arguments in.
  template <typename... KeysAndValues>
  requires(sizeof...(KeysAndValues) % 2 == 0) static Value map(KeysAndValues&&... keysAndValues) {
    Map entries;
    entries.reserve(sizeof...(KeysAndValues) / 2);
    addEntries(entries, std::forward<KeysAndValues>(keysAndValues)...);
    return entries;
  }
  template <typename... Items>
  static Value list(Items&&... items) {
    List values;
    values.reserve(sizeof...(Items));
    (values.emplace_back(std::forward<Items>(items)), ...);
    return values;
  }

  Type type() const { return static_cast<Type>(storage_.index()); }

  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInt32() const { return type() == Type::Int32; }
  bool isInt64() const { return type() == Type::Int64; }
  // Either integer width.
  bool isInt() const { return isInt32() || isInt64(); }
  bool isDouble() const { return type() == Type::Double; }
  bool isString() const { return type() == Type::String; }
  bool isUint8List() const { return type() == Type::Uint8List; }
  bool isInt32List() const { return type() == Type::Int32List; }
  bool isInt64List() const { return type() == Type::Int64List; }
  bool isFloat32List() const { return type() == Type::Float32List; }
  bool isFloat64List() const { return type() == Type::Float64List; }
  bool isList() const { return type() == Type::List; }
  bool isMap() const { return type() == Type::Map; }

  // Each accessor throws std::logic_error, naming both types, when the value is of
  // another type: check with the matching `is...()` first.
  bool asBool() const { return get<bool>(); }
  std::int32_t asInt32() const { return get<std::int32_t>(); }
  // Either integer width, widened.
  std::int64_t asInt64() const;
  double asDouble() const { return get<double>(); }
  const std::string& asString() const { return get<std::string>(); }
  const Uint8List& asUint8List() const { return get<Uint8List>(); }
  const Int32List& asInt32List() const { return get<Int32List>(); }
  const Int64List& asInt64List() const { return get<Int64List>(); }
  const Float32List& asFloat32List() const { return get<Float32List>(); }
  const Float64List& asFloat64List() const { return get<Float64List>(); }
  const List& asList() const { return get<List>(); }
  const Map& asMap() const { return get<Map>(); }
  List& asList() { return get<List>(); }
  Map& asMap() { return get<Map>(); }

  // The value of the first map entry whose key is the string `key`; null when this is
  // not a map or has no such entry.
  const Value* find(std::string_view key) const;

  // Same type and contents; int32 and int64 compare by number.
  friend bool operator==(const Value& a, const Value& b);

  // A readable rendering for test output and error texts: null, true, 42, 1.5,
  // "text", [1, 2], {"isMac": true}, Uint8List[1, 2].
  std::string toString() const;

  static std::string_view typeName(Type type);

 private:
  // The decoder builds values in place.
  friend class CodecReader;

  using Storage =
      std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, Uint8List,
                   Int32List, Int64List, Float32List, Float64List, List, Map>;

  template <typename T>
  const T& get() const {
    if (auto* held = std::get_if<T>(&storage_)) return *held;
    throwWrongType(static_cast<Type>(indexOf<T>(static_cast<Storage*>(nullptr))));
  }
  template <typename T>
  T& get() {
    return const_cast<T&>(std::as_const(*this).get<T>());
  }
  template <typename T, typename... Alternatives>
  static constexpr std::size_t indexOf(std::variant<Alternatives...>*) {
    std::size_t index = 0;
    (void)((std::is_same_v<T, Alternatives> ? false : (++index, true)) && ...);
    return index;
  }
  [[noreturn]] void throwWrongType(Type wanted) const;
  static void addEntries(Map&) {}
  template <typename Key, typename Item, typename... Rest>
  static void addEntries(Map& entries, Key&& key, Item&& item, Rest&&... rest) {
    entries.emplace_back(Value(std::forward<Key>(key)), Value(std::forward<Item>(item)));
    addEntries(entries, std::forward<Rest>(rest)...);
  }

  Storage storage_;
};

// Whether `text` is well-formed UTF-8: no overlong forms, surrogates or code points past
// U+10FFFF.
bool isValidUtf8(std::string_view text);

// For test output.
inline std::ostream& operator<<(std::ostream& out, const Value& value) {
  return out << value.toString();
}

}  // namespace engine
