// SPDX-License-Identifier: GPL-3.0-or-later
// Pointer handling driven with synthetic events: taps, tap cancel beyond the tolerance,
// pans winning over taps, enter and exit (also with the button held), cursors, wheel
// scrolling.
#include <string>
#include <vector>

#include "tests/ui/ui_test_support.h"

namespace engine::testing {
namespace {

class PointerTest : public UiTest {
 protected:
  std::function<void()> log(std::string what) {
    return [this, what] { events.push_back(what); };
  }
  // A 100 × 50 tap target at 0,0 that logs its reports.
  ViewPtr tapTarget() {
    return TapArea({.onTapDown = log("down"),
                    .onTapUp = log("up"),
                    .onTap = log("tap"),
                    .onTapCancel = log("cancel")},
                   Box({.size = {100, 50}}));
  }
  ViewPtr topLeft(ViewPtr child) { return Align(Alignment::TopLeft, std::move(child)); }

  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST_F(PointerTest, PressAndReleaseIsATap) {
  show(topLeft(tapTarget()));
  press({10, 10});
  EXPECT_EQ(events, Events{"down"});
  release({12, 11});
  EXPECT_EQ(events, (Events{"down", "up", "tap"}));
}

TEST_F(PointerTest, HandlersAreTheCurrentViewsWhenTheyRun) {
  show(topLeft(tapTarget()));
  press({10, 10});
  // Rebuilt between press and release, with new handlers at the same place.
  show(topLeft(TapArea({.onTapUp = log("new up")}, Box({.size = {100, 50}}))));
  release({10, 10});
  EXPECT_EQ(events, (Events{"down", "new up"}));
}

TEST_F(PointerTest, AnAreaRemovedDuringAPressGetsNoMoreReports) {
  show(topLeft(PointerRegion({.onExit = log("exit")}, tapTarget())));
  press({10, 10});
  show(topLeft(Box({.size = {100, 50}})));
  moveTo({60, 10});
  release({60, 10});
  pointer(PointerPhase::Leave, {60, 10});
  EXPECT_EQ(events, Events{"down"});
}

TEST_F(PointerTest, OnlyThePrimaryButtonTaps) {
  show(topLeft(tapTarget()));
  pointer(PointerPhase::Down, {10, 10}, 3);
  pointer(PointerPhase::Up, {10, 10}, 3);
  EXPECT_TRUE(events.empty());
}

TEST_F(PointerTest, MovingBeyondTheTapToleranceCancels) {
  struct Case {
    double distance;
    Events expected;
  };
  for (const Case& c :
       {Case{5, {"down", "up", "tap"}}, Case{kTapTolerance - 0.5, {"down", "up", "tap"}},
        Case{kTapTolerance + 0.5, {"down", "cancel"}}, Case{60, {"down", "cancel"}}}) {
    events.clear();
    show(topLeft(tapTarget()));
    press({40, 20});
    moveTo({40 + c.distance, 20});
    // Coming back does not revive the tap.
    moveTo({40, 20});
    release({40, 20});
    EXPECT_EQ(events, c.expected) << c.distance;
  }
}

TEST_F(PointerTest, PanPastTheSlopWinsOverTheTapUnderneath) {
  auto scene = [this] {
    return topLeft(PanArea({.onPanStart = log("panStart"), .onPanEnd = log("panEnd")},
                           Box({.size = {300, 40}, .padding = {100, 0, 0, 0}}, tapTarget())));
  };
  struct Case {
    double move;
    Events expected;
  };
  for (const Case& c : {Case{kPanSlop - 0.5, {"down", "up", "tap"}},
                        Case{kPanSlop + 0.5, {"down", "cancel", "panStart", "panEnd"}}}) {
    events.clear();
    show(scene());
    press({150, 20});
    moveTo({150 + c.move, 20});
    release({150 + c.move, 20});
    EXPECT_EQ(events, c.expected) << c.move;
  }
  // A press beside the tap area pans too, with no tap reports.
  events.clear();
  press({20, 20});
  moveTo({30, 20});
  release({30, 20});
  EXPECT_EQ(events, (Events{"panStart", "panEnd"}));
}

TEST_F(PointerTest, EnterAndExitFollowThePointerAlsoWithTheButtonHeld) {
  show(topLeft(Row(
      {.mainAxisSize = MainAxisSize::Min},
      {PointerRegion({.onEnter = log("enter A"), .onExit = log("exit A")}, Box({.size = {50, 50}})),
       PointerRegion({.onEnter = log("enter B"), .onExit = log("exit B")},
                     Box({.size = {50, 50}}))})));
  pointer(PointerPhase::Enter, {10, 10});
  moveTo({20, 10});
  press({20, 10});
  moveTo({70, 10});   // into B, button held
  moveTo({200, 10});  // out of both
  moveTo({70, 10});
  release({70, 10});
  pointer(PointerPhase::Leave, {70, 10});
  EXPECT_EQ(events, (Events{"enter A", "exit A", "enter B", "exit B", "enter B", "exit B"}));
}

TEST_F(PointerTest, NestedRegionsEnterOutsideInAndExitInsideOut) {
  show(topLeft(
      PointerRegion({.onEnter = log("enter outer"), .onExit = log("exit outer")},
                    Box({.size = {100, 100}, .alignment = Alignment::Center},
                        PointerRegion({.onEnter = log("enter inner"), .onExit = log("exit inner")},
                                      Box({.size = {20, 20}}))))));
  moveTo({50, 50});
  moveTo({300, 150});
  EXPECT_EQ(events, (Events{"enter outer", "enter inner", "exit inner", "exit outer"}));
}

TEST_F(PointerTest, CursorComesFromTheDeepestRegionThatNamesOne) {
  show(topLeft(
      Row({.mainAxisSize = MainAxisSize::Min},
          {PointerRegion({.cursor = Cursor::Click}, PointerRegion({}, Box({.size = {50, 50}}))),
           PointerRegion({}, Box({.size = {50, 50}})),
           PointerRegion({.cursor = Cursor::Click},
                         PointerRegion({.cursor = Cursor::Basic}, Box({.size = {50, 50}})))})));
  struct Case {
    Point at;
    CursorShape expected;
  };
  for (Case c : {Case{{10, 10}, CursorShape::PointingHand}, Case{{60, 10}, CursorShape::Arrow},
                 Case{{20, 10}, CursorShape::PointingHand}, Case{{300, 100}, CursorShape::Arrow},
                 Case{{110, 10}, CursorShape::Arrow}}) {
    moveTo(c.at);
    EXPECT_EQ(surface.cursor(), c.expected) << c.at.x;
  }
}

TEST_F(PointerTest, ARegionAppearingUnderAStillPointerIsEntered) {
  show(topLeft(Box({.size = {50, 50}})));
  moveTo({10, 10});
  show(topLeft(PointerRegion({.onEnter = log("enter")}, Box({.size = {50, 50}}))));
  EXPECT_EQ(events, Events{"enter"});
}

// What lies under a pointer that stays still changes with a build, a scroll or a layout,
// and is told after that frame; a frame that only animates a look changes nothing there.
TEST_F(PointerTest, RegionsMovedUnderAStillPointerAreEnteredAndLeftAfterTheFrame) {
  auto region = [this](const std::string& name, ViewPtr child) {
    return PointerRegion({.onEnter = log("enter " + name), .onExit = log("exit " + name)},
                         std::move(child));
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    Events expected;
  };
  const Case cases[] = {
      {"a scroll brings the next item under the pointer",
       [&] {
         std::vector<ViewPtr> items;
         for (const char* name : {"a", "b", "c", "d", "e", "f"})
           items.push_back(region(name, Box({.size = {100, 40}})));
         show(Page({}, ScrollColumn(std::move(items))));
         // The column centres its items.
         moveTo({245, 20});
         events.clear();
         // Scrolled by a wheel elsewhere: the pointer itself does not move.
         only<ScrollColumnElement>().scrollBy(40);
         loop.runUntilIdle();
       },
       Events{"exit a", "enter b"}},
      {"the window grows and moves a centred region away",
       [&] {
         show(Align(Alignment::Center, region("middle", Box({.size = {40, 40}}))));
         moveTo({245, 92});
         events.clear();
         surface.resize({900, 600}, 1);
         binding.surfaceResized();
         loop.runUntilIdle();
       },
       Events{"exit middle"}},
      {"a hovered key's look eases",
       [&] {
         show(topLeft(
             region("key", AnimatedBox({.size = {50, 50}, .fill = 0xFF0000FF, .duration = 80ms}))));
         moveTo({10, 10});
         events.clear();
         show(topLeft(
             region("key", AnimatedBox({.size = {50, 50}, .fill = 0xFF00FF00, .duration = 80ms}))));
         for (int frame = 0; frame < 8; ++frame) {
           loop.advance(16ms);
           loop.runUntilIdle();
         }
       },
       Events{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    surface.resize({490, 185}, 1);
    binding.surfaceResized();
    show(Box({}));
    moveTo({1, 1});
    events.clear();
    c.change();
    EXPECT_EQ(events, c.expected);
  }
}

TEST_F(PointerTest, ScrollColumnScrollsOnlyWhenItsContentIsTaller) {
  struct Case {
    int items;        // 40 high each, in a viewport 185 high
    double wheel;     // one scroll
    double expected;  // the offset afterwards
  };
  for (Case c : {Case{3, 50, 0}, Case{10, 50, 50}, Case{10, 1000, 400 - 185}, Case{10, -30, 0}}) {
    std::vector<ViewPtr> items;
    for (int i = 0; i < c.items; ++i) items.push_back(Box({.size = {100, 40}, .fill = 0xFF0000FF}));
    show(Page({.background = 0xFFFFFFFF}, ScrollColumn(std::move(items))));
    auto& column = only<ScrollColumnElement>();
    scroll({245, 90}, c.wheel);
    EXPECT_DOUBLE_EQ(column.scrollOffset(), c.expected) << c.items << " " << c.wheel;
    EXPECT_DOUBLE_EQ(all<BoxElement>().at(0)->globalPosition().y, -c.expected) << c.items;
    // Scrolling back to the top always ends at 0.
    scroll({245, 90}, -10000);
    EXPECT_EQ(column.scrollOffset(), 0);
  }
}

TEST_F(PointerTest, ScrolledContentIsClippedToTheViewport) {
  std::vector<ViewPtr> items;
  for (int i = 0; i < 10; ++i) items.push_back(Box({.size = {100, 40}, .fill = 0xFF0000FF}));
  show(Page({.background = 0xFFFFFFFF},
            Column({Box({.height = 40}), Expanded(ScrollColumn(std::move(items))),
                    Box({.height = 40})})));
  scroll({245, 90}, 20);
  EXPECT_EQ(surface.pixel({245, 20}), 0xFFFFFFFF);  // above the viewport: not painted by the list
  EXPECT_EQ(surface.pixel({245, 60}), 0xFF0000FF);
  EXPECT_EQ(surface.pixel({245, 170}), 0xFFFFFFFF);  // below it
}

TEST_F(PointerTest, AnIdlePanelLeavesNothingOnTheLoop) {
  show(topLeft(tapTarget()));
  moveTo({10, 10});
  click({10, 10});
  EXPECT_FALSE(loop.hasPendingTimers());
  EXPECT_FALSE(binding.hasScheduledFrame());
  EXPECT_FALSE(loop.runUntilIdle());
}

// The regions are reported again whenever they may have moved without a layout (a scroll)
// or come and gone with a build, and stay where they are while a look only animates.
TEST_F(PointerTest, PointerRegionsFollowScrollsAndBuilds) {
  std::vector<ViewPtr> items;
  for (int i = 0; i < 10; ++i)
    items.push_back(PointerRegion({}, Box({.size = {100, 40}, .fill = 0xFF0000FF})));
  show(Page({.background = 0xFFFFFFFF}, ScrollColumn(std::move(items))));
  ASSERT_FALSE(surface.pointerRegions().empty());
  EXPECT_EQ(surface.pointerRegions().front().y, 0);
  scroll({245, 90}, 30);
  ASSERT_FALSE(surface.pointerRegions().empty());
  // The first item, 30 points up, now reaches 10 points into the viewport.
  EXPECT_EQ(surface.pointerRegions().front().y, 0);
  EXPECT_EQ(surface.pointerRegions().front().height, 10);

  show(topLeft(Box({.size = {50, 50}})));
  EXPECT_TRUE(surface.pointerRegions().empty());
  show(topLeft(
      PointerRegion({}, AnimatedBox({.size = {50, 50}, .fill = 0xFF0000FF, .duration = 200ms}))));
  ASSERT_EQ(surface.pointerRegions().size(), 1u);
  EXPECT_EQ(surface.pointerRegions().front(), (IntRect{0, 0, 50, 50}));
}

// The regions reported to the surface are exactly the device pixels where the pointer
// hits a region, at fractional places and scales alike: a window system that reports
// only their crossings then misses no enter or exit.
class PointerRegionPixelsTest : public UiTest, public ::testing::WithParamInterface<double> {
 protected:
  PointerRegionPixelsTest() : UiTest({200, 60}, GetParam()) {}
};

TEST_P(PointerRegionPixelsTest, AreThePixelsWhereTheHitTestFindsTheRegion) {
  const double scale = GetParam();
  std::vector<bool> over(2, false);
  auto region = [&](int index, double width) {
    return PointerRegion({.onEnter = [&over, index] { over[index] = true; },
                          .onExit = [&over, index] { over[index] = false; }},
                         Box({.size = {width, 20.3}}));
  };
  show(Align(Alignment::TopLeft,
             Padding({.left = 10.37, .top = 7.61},
                     Row({region(0, 53.39), Box({.size = {6.71, 1}}), region(1, 41.05)}))));
  const std::vector<IntRect>& rects = surface.pointerRegions();
  ASSERT_EQ(rects.size(), 2u);
  auto inRect = [&](int x, int y) {
    for (const IntRect& r : rects) {
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    }
    return false;
  };
  // Across the row through both regions, and down through each region's edges.
  const int row = rects[0].y + rects[0].height / 2;
  for (int x = 0; x < static_cast<int>(200 * scale); ++x) {
    moveTo({x / scale, row / scale});
    EXPECT_EQ(over[0] || over[1], inRect(x, row)) << "pixel " << x << "," << row;
  }
  for (const int column : {rects[0].x, rects[0].x + rects[0].width - 1, rects[1].x}) {
    for (int y = 0; y < static_cast<int>(60 * scale); ++y) {
      moveTo({column / scale, y / scale});
      EXPECT_EQ(over[0] || over[1], inRect(column, y)) << "pixel " << column << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, PointerRegionPixelsTest, ::testing::Values(1.0, 1.25, 1.5, 2.0));

}  // namespace
}  // namespace engine::testing
