// SPDX-License-Identifier: GPL-3.0-or-later
// Where the panel goes at start when a place is remembered, and which of its places is
// kept: the keyboard panel's, never the help page's.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "host/main_panel_window.h"
#include "host/panel_place.h"
#include "tests/host/host_test_support.h"

namespace host::testing {
namespace {

using namespace platform;

constexpr NSSize kStartUpSize{460, 560};
constexpr NSSize kKeyboardSize{490, 185};
constexpr NSSize kHelpSize{520, 640};

class PanelWindowPlaceTest : public HostTest {
 protected:
  PanelWindowPlaceTest()
      : file(std::filesystem::path(::testing::TempDir()) /
             ("kelvanu-window-place-" + std::to_string(::getpid())) / "place") {
    std::filesystem::remove_all(file.parent_path());
  }
  ~PanelWindowPlaceTest() override {
    MainPanelWindow::place = nullptr;
    std::filesystem::remove_all(file.parent_path());
  }

  // A panel as the interface file makes it, and the UI's start-up moves: sized and
  // centred at the start-up size, then fixed at the keyboard size and centred again.
  std::shared_ptr<MainPanelWindow> startPanel(PanelPlace& place) {
    MainPanelWindow::place = &place;
    auto panel = std::make_shared<MainPanelWindow>();
    panel->initWithContentRect({{0, 0}, kStartUpSize}, 15, NSBackingStoreBuffered, false);
    (void)panel->setContentSize(kStartUpSize);
    (void)panel->setFrameOrigin({730, 292});
    (void)panel->setMinSize(kKeyboardSize);
    (void)panel->setMaxSize(kKeyboardSize);
    (void)panel->setFrameOrigin({715, 480});
    return panel;
  }

  std::optional<NSPoint> kept() {
    PanelPlace read(file);
    read.load();
    return read.remembered();
  }

  std::filesystem::path file;
};

TEST_F(PanelWindowPlaceTest, TheStartUpMovesGoToARememberedPlaceThatIsOnScreen) {
  struct Case {
    NSPoint remembered;
    NSPoint expected;
  };
  for (const auto& [remembered, expected] : {
           Case{{100, 200}, {100, 200}},
           Case{{1900, 200}, {715, 480}},  // off the 1920-wide screen: centred
       }) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << PanelPlace::format(remembered);
    PanelPlace place(file);
    place.load();
    auto panel = startPanel(place);
    EXPECT_EQ(panel->frame(), (NSRect{expected, kKeyboardSize})) << remembered.x;
    // A start that centres the panel keeps the place the user chose, for a later start
    // on the larger screen.
    place.saveIfChanged();
    EXPECT_EQ(kept(), remembered) << remembered.x;
    // Later moves go where they are asked, and are kept.
    (void)panel->setFrameOrigin({40, 50});
    EXPECT_EQ(panel->frame().origin, (NSPoint{40, 50}));
    place.saveIfChanged();
    EXPECT_EQ(kept(), (NSPoint{40, 50})) << remembered.x;
    panel->close();
    loop.runUntilIdle();
  }
}

TEST_F(PanelWindowPlaceTest, TheHelpPagesPlaceIsNeverKept) {
  PanelPlace place(file);
  place.load();
  auto panel = startPanel(place);
  place.saveIfChanged();
  EXPECT_EQ(kept(), std::nullopt) << "a first start keeps no place until the panel moves";

  // The help page opens, and the user drags it elsewhere: nothing new is kept.
  (void)panel->setMaxSize(kHelpSize);
  (void)panel->setMinSize(kHelpSize);
  (void)panel->setFrameOrigin({300, 250});
  place.saveIfChanged();
  EXPECT_EQ(kept(), std::nullopt);

  // Back to the keys, where the help page was: that is the panel's place now.
  (void)panel->setMinSize(kKeyboardSize);
  (void)panel->setMaxSize(kKeyboardSize);
  place.saveIfChanged();
  EXPECT_EQ(kept(), (NSPoint{300, 250}));
  panel->close();
  loop.runUntilIdle();
}

}  // namespace
}  // namespace host::testing
