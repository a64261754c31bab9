// SPDX-License-Identifier: GPL-3.0-or-later
// The system clipboard, as the UI uses it: writing plain text.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/core/task.h"

namespace engine {

// The clipboard refused a write; `what()` gives the platform's reason.
class ClipboardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Clipboard {
 public:
  // Replaces the clipboard's content with `text` (UTF-8) as plain text. Completes once
  // the platform reports the write done, never before the caller's next suspension; a
  // failed write throws `ClipboardError` from the `co_await`.
  static Task<> setText(std::string text);
};

}  // namespace engine
