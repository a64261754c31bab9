// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard the Wayland backend sets, read back through wl-paste on a headless sway:
// the letter under every text type, and under STRING (Latin-1 by X's definition) only
// when Latin-1 holds it, then in Latin-1.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/desktop/wayland_desktop.h"
#include "tests/desktop/wayland_kelvanu.h"

namespace {

using namespace desktop_test;

class ProgramOnWaylandClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = WaylandDesktop::unavailable()) GTEST_SKIP() << *why;
#ifndef KELVANU_HAS_WAYLAND_BACKEND
    GTEST_SKIP() << "this build has no Wayland backend";
#endif
    desktop_ = std::make_unique<WaylandDesktop>();
    pointer_ = std::make_unique<VirtualPointer>(*desktop_);
    pointer_->park();
    program_ = std::make_unique<KelvanuOnWayland>(*desktop_);
    ASSERT_TRUE(program_->waitForPanel()) << program_->process().errors();
  }

  // The clipboard's text under `type`; nullopt when it is not offered under it (or the
  // clipboard is empty).
  std::optional<std::string> paste(const std::string& type) {
    std::string types;
    if (desktop_->runToEnd({"wl-paste", "--list-types"}, &types) != 0) return std::nullopt;
    if (("\n" + types).find("\n" + type + "\n") == std::string::npos) return std::nullopt;
    std::string text;
    if (desktop_->runToEnd({"wl-paste", "-n", "-t", type}, &text) != 0) return std::nullopt;
    return text;
  }

  // Clicks key `index` and waits until the clipboard holds `utf8`.
  void copyWithKey(int index, const std::string& utf8) {
    program_->clickKey(*pointer_, index);
    ASSERT_TRUE(pointer_->sync());
    ASSERT_TRUE(waitUntil([&] { return paste("text/plain;charset=utf-8") == utf8; }))
        << "the clipboard never held " << utf8;
  }

  std::unique_ptr<WaylandDesktop> desktop_;
  std::unique_ptr<VirtualPointer> pointer_;
  std::unique_ptr<KelvanuOnWayland> program_;
};

TEST_F(ProgramOnWaylandClipboard, StringIsLatin1AndOfferedOnlyForLettersLatin1Holds) {
  struct Case {
    int key;
    std::string utf8;
    std::optional<std::string> latin1;
  };
  // ŋ (key 9) is beyond Latin-1, ñ (key 7) within it.
  const Case cases[] = {{9, "ŋ", std::nullopt}, {7, "ñ", std::string("\xf1")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    copyWithKey(c.key, c.utf8);
    EXPECT_EQ(paste("UTF8_STRING"), c.utf8);
    EXPECT_EQ(paste("TEXT"), c.utf8);
    EXPECT_EQ(paste("STRING"), c.latin1);
  }
  program_->click(*pointer_, PanelLayout::closeButton(PanelLayout::kPanelWidth));
  ASSERT_TRUE(pointer_->sync());
  ASSERT_TRUE(program_->process().waitForExit(5000ms));
  EXPECT_EQ(program_->process().exitStatus(), 0) << program_->process().errors();
}

}  // namespace
