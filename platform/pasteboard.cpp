// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pasteboard.h"

#include <memory>

#include "platform/backend.h"
#include "platform/run_loop.h"

namespace platform {
namespace {

// Checks text as UTF-8 and passes it to the backend's clipboard, reporting the outcome through
// `done`. Text that fails the check never reaches the backend. A failure found here, or a backend
// answer that arrives during the call, is posted to the run loop, so `done` does not run inside
// `writeString`.
bool isValidUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    int extra;
    char32_t value;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      value = lead & 0x07;
    } else {
      return false;
    }
    // `i + extra` is the index of the sequence's last byte: a three-byte lead at index 0 of a
    // two-byte text gives 2 >= 2, a truncated sequence.
    if (i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms: 0xC0 0xAF decodes to 0x2F, below the 0x80 that two bytes must reach.
    if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

NSPasteboard& NSPasteboard::generalPasteboard() {
  static NSPasteboard pasteboard;
  return pasteboard;
}

void NSPasteboard::writeString(std::string utf8,
                               std::function<void(std::optional<std::string> failure)> done) {
  if (!isValidUtf8(utf8)) {
    runLoop().post([done = std::move(done)] {
      if (done) done("the text is not valid UTF-8");
    });
    return;
  }
  // The backend may answer at once; the answer still reaches `done` only from a later task.
  auto inCall = std::make_shared<bool>(true);
  backend().writeClipboard(
      std::move(utf8), [inCall, done = std::move(done)](std::optional<std::string> failure) {
        if (!done) return;
        // The flag is shared because the callback may run after `writeString` has returned, when a
        // local variable would be gone.
        if (*inCall) {
          runLoop().post([done, failure = std::move(failure)] { done(failure); });
        } else {
          done(std::move(failure));
        }
      });
  *inCall = false;
}

}  // namespace platform
