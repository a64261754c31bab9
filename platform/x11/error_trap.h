// SPDX-License-Identifier: GPL-3.0-or-later
// Catches the X protocol errors of a stretch of requests instead of letting Xlib's
// default handler end the process.
//
// Requests that name another client's window (a selection requestor, a focus target)
// can fail at any time because that client may be gone. Make them inside an ErrorTrap
// and ask `failed()` afterwards: it syncs with the server, so every error of the
// requests made so far has been seen. Errors of other connections pass through to the
// handler that was installed before. Traps nest; only use them on the loop's thread.
#pragma once

#include <X11/Xlib.h>

namespace platform::x11 {

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Syncs, then says whether any request on this display failed since the trap was set.
  bool failed();
  // The error code of the first failure (Success when none).
  int firstError() const { return firstError_; }

 private:
  static int onError(Display* display, XErrorEvent* error);

  Display* display_;
  ErrorTrap* outer_;
  XErrorHandler previousHandler_;
  int firstError_ = Success;
};

}  // namespace platform::x11
