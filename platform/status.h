// SPDX-License-Identifier: GPL-3.0-or-later
// The outcome of a fallible platform or engine call: `Status` (success, or failure with a
// reason a person can read) and `Result<T>` (a value, or that failure).
//
// Both are [[nodiscard]]: a caller handles the failure, passes it up, or says with a
// `(void)` cast that the call's failure changes nothing for it (AppKit's own operations
// return nothing, so the host ignores most of ours on purpose). The reason is one line,
// without the program's name: only the program's entry adds that, says it, and ends.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class [[nodiscard]] Status {
 public:
  static Status success() { return Status{}; }
  static Status failure(std::string reason) { return Status{std::move(reason)}; }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // The reason of a failure; empty on success.
  const std::string& error() const { return error_; }

 private:
  Status() = default;
  explicit Status(std::string reason) : failed_(true), error_(std::move(reason)) {}

  bool failed_ = false;
  std::string error_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: a value is a success
  Result(Status failure) : error_(std::move(failure)) {  // NOLINT: so is passing one up
    assert(!error_.ok() && "a Result is made from a value or from a failed Status");
  }
  static Result failure(std::string reason) { return Result(Status::failure(std::move(reason))); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The value of a success.
  T& value() {
    assert(ok() && "value() of a failed Result: check ok() first");
    return *value_;
  }
  const T& value() const {
    assert(ok() && "value() of a failed Result: check ok() first");
    return *value_;
  }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The reason of a failure; empty on success.
  const std::string& error() const { return error_.error(); }
  // The outcome without the value.
  const Status& status() const { return error_; }

 private:
  std::optional<T> value_;
  Status error_ = Status::success();
};

}  // namespace platform
