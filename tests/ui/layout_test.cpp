// SPDX-License-Identifier: GPL-3.0-or-later
// Layout checked as numbers: where rows, columns, padding, alignment, boxes, text and
// scroll columns put things.
#include <cmath>

#include "tests/ui/ui_test_support.h"

namespace engine::testing {
namespace {

// The width is a fraction, so sums of it pick up rounding error; checks on positions further along
// a row therefore allow 1e-9 instead of asking for equality.
constexpr double kKeyWidth = 53.39512162875;
constexpr Size kKeySize{kKeyWidth, 33};

ViewPtr key() {
  return Box({.size = kKeySize, .fill = 0xFFCCCCCC});
}

std::vector<ViewPtr> keys(int n) {
  std::vector<ViewPtr> out;
  for (int i = 0; i < n; ++i) out.push_back(key());
  return out;
}

// Collects the bounds of every box in the tree, nested ones included, in the order all() gives
// them. The tests index the result, counting on a parent before its child and siblings in layout
// order. Bounds are global, so insets of the ancestors are already in them.
std::vector<Rect> boxRects(UiTest& test) {
  std::vector<Rect> rects;
  for (auto* box : test.all<BoxElement>()) rects.push_back(box->globalBounds());
  return rects;
}

// Adds nothing to the fixture; the numbers below rest on its surface being 490 by 185 points.
class LayoutTest : public UiTest {};

TEST_F(LayoutTest, KeyRowWithSpaceBetweenTouchesBothInsets) {
  show(Padding({10, 6, 10, 10}, Column({Row({.mainAxis = MainAxis::SpaceBetween}, keys(8))})));
  auto rects = boxRects(*this);
  ASSERT_EQ(rects.size(), 8u);
  EXPECT_DOUBLE_EQ(rects.front().x, 10);
  EXPECT_NEAR(rects.back().right(), 480, 1e-9);
  // The insets leave 490 − 10 − 10 = 470. Eight keys take about 427.16 of it, and the remaining
  // 42.84 makes seven gaps of about 6.12.
  const double gap = (470 - 8 * kKeyWidth) / 7;
  for (size_t i = 1; i < rects.size(); ++i) {
    EXPECT_NEAR(rects[i].x - rects[i - 1].right(), gap, 1e-9) << i;
    EXPECT_DOUBLE_EQ(rects[i].width, kKeyWidth);
  }
}

struct SpacingCase {
  MainAxis mainAxis;
  double lead, between;  // 3 boxes of 100 in a row 490 wide: 190 free
};

class MainAxisSpacingTest : public LayoutTest, public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(MainAxisSpacingTest, FreeSpaceIsPlacedAsAsked) {
  const SpacingCase c = GetParam();
  show(Row({.mainAxis = c.mainAxis},
           {Box({.size = {100, 20}}), Box({.size = {100, 20}}), Box({.size = {100, 20}})}));
  auto rects = boxRects(*this);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_NEAR(rects[0].x, c.lead, 1e-9);
  EXPECT_NEAR(rects[1].x - rects[0].right(), c.between, 1e-9);
  EXPECT_NEAR(rects[2].x - rects[1].right(), c.between, 1e-9);
}

// The 190 free points give 190 / 2 = 95 before the boxes for Center and in each of the two gaps
// for SpaceBetween. SpaceEvenly cuts four equal parts of 47.5. SpaceAround puts 190 / 6 on both
// sides of each box, so neighbours are two such parts, 190 / 3, apart.
INSTANTIATE_TEST_SUITE_P(
    All, MainAxisSpacingTest,
    ::testing::Values(SpacingCase{MainAxis::Start, 0, 0}, SpacingCase{MainAxis::Center, 95, 0},
                      SpacingCase{MainAxis::End, 190, 0},
                      SpacingCase{MainAxis::SpaceBetween, 0, 95},
                      SpacingCase{MainAxis::SpaceEvenly, 47.5, 47.5},
                      SpacingCase{MainAxis::SpaceAround, 190.0 / 6, 190.0 / 3}));

TEST_F(LayoutTest, ColumnSpaceEvenlyLeavesEqualGapsAboveBetweenAndBelow) {
  // The panel's grid: 3 rows of keys in 185 − 32 (title) − 6 − 10 (insets) = 137 points.
  show(Column({Box({.height = 32, .fill = 0xFF444444}),
               Expanded(Padding({10, 6, 10, 10},
                                Column({.mainAxis = MainAxis::SpaceEvenly},
                                       {Row({.mainAxis = MainAxis::SpaceBetween}, keys(8)),
                                        Row({.mainAxis = MainAxis::SpaceBetween}, keys(8)),
                                        Row({.mainAxis = MainAxis::SpaceBetween}, keys(8))})))}));
  auto rects = boxRects(*this);
  // The title box comes first, then 3 × 8 keys, so the rows begin at indices 1, 9 and 17.
  ASSERT_EQ(rects.size(), 25u);
  EXPECT_EQ(rects[0], (Rect{0, 0, 490, 32}));
  // Three rows of 33 leave 38 points for four gaps, 9.5 each. The rows start at 47.5, 90 and
  // 132.5, counted from 38, the title's 32 plus the top inset of 6.
  const double gap = (137 - 3 * 33) / 4.0;
  EXPECT_NEAR(rects[1].y, 38 + gap, 1e-9);
  EXPECT_NEAR(rects[9].y, 38 + 2 * gap + 33, 1e-9);
  EXPECT_NEAR(rects[17].y, 38 + 3 * gap + 66, 1e-9);
  // The bottom inset ends the grid at 185 − 10 = 175; the last row ends at 165.5, which leaves the
  // same 9.5.
  EXPECT_NEAR(175 - rects[17].bottom(), gap, 1e-9);
}

TEST_F(LayoutTest, FlexibleChildrenShareTheFreeSpaceByFactor) {
  // Expanded without a number counts as factor 1. The gap takes room but is no box, so three
  // rectangles come back, the last starting at 90 + 75 + 100 = 265.
  show(Row({Box({.width = 90}), Expanded(Box({})), Gap(100), Expanded(3, Box({}))}));
  auto rects = boxRects(*this);
  ASSERT_EQ(rects.size(), 3u);
  // 490 − 90 − 100 = 300 shared 1:3.
  EXPECT_EQ(rects[1], (Rect{90, 0, 75, 185}));
  EXPECT_EQ(rects[2], (Rect{265, 0, 225, 185}));
}

TEST_F(LayoutTest, CrossAxisPlacement) {
  struct Case {
    CrossAxis cross;
    double y, height;
  };
  // A box 20 high leaves 165 of the 185 points: Center puts half of that, 82.5, above it and End
  // all of it.
  for (Case c : {Case{CrossAxis::Start, 0, 20}, Case{CrossAxis::Center, 82.5, 20},
                 Case{CrossAxis::End, 165, 20}, Case{CrossAxis::Stretch, 0, 185}}) {
    show(Row({.crossAxis = c.cross}, {Box({.width = 30, .height = 20}), Box({.size = {10, 10}})}));
    Rect r = boxRects(*this).at(0);
    EXPECT_EQ(r.y, c.y) << int(c.cross);
    // Stretch overrides a box's own height: the row forces it.
    EXPECT_EQ(r.height, c.height) << int(c.cross);
  }
}

TEST_F(LayoutTest, MinRowIsOnlyAsWideAsItsContentAndAlignsRight) {
  // The title bar's button group: help, a gap of 6, close; aligned to the right edge.
  show(Row({Expanded(Align(Alignment::CenterRight,
                           Row({.mainAxisSize = MainAxisSize::Min},
                               {Box({.size = {28, 22}}), Gap(6), Box({.size = {28, 22}})})))}));
  auto rects = boxRects(*this);
  ASSERT_EQ(rects.size(), 2u);
  // The group is 28 + 6 + 28 = 62 wide, so it starts at 428 when its right end meets the edge.
  EXPECT_EQ(rects[0], (Rect{490 - 62, (185 - 22) / 2.0, 28, 22}));
  EXPECT_EQ(rects[1], (Rect{490 - 28, (185 - 22) / 2.0, 28, 22}));
  // Index 0 is the outer row, which fills the surface; index 1 is the group.
  auto& row = *all<FlexElement>().at(1);
  EXPECT_EQ(row.size(), (Size{62, 22}));
}

TEST_F(LayoutTest, BoxPaddingBorderAndAlignmentPlaceTheChild) {
  // Border and padding add up: 2 + 4 on the left, 2 + 6 at the top, only the border's 2 on the
  // right and bottom. The child is centred in the 92 by 40 left over, 41 and 15 points in.
  show(Center(Box({.size = {100, 50},
                   .border = {.width = 2},
                   .padding = {4, 6, 0, 0},
                   .alignment = Alignment::Center},
                  Box({.size = {10, 10}}))));
  auto rects = boxRects(*this);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (Rect{195, 67.5, 100, 50}));
  // Inside padding and border: x from 6 to 98, y from 8 to 48.
  EXPECT_EQ(rects[1], (Rect{195 + 6 + 41, 67.5 + 8 + 15, 10, 10}));
}

TEST_F(LayoutTest, BoxWithoutSizeWrapsItsChildWithPadding) {
  show(Center(Box({.padding = EdgeInsets::all(10)}, Box({.size = {30, 20}}))));
  EXPECT_EQ(boxRects(*this).at(0).size(), (Size{50, 40}));
}

TEST_F(LayoutTest, TextLinesFollowLineHeightAndExplicitBreaks) {
  struct Case {
    std::string text;
    double height;  // line-height multiple
    int lines;
  };
  for (Case c : {Case{"one", 1.0, 1}, Case{"one\ntwo\nthree", 1.4, 3}, Case{"a\nb", 2.0, 2}}) {
    show(Center(Text(c.text, {.size = 12, .height = c.height})));
    Size s = only<TextElement>().size();
    // Each line takes size times multiple: three lines at 12 × 1.4 = 16.8 make 50.4.
    EXPECT_NEAR(s.height, c.lines * 12 * c.height, 0.01) << c.text;
    // The width depends on the font's glyphs, so no exact figure is expected.
    EXPECT_GT(s.width, 0) << c.text;
  }
}

TEST_F(LayoutTest, TextInheritsWhatItDoesNotName) {
  show(App({.home = Center(Text("x", {.size = 20}))}));
  const TextStyle& style = only<TextElement>().resolvedStyle();
  EXPECT_EQ(style.size, 20);
  EXPECT_EQ(style.family, kDefaultBodyTextStyle.family);
  EXPECT_EQ(style.weight, 400);
  EXPECT_EQ(style.color, kDefaultBodyTextStyle.color);
}

TEST_F(LayoutTest, CentredTextLinesShareTheWidthOfTheLongest) {
  show(Center(Text("a\nmuch longer line", {.size = 12, .align = TextAlign::Center})));
  auto& text = only<TextElement>();
  // The size is copied before the next show() replaces the tree that the reference points into.
  Size wide = text.size();
  show(Center(Text("much longer line", {.size = 12})));
  EXPECT_NEAR(only<TextElement>().size().width, wide.width, 0.01);
}

TEST_F(LayoutTest, DividerSpansTheWidthInItsBand) {
  show(Column({Divider({.thickness = 1, .color = 0x3DFFFFFF, .height = 16})}));
  // The divider takes up its band of 16, not the 1 point of its line.
  EXPECT_EQ(all<Element>().back()->size(), (Size{490, 16}));
}

TEST_F(LayoutTest, LayoutFollowsTheSurfaceSize) {
  show(Row({.mainAxis = MainAxis::End}, {Box({.size = {10, 10}})}));
  surface.resize({520, 640}, 1);
  // Resizing the surface is not enough: the binding has to be told, and the loop run, before the
  // new layout and frame can be read.
  binding.surfaceResized();
  loop.runUntilIdle();
  EXPECT_EQ(boxRects(*this).at(0).x, 510);
  EXPECT_EQ(surface.lastDamage().at(0), (IntRect{0, 0, 520, 640}));
}

}  // namespace
}  // namespace engine::testing
