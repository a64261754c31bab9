// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/error_trap.h"

namespace platform::x11 {
namespace {

// The innermost trap. Xlib keeps one error handler for the whole process, so the traps
// form a stack that the handler walks.
ErrorTrap* gInnermost = nullptr;

}  // namespace

ErrorTrap::ErrorTrap(Display* display)
    : display_(display), outer_(gInnermost), previousHandler_(nullptr) {
  // Errors of requests made before the trap belong to whoever made them.
  XSync(display_, False);
  previousHandler_ = XSetErrorHandler(&ErrorTrap::onError);
  gInnermost = this;
}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  gInnermost = outer_;
  XSetErrorHandler(previousHandler_);
}

bool ErrorTrap::failed() {
  XSync(display_, False);
  return firstError_ != Success;
}

int ErrorTrap::onError(Display* display, XErrorEvent* error) {
  for (ErrorTrap* trap = gInnermost; trap != nullptr; trap = trap->outer_) {
    if (trap->display_ == display) {
      if (trap->firstError_ == Success) trap->firstError_ = error->error_code;
      return 0;
    }
  }
  // Not ours: hand it to the handler that was there before the outermost trap.
  ErrorTrap* outermost = gInnermost;
  while (outermost != nullptr && outermost->outer_ != nullptr) outermost = outermost->outer_;
  if (outermost != nullptr && outermost->previousHandler_ != nullptr) {
    return outermost->previousHandler_(display, error);
  }
  return 0;
}

}  // namespace platform::x11
