// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's remembered place: the state file's round trip, a place no longer on any
// screen, a damaged file, and a folder that cannot be written.
#include "host/panel_place.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/event_loop.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using platform::NSPoint;
using platform::NSRect;
using platform::NSSize;
using namespace std::chrono_literals;

// The size used for every fit test: a place is the panel's top-left corner, and the panel covers
// 490 points to the right of it and 185 below.
constexpr NSSize kPanel{490, 185};
// Two screens side by side with their top edges level: the first spans x 0 to 1280 and y 0 to 800,
// the second x 1280 to 3200 and y 0 to 1080.
const std::vector<NSRect> kScreens{{{0, 0}, {1280, 800}}, {{1280, 0}, {1920, 1080}}};

class PanelPlaceTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep parallel runs apart, and remove_all clears what an
  // earlier run may have left. The inner folder is not created here, so saving has to make it.
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) /
             ("kelvanu-place-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    file = folder / "kelvanu" / "place";
  }
  void TearDown() override { fs::remove_all(folder); }

  // Replaces any earlier content. The stream is a temporary, closed at the end of the statement,
  // so the text is on disk before a load follows.
  void write(const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  fs::path folder, file;
};

TEST_F(PanelPlaceTest, APlaceWrittenIsThePlaceReadAtTheNextStart) {
  {
    PanelPlace place(file);
    place.load();
    EXPECT_EQ(place.remembered(), std::nullopt);
    place.panelMoved({1500.4, 20.6});
    place.saveIfChanged();
  }
  // The folder made for the file is open to its owner alone, mode 0700.
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  PanelPlace next(file);
  ::testing::internal::CaptureStderr();
  next.load();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(next.remembered(), (NSPoint{1500, 21}));
  EXPECT_EQ(next.originFor(kPanel, kScreens), (NSPoint{1500, 21}));
}

TEST_F(PanelPlaceTest, APlaceIsUsedOnlyWhenThePanelLiesWhollyOnAScreen) {
  struct Case {
    NSPoint place;
    bool used;
  };
  // The panel must fit on a single screen. At x 790 it ends at 1280, the first screen's edge; at
  // 791 it reaches 1281 and straddles both screens, so the place is refused. At 2710,895 it ends
  // at exactly 3200,1080 and still fits.
  for (const auto& [place, used] : {
           Case{{0, 0}, true},
           Case{{790, 615}, true},   // the bottom-right corner of the first screen
           Case{{791, 615}, false},  // one point past it, where no screen continues
           Case{{1280 + 1430, 895}, true}, Case{{-10, 100}, false},  // left of every screen
           Case{{100, 700}, false},    // sticks out below the first screen
           Case{{4000, 3000}, false},  // a screen that is gone
       }) {
    write(PanelPlace::format(place));
    PanelPlace remembered(file);
    remembered.load();
    EXPECT_EQ(remembered.originFor(kPanel, kScreens).has_value(), used)
        << place.x << "," << place.y;
  }
}

TEST_F(PanelPlaceTest, ADamagedOrForeignFileIsIgnoredWithOneLine) {
  // Has to match the header PanelPlace expects; otherwise the later texts would be refused for
  // their first line and not for the damage they stand for.
  const std::string header = "# Kelvanu: where the panel was when it last ran\n";
  // The ELF literal is split because E is a hexadecimal digit and would be read as part of the
  // escape. Its length of 9 is given explicitly.
  for (const std::string& text : {
           std::string(""),
           std::string("garbage"),
           std::string("\x7f"
                       "ELF\x02\x01\x01\xff\xfe",
                       9),
           header,
           header + "x=10\n",
           header + "x=10\ny=\n",
           header + "x=10\ny=20",
           header + "x=10\ny=20\nz=30\n",
           header + "x=1e3\ny=20\n",
           header + "x=99999999999999999999\ny=20\n",
           header + "x=10\ny=-9999999\n",
           header + "y=20\nx=10\n",
           std::string(10000, 'x'),
       }) {
    write(text);
    PanelPlace place(file);
    ::testing::internal::CaptureStderr();
    place.load();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(place.remembered(), std::nullopt) << text;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    EXPECT_EQ(said.find('\xff'), std::string::npos) << "the file's bytes reached the terminal";
  }
  // A folder where the file should be.
  fs::remove(file);
  // The loop left a regular file at this path, which had to be removed before a folder could take
  // its place.
  fs::create_directories(file);
  PanelPlace place(file);
  ::testing::internal::CaptureStderr();
  place.load();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("not a regular file"), std::string::npos);
}

TEST_F(PanelPlaceTest, AnUnwritableFolderIsReportedOnceAndChangesNothing) {
  // A file where the state folder should be: no folder can be made there, even by root.
  fs::create_directories(folder);
  std::ofstream(folder / "kelvanu") << "in the way\n";
  // A virtual clock, so advancing five seconds runs the delayed save without waiting.
  engine::EventLoop loop(engine::EventLoop::ClockKind::Virtual);
  PanelPlace place(file);
  place.load();
  ::testing::internal::CaptureStderr();
  // Two moves, each given time to save, and an explicit save make three chances to complain; one
  // line in all is expected.
  place.panelMoved({10, 20});
  loop.advance(5s);
  place.panelMoved({30, 40});
  loop.advance(5s);
  place.saveIfChanged();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("cannot keep the panel's place"), std::string::npos) << said;
  EXPECT_TRUE(fs::is_regular_file(folder / "kelvanu"));
}

TEST_F(PanelPlaceTest, ADragIsWrittenOnceItStops) {
  engine::EventLoop loop(engine::EventLoop::ClockKind::Virtual);
  PanelPlace place(file);
  // Fifty moves 20 ms apart cover one second of virtual time, with no file allowed after any of
  // them. Within two seconds of the last move it must hold x = 49, the final position.
  for (int x = 0; x < 50; ++x) {
    place.panelMoved({static_cast<double>(x), 10});
    loop.advance(20ms);
    EXPECT_FALSE(fs::exists(file)) << "written while the panel was still moving";
  }
  loop.advance(2s);
  PanelPlace read(file);
  read.load();
  EXPECT_EQ(read.remembered(), (NSPoint{49, 10}));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace host
