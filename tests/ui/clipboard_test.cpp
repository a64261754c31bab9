// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard service over the headless platform clipboard.
#include "engine/ui/clipboard.h"

#include <gtest/gtest.h>

#include "engine/core/event_loop.h"
#include "platform/headless/headless_backend.h"

namespace engine {
namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  // The write finishes through this loop, so a test can look at the state before and after it
  // runs.
  EventLoop loop{EventLoop::ClockKind::Virtual};
  platform::headless::HeadlessBackend& desktop = platform::headless::HeadlessBackend::install();
};

TEST_F(ClipboardTest, WriteCompletesOnceThePlatformReportsItDone) {
  Task<> write = Clipboard::setText("ŋ");
  // Starting the write does not finish it; the report arrives only when the loop runs.
  EXPECT_FALSE(write.done());
  loop.runUntilIdle();
  ASSERT_TRUE(write.done());
  std::move(write).result();
  EXPECT_EQ(desktop.clipboardText(), "ŋ");
}

TEST_F(ClipboardTest, FailedWriteIsThrownFromTheAwait) {
  desktop.failClipboardWrites("denied by the system");
  std::string caught;
  auto routine = [&]() -> Task<> {
    try {
      co_await Clipboard::setText("ŋ");
    } catch (const ClipboardError& e) {
      caught = e.what();
    }
  };
  // The coroutine reaches its captures through the lambda object, so `routine` has to stay a named
  // local that outlives the task.
  Task<> run = routine();
  loop.runUntilIdle();
  ASSERT_TRUE(run.done());
  EXPECT_NE(caught.find("denied by the system"), std::string::npos) << caught;
  // A failed write leaves the clipboard without any text.
  EXPECT_EQ(desktop.clipboardText(), std::nullopt);
}

}  // namespace
}  // namespace engine
