// SPDX-License-Identifier: GPL-3.0-or-later
// Typing on a headless sway into clients that read more than the keysym, and under load:
// Chromium (native Wayland) acts on a key's evdev code, and a burst of clicks far faster
// than a hand's must neither lose letters nor get the program dropped by the compositor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/desktop/wayland_desktop.h"
#include "tests/desktop/wayland_kelvanu.h"

namespace {

using namespace desktop_test;

// Decodes the %XX escapes of encodeURIComponent.
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Chromium on the Wayland platform showing a page with one text area that holds "ok" with
// the caret after it; the page puts the area's text (escaped to ASCII) and the number of
// focus losses in its title, which sway's tree shows.
class ChromiumTarget {
 public:
  static constexpr const char* kTitle = "kelvanu-target-chromium";
  static constexpr const char* kStartText = "ok";

  explicit ChromiumTarget(WaylandDesktop& desktop)
      : desktop_(desktop), page_(desktop.workDir() / "page.html") {
    {
      std::ofstream out(page_);
      out << "<!doctype html><meta charset=utf-8><title>" << kTitle << "</title>\n"
          << "<textarea id=t autofocus>" << kStartText << "</textarea>\n"
          << "<script>\n"
             "const t = document.getElementById('t');\n"
             "let blurs = 0;\n"
             "const show = () => { document.title = '"
          << kTitle
          << " ' + blurs + ' ' + (document.hasFocus() && document.activeElement === t ? 'f' : "
             "'n') + ' [' + encodeURIComponent(t.value) + ']'; };\n"
             "t.addEventListener('input', show);\n"
             "t.addEventListener('blur', () => { ++blurs; show(); });\n"
             "t.addEventListener('focus', show);\n"
             "window.addEventListener('focus', show);\n"
             "t.focus(); t.setSelectionRange(t.value.length, t.value.length); show();\n"
             "setInterval(show, 200);\n"
             "</script>\n";
    }
    std::vector<std::string> argv = {"chromium",
                                     "--ozone-platform=wayland",
                                     "--user-data-dir=" + (desktop.workDir() / "chromium").string(),
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-gpu",
                                     "--window-size=320,120",
                                     "--disable-extensions",
                                     "--disable-sync",
                                     "--password-store=basic",
                                     "--app=file://" + page_.string()};
    // Chromium refuses to start as root with its sandbox.
    if (geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
    process_ = std::make_unique<UserProcess>(desktop, argv);
  }

  // Waits until the page shows, placed in kTargetArea's corner, away from the panel
  // (Chromium may keep a size of its own choosing, which sway centres there).
  bool waitReady(std::chrono::milliseconds timeout = 30000ms) {
    return waitUntil(
        [&] {
          read();
          const Rect r = desktop_.windowRect(title_);
          return !r.empty() && r.x >= kTargetArea.x && r.y >= kTargetArea.y;
        },
        timeout);
  }
  // Waits until the text area has the keyboard focus: the headless seat has a keyboard
  // only once the program has made its virtual one.
  bool waitFocused(std::chrono::milliseconds timeout = 10000ms) {
    return waitUntil(
        [&] {
          read();
          return focused_;
        },
        timeout);
  }
  // The text area's text now.
  std::string text() {
    read();
    return text_;
  }
  // What the window showed last, for a failure's message.
  std::string describe() {
    read();
    const Rect r = desktop_.windowRect(title_);
    return "title \"" + title_ + "\" at " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
           std::to_string(r.width) + " x " + std::to_string(r.height);
  }
  int focusLosses() {
    read();
    return blurs_;
  }
  UserProcess& process() { return *process_; }

 private:
  // The title in sway's tree: "kelvanu-target-chromium BLURS f|n [TEXT]".
  void read() {
    const std::string tree = desktop_.swaymsg({"-t", "get_tree"});
    const std::string key = std::string("\"name\": \"") + kTitle + " ";
    const std::size_t at = tree.find(key);
    if (at == std::string::npos) return;
    const std::size_t end = tree.find('"', at + 9);
    title_ = tree.substr(at + 9, end - at - 9);
    int blurs = 0;
    char focus = 'n';
    if (std::sscanf(title_.c_str() + std::string(kTitle).size(), " %d %c", &blurs, &focus) != 2) {
      return;
    }
    blurs_ = blurs;
    focused_ = focus == 'f';
    const std::size_t open = title_.find('['), close = title_.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open) {
      text_ = percentDecoded(title_.substr(open + 1, close - open - 1));
    }
  }

  WaylandDesktop& desktop_;
  std::filesystem::path page_;
  std::unique_ptr<UserProcess> process_;
  std::string title_, text_;
  int blurs_ = 0;
  bool focused_ = false;
};

class ProgramOnWaylandTyping : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = WaylandDesktop::unavailable()) GTEST_SKIP() << *why;
#ifndef KELVANU_HAS_WAYLAND_BACKEND
    GTEST_SKIP() << "this build has no Wayland backend";
#endif
    desktop_ = std::make_unique<WaylandDesktop>();
    pointer_ = std::make_unique<VirtualPointer>(*desktop_);
    pointer_->park();
  }

  void startProgram() {
    program_ = std::make_unique<KelvanuOnWayland>(*desktop_);
    // Beside a browser that has just started, on two loaded cores, the first start (which
    // lays its text out) can take seconds.
    ASSERT_TRUE(program_->waitForPanel(30000ms)) << program_->process().errors();
  }

  void TearDown() override {
    program_.reset();
    pointer_.reset();
    desktop_.reset();
  }

  std::unique_ptr<WaylandDesktop> desktop_;
  std::unique_ptr<VirtualPointer> pointer_;
  std::unique_ptr<KelvanuOnWayland> program_;
};

// Every letter into Chromium's text area, one click after the other: none is taken for
// Escape or Backspace (or any other key Chromium acts on), and the text typed before them
// stays.
TEST_F(ProgramOnWaylandTyping, ChromiumGetsEveryLetterAndKeepsTheTextBeforeThem) {
  if (access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  ChromiumTarget chromium(*desktop_);
  ASSERT_TRUE(chromium.waitReady())
      << "Chromium never showed its page focused: " << chromium.describe() << "; it says:\n"
      << chromium.process().errors().substr(0, 3000);
  ASSERT_EQ(chromium.text(), ChromiumTarget::kStartText);
  startProgram();
  ASSERT_TRUE(chromium.waitFocused()) << chromium.describe();
  const int lossesAtStart = chromium.focusLosses();

  std::string expected = ChromiumTarget::kStartText;
  for (int key = 0; key < 24; ++key) {
    expected += kWaylandPanelLetters[static_cast<std::size_t>(key)];
    program_->clickKey(*pointer_, key);
    ASSERT_TRUE(pointer_->sync());
    // A letter that Chromium drops, or a key it takes for another, shows here at once.
    waitUntil([&] { return chromium.text().size() >= expected.size(); }, 10000ms);
    ASSERT_EQ(chromium.text(), expected)
        << "after a click on " << kWaylandPanelLetters[static_cast<std::size_t>(key)];
  }
  EXPECT_EQ(chromium.focusLosses(), lossesAtStart);
}

// Far more clicks than a hand makes, sent as fast as the virtual pointer can (a few
// hundred within a fraction of a second): the compositor keeps the program's connection,
// and every letter arrives, in order, with the clipboard holding the last.
TEST_F(ProgramOnWaylandTyping, ABurstOfClicksTypesEveryLetterInOrderAndTheConnectionStays) {
  GtkEntryTarget entry(*desktop_);
  ASSERT_TRUE(entry.waitReady()) << entry.process().errors();
  startProgram();

  constexpr int kClicks = 1000;
  std::string expected;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kClicks; ++i) {
    // Steps of 5 visit every key, and neighbours are never the same key.
    const int key = (i * 5) % 24;
    program_->clickKey(*pointer_, key);
    expected += kWaylandPanelLetters[static_cast<std::size_t>(key)];
  }
  ASSERT_TRUE(pointer_->sync(20000ms)) << pointer_->process().errors() << "\ncompositor "
                                       << (desktop_->running() ? "runs" : "ended") << ":\n"
                                       << desktop_->logTail() << "\nprogram:\n"
                                       << program_->process().errors();
  const auto sent = std::chrono::steady_clock::now() - started;
  waitUntil([&] { return entry.text().size() >= expected.size() || program_->process().exited(); },
            60000ms);
  ASSERT_FALSE(program_->process().exited())
      << "the program ended with status " << program_->process().exitStatus() << ":\n"
      << program_->process().errors() << "\ncompositor:\n"
      << desktop_->logTail();
  EXPECT_EQ(entry.text(), expected)
      << "the clicks took " << std::chrono::duration_cast<std::chrono::milliseconds>(sent).count()
      << " ms to send";
  std::string clipboard;
  EXPECT_EQ(desktop_->runToEnd({"wl-paste", "-n"}, &clipboard), 0);
  EXPECT_EQ(clipboard, kWaylandPanelLetters[static_cast<std::size_t>(((kClicks - 1) * 5) % 24)]);
  EXPECT_EQ(entry.focusOuts(), 0);
}

}  // namespace
