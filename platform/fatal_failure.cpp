// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fatal_failure.h"

#include <utility>

#include "platform/run_loop.h"

namespace platform {
namespace {

std::string& reported() {
  static std::string reason;
  return reason;
}

bool& failed() {
  static bool value = false;
  return value;
}

}  // namespace

void reportFatalFailure(std::string reason) {
  if (!failed()) {
    failed() = true;
    reported() = std::move(reason);
  }
  if (hasRunLoop()) runLoop().quit();
}

const std::string& fatalFailure() {
  return reported();
}

bool hasFatalFailure() {
  return failed();
}

void clearFatalFailureForTesting() {
  failed() = false;
  reported().clear();
}

}  // namespace platform
