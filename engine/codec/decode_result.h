// SPDX-License-Identifier: GPL-3.0-or-later
// `DecodeResult<T>`: what a decoder gives back, either the decoded value or the text of
// why the bytes could not be decoded.
//
// Decoders never throw on bad input; they return a failed result. Reading `value()` of a
// failed result is a programming error.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace engine {

template <typename T>
class [[nodiscard]] DecodeResult {
 public:
  static DecodeResult success(T value) {
    DecodeResult result;
    result.value_.emplace(std::move(value));
    return result;
  }
  static DecodeResult failure(std::string error) {
    DecodeResult result;
    result.error_ = std::move(error);
    return result;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Throws std::logic_error for a failed result.
  const T& value() const& {
    checkOk();
    return *value_;
  }
  T&& value() && {
    checkOk();
    return std::move(*value_);
  }
  // Empty for a successful result.
  const std::string& error() const { return error_; }

 private:
  DecodeResult() = default;
  void checkOk() const {
    if (!ok())
      throw std::logic_error("value() of a failed decode (" + error_ + "): check ok() first");
  }
  std::optional<T> value_;
  std::string error_;
};

}  // namespace engine
