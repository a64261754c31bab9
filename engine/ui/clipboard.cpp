// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/clipboard.h"

#include "platform/pasteboard.h"

namespace engine {

// Bridges the pasteboard's callback to an awaitable task: the callback completes or fails its copy
// of the completer, and the coroutine waits on the task taken from it beforehand.
Task<> Clipboard::setText(std::string text) {
  Completer<> written;
  Task<> done = written.task();
  platform::NSPasteboard::generalPasteboard().writeString(
      std::move(text), [written](std::optional<std::string> failure) mutable {
        if (failure)
          written.fail(
              std::make_exception_ptr(ClipboardError("clipboard write failed: " + *failure)));
        else
          written.complete();
      });
  co_await std::move(done);
}

}  // namespace engine
