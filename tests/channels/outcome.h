// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: runs a task to its end in the background and keeps what it gave.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/task.h"

namespace engine::testing {

template <typename T>
struct Outcome {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;

  std::string errorText() const { return error ? engine::errorText(error) : "(no error)"; }

  // The error as `E`, or null when it is of another type or there is none.
  template <typename E>
  const E* errorAs() const {
    if (!error) return nullptr;
    try {
      std::rethrow_exception(error);
    } catch (const E& e) {
      return &e;
    } catch (...) {
    }
    return nullptr;
  }
};

// Holds the outcome itself, so that a task finished late (by a loop going away) still
// has somewhere to write.
template <typename T>
Task<> capture(Task<T> task, std::shared_ptr<Outcome<T>> out) {
  try {
    out->value.emplace(co_await std::move(task));
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

// Starts `task` and returns where its outcome will be.
template <typename T>
std::shared_ptr<Outcome<T>> start(Task<T> task) {
  auto out = std::make_shared<Outcome<T>>();
  spawn(capture(std::move(task), out));
  return out;
}

}  // namespace engine::testing
