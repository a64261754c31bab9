// SPDX-License-Identifier: GPL-3.0-or-later
// The outcome of a window-system operation: success, or failure with the system's reason.
//
// AppKit's operations return nothing; ours return a Status that callers which cannot fail
// in AppKit may ignore, so that a plug-in can report what the window system refused.
#pragma once

#include <string>
#include <utility>

namespace platform {

class Status {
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

}  // namespace platform
