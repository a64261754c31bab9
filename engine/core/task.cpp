// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/task.h"

#include "engine/core/debug_log.h"

namespace engine {

// `error` must not be null, as rethrowing a null pointer is undefined; the rethrow lets the
// handlers tell a `std::exception` from any other thrown type.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void reportUnhandledError(const std::exception_ptr& error) {
  debugLog("Unhandled asynchronous error: " + errorText(error));
}

}  // namespace engine
