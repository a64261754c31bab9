// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's remembered zoom: the steps of Ctrl and the wheel, the state file's round
// trip, and a damaged file.
#include "host/panel_zoom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace host {
namespace {

namespace fs = std::filesystem;

// Checks the zoom's steps as a table of start, direction and result, then its file through load(),
// save() and saveSoon(). The file tests work in a folder of their own and build a new PanelZoom
// for each call, so a value read back is not held by the object that wrote it. The damaged files
// are written by the test itself, and standard error is captured around load().
TEST(PanelZoomTest, TheWheelGoesByStepsAndStopsAtTheEnds) {
  struct Case {
    double from;
    bool larger;
    double to;
  };
  for (const auto& [from, larger, to] : {
           // 1.1 lies between two stops, so a step goes to the nearest stop on that side, 1.25 or
           // 1.0, not by a fixed amount.
           Case{1.0, true, 1.25},
           Case{1.0, false, 0.75},
           Case{2.0, true, 2.5},
           Case{2.5, true, 3.0},
           Case{3.0, true, 3.0},
           Case{0.75, false, 0.75},
           Case{1.1, true, 1.25},
           Case{1.1, false, 1.0},
           Case{2.9, true, 3.0},
           Case{0.8, false, 0.75},
       }) {
    EXPECT_DOUBLE_EQ(PanelZoom::step(from, larger), to) << from << (larger ? " up" : " down");
  }
}

class PanelZoomFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) /
             ("kelvanu-zoom-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    // Two levels deep and not created here: save() has to make the folders itself.
    file = folder / "kelvanu" / "zoom";
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder, file;
};

TEST_F(PanelZoomFileTest, AZoomKeptIsTheZoomReadAtTheNextStart) {
  EXPECT_EQ(PanelZoom(file).load(), 1.0);  // A first run.
  for (double zoom : {0.75, 1.25, 2.0, 3.0}) {
    PanelZoom(file).save(zoom);
    EXPECT_EQ(PanelZoom(file).load(), zoom);
  }
  // A zoom waiting to be kept is written when the program ends.
  { PanelZoom(file).saveSoon(1.5); }
  // The temporary is destroyed at the end of its statement, so the waiting zoom must be on disk
  // before this load().
  EXPECT_EQ(PanelZoom(file).load(), 1.5);
}

TEST_F(PanelZoomFileTest, ADamagedFileIsIgnoredWithOneLine) {
  const std::string header = "# Kelvanu: how many times its size the panel is drawn\n";
  // In order: out of range, a decimal comma, no value, no final newline, no header, not a number.
  for (const std::string& text :
       {header + "zoom=9\n", header + "zoom=1,5\n", header + "zoom=\n", header + "zoom=2",
        std::string("zoom=2\n"), header + "zoom=nan\n"}) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PanelZoom(file).load(), 1.0) << text;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace host
