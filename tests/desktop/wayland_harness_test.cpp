// SPDX-License-Identifier: GPL-3.0-or-later
// The Wayland desktop the other Wayland tests stand on, checked with programs that are not
// ours: a headless sway as the desktop's user, clicks of our virtual pointer reaching a
// GTK entry through the compositor, the screenshots that find a window's rectangle, the
// clipboard tools, and XWayland on request.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/desktop/wayland_desktop.h"

namespace {

using namespace desktop_test;

// The real user id of a running process.
int uidOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) == 0) return std::stoi(line.substr(4));
  }
  return -1;
}

class WaylandHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = WaylandDesktop::unavailable()) GTEST_SKIP() << *why;
  }
};

TEST_F(WaylandHarness, SwayRunsAsTheDesktopUserWithOneOutputAndStopsWhenAsked) {
  WaylandDesktop desktop;
  EXPECT_FALSE(desktop.waylandDisplay().empty());
  EXPECT_TRUE(desktop.xDisplay().empty()) << "XWayland runs although it was not asked for";
  EXPECT_EQ(uidOf(desktop.compositorPid()), geteuid() == 0 ? 65534 : static_cast<int>(getuid()));
  const std::string outputs = desktop.swaymsg({"-t", "get_outputs", "-r"});
  EXPECT_NE(outputs.find("\"HEADLESS-1\""), std::string::npos) << outputs;
  EXPECT_NE(outputs.find("\"width\": 1280"), std::string::npos) << outputs;
  EXPECT_NE(outputs.find("\"height\": 800"), std::string::npos) << outputs;
  const Screenshot shot = desktop.screenshot();
  EXPECT_EQ(shot.width, 1280);
  EXPECT_EQ(shot.height, 800);
  EXPECT_TRUE(desktop.stop()) << "sway had to be killed";
}

// The window rule puts the targets where the tests look for them, and a screenshot taken
// before a window shows, compared with one after, finds exactly its rectangle: the way the
// tests measure the panel. Then clicks of the virtual pointer arrive through the
// compositor: a hundred sent at once all reach the GTK entry under them. The pointer is
// made first: a client learns of a new pointer device only after a round of messages, and
// drops the clicks until then.
TEST_F(WaylandHarness, ScreenshotsFindAWindowAndClicksReachIt) {
  WaylandDesktop desktop;
  VirtualPointer pointer(desktop);
  const Screenshot before = desktop.screenshot();
  ASSERT_TRUE(before.valid());
  GtkEntryTarget entry(desktop);
  ASSERT_TRUE(entry.waitReady()) << entry.process().errors();
  EXPECT_EQ(entry.displayKind(), "GdkWaylandDisplay");
  Rect area;
  // Until it is on screen there, clicks could land where it was first mapped.
  ASSERT_TRUE(waitUntil([&] {
    area = changedArea(before, desktop.screenshot());
    return area == kTargetArea;
  })) << "the entry's window is at "
      << area.x << "," << area.y << " " << area.width << " x " << area.height;

  const int x = kTargetArea.x + kTargetArea.width / 2, y = kTargetArea.y + kTargetArea.height / 2;
  for (int i = 0; i < 100; ++i) pointer.click(x, y);
  ASSERT_TRUE(pointer.sync());
  EXPECT_TRUE(waitUntil([&] { return entry.buttonPresses() >= 100; }))
      << entry.buttonPresses() << " of 100 clicks arrived";
  // Outside the entry's window nothing arrives: after a click there and one more on the
  // entry, the entry has seen one more.
  pointer.click(100, 100);
  pointer.click(x, y);
  ASSERT_TRUE(pointer.sync());
  EXPECT_TRUE(waitUntil([&] { return entry.buttonPresses() >= 101; }));
  EXPECT_EQ(entry.buttonPresses(), 101);
}

TEST_F(WaylandHarness, ClipboardToolsAndFootRunOnTheDesktop) {
  WaylandDesktop desktop;
  ASSERT_EQ(desktop.runToEnd({"wl-copy", "ŋ"}), 0);
  std::string pasted;
  ASSERT_EQ(desktop.runToEnd({"wl-paste", "-n"}, &pasted), 0);
  EXPECT_EQ(pasted, "ŋ");

  FootTarget foot(desktop);
  EXPECT_TRUE(foot.waitReady()) << foot.process().errors() << "\nfoot's window is at "
                                << desktop.windowRect("kelvanu-target-foot").x;
}

TEST_F(WaylandHarness, XWaylandOnRequestTakesX11Clients) {
  WaylandDesktop desktop({.xwayland = true});
  ASSERT_FALSE(desktop.xDisplay().empty());
  std::string root;
  EXPECT_EQ(desktop.runToEnd({"xwininfo", "-root"}, &root), 0);
  EXPECT_NE(root.find("Width: 1280"), std::string::npos) << root;
}

}  // namespace
