// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ui/gesture_constants.h"
#include "tests/app/app_test_support.h"

namespace app::testing {
namespace {

// Checks the panel in keyboard mode: which letters the keys show, where everything sits, what is
// painted, and how the title bar answers presses, drags and hovering. A common fixture starts the
// app before each test. Two parameterised fixtures build on it, one repeating a drag from several
// places, the other a refused request for two window methods. Pointer steps are followed by
// settling or by a timed advance of the loop, so the panel has reacted before its state is read.
// The layout tests share the sizes below.
constexpr double kKeyWidth = 33 * 1.61803398875;
constexpr double kKeyHeight = 33;
constexpr double kTitleBarHeight = 32;

// The keys, rows top to bottom and keys left to right, as code points: each is one
// precomposed character.
const std::vector<std::vector<char32_t>> kCodePoints = {
    {0x0181, 0x0253, 0x018A, 0x0257, 0x00C0, 0x00E0, 0x00D1, 0x00F1},
    {0x014A, 0x014B, 0x00C3, 0x00E3, 0x01B3, 0x01B4, 0x00C9, 0x00E9},
    {0x00CB, 0x00EB, 0x00D3, 0x00F3, 0x015C, 0x015D, 0x0166, 0x0167},
};

// Encodes one code point as UTF-8, up to three bytes; the table's values, 0x00C0 to 0x0257, all
// take the two-byte branch. The first byte carries the upper bits and each later byte six more:
// 0x014B gives 0xC0 | 5 = 0xC5 and 0x80 | 0x0B = 0x8B.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

class KeyboardWindowTest : public AppTest {
 protected:
  void SetUp() override { start(); }
};

TEST_F(KeyboardWindowTest, ShowsTheKeyTableInOrder) {
  std::vector<std::string> expected;
  for (const auto& row : kCodePoints)
    for (char32_t c : row) expected.push_back(utf8(c));
  std::vector<std::string> shown;
  for (auto* k : keys()) shown.push_back(labelOf(k));
  // Compares bytes, so a letter built from a base character and a combining accent would fail even
  // if it looked the same.
  EXPECT_EQ(shown, expected);
}

TEST_F(KeyboardWindowTest, LaysTheKeysOutFlushWithTheInsetsAndRowsEvenlySpaced) {
  std::vector<AnimatedBoxElement*> boxes = keys();
  // Has to be fatal, as the loops index up to row 2, key 7, which is boxes[23].
  ASSERT_EQ(boxes.size(), 24u);
  std::vector<double> rowTops;
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    const double top = boxes[row * 8]->globalBounds().y;
    rowTops.push_back(top);
    // A negative value means not yet measured. The first pair of a row sets the gap and the other
    // six must match it. With eight keys of about 53.4 in a width of 470, it comes to about 6.1.
    double gap = -1;
    for (int i = 0; i < 8; ++i) {
      engine::Rect r = boxes[row * 8 + i]->globalBounds();
      EXPECT_DOUBLE_EQ(r.width, kKeyWidth);
      EXPECT_DOUBLE_EQ(r.height, kKeyHeight);
      EXPECT_DOUBLE_EQ(r.y, top);
      if (i > 0) {
        double between = r.x - boxes[row * 8 + i - 1]->globalBounds().right();
        if (gap < 0) gap = between;
        EXPECT_NEAR(between, gap, 1e-9) << "equal gaps between neighbours";
      }
    }
    EXPECT_DOUBLE_EQ(boxes[row * 8]->globalBounds().x, 10) << "flush with the left inset";
    EXPECT_NEAR(boxes[row * 8 + 7]->globalBounds().right(), 490 - 10, 1e-9)
        << "flush with the right inset";
  }
  // The free height below the title bar, inside the insets (top 6, bottom 10), is spread
  // into four equal gaps: above, between and below the rows.
  const double gridTop = kTitleBarHeight + 6, gridBottom = 185 - 10;
  // The rows have 175 - 38 = 137 of height and use 99, which leaves 38, or 9.5 for each gap. Their
  // tops are therefore at 47.5, 90 and 132.5.
  const double gap = (gridBottom - gridTop - 3 * kKeyHeight) / 4;
  EXPECT_DOUBLE_EQ(rowTops[0], gridTop + gap);
  EXPECT_DOUBLE_EQ(rowTops[1], rowTops[0] + kKeyHeight + gap);
  EXPECT_DOUBLE_EQ(rowTops[2], rowTops[1] + kKeyHeight + gap);
}

TEST_F(KeyboardWindowTest, PaintsThePanelAndTheTitleBar) {
  EXPECT_EQ(pixel({5, 5}), 0xFF444444u) << "title bar";
  // A height of 40 falls in the strip between the bar's end at 32 and the first row at 47.5.
  EXPECT_EQ(pixel({245, 40}), 0xFF757575u) << "panel between the bar and the keys";
  EXPECT_EQ(pixel({4, 183}), 0xFF757575u) << "panel around the keys";

  engine::Rect caption = text("Kelvanu")->globalBounds();
  EXPECT_NEAR(caption.x + caption.width / 2, 245, 0.5)
      << "the caption stays in the middle of the bar";
  EXPECT_NEAR(caption.y + caption.height / 2, kTitleBarHeight / 2, 0.5);
  const auto& style = text("Kelvanu")->resolvedStyle();
  EXPECT_EQ(style.family, "Courier New");
  EXPECT_EQ(style.size, 12);
  EXPECT_EQ(style.weight, 700);
  EXPECT_EQ(style.color, engine::Color(0xFFDDDDDD));

  engine::Rect help = button("?")->globalBounds();
  engine::Rect close = button("X")->globalBounds();
  EXPECT_EQ(help.size(), (engine::Size{28, 22}));
  EXPECT_EQ(close.size(), (engine::Size{28, 22}));
  // Counted from the right edge: "X" covers 452 to 480 and "?" covers 418 to 446, both 5 below the
  // top of the bar.
  EXPECT_DOUBLE_EQ(close.right(), 490 - 10);
  EXPECT_DOUBLE_EQ(close.x - help.right(), 6);
  EXPECT_DOUBLE_EQ(close.y, (kTitleBarHeight - 22) / 2);
}

TEST_F(KeyboardWindowTest, SavesPicturesAtRestHoveredAndPressed) {
  savePng("keyboard-rest");
  moveTo(centreOf(key("ŋ")));
  settle();
  savePng("keyboard-hovered");
  // The press also takes the pointer off the key hovered before, so that one must be back at its
  // resting colour while this one is dark. No release follows, which keeps the pressed look for
  // the picture.
  press(centreOf(key("Ŝ")));
  settle();
  savePng("keyboard-pressed");
  EXPECT_EQ(key("Ŝ")->look().fill, engine::Color(0xFF888888));
  EXPECT_EQ(key("ŋ")->look().fill, engine::Color(0xFFCCCCCC));
}

struct DragCase {
  const char* where;
  // A function and not a fixed point, because the cases are created before any fixture runs, and
  // positions can only be read from a started panel.
  std::function<NSPoint(KeyboardWindowTest&)> point;
};

class TitleBarDragTest : public KeyboardWindowTest,
                         public ::testing::WithParamInterface<DragCase> {};

TEST_P(TitleBarDragTest, PressingAndMovingDragsTheWindow) {
  const NSPoint from = GetParam().point(*this);
  press(from);
  moveTo({from.x + engine::kPanSlop + 3, from.y});
  settle();
  // Checked before the release, so the drag must begin while the button is still held down.
  EXPECT_EQ(desk.windowOf(*panel).dragsBegun(), 1);
  release({from.x + engine::kPanSlop + 3, from.y});
  settle();
  // Matters for the case that starts on "X": a press that became a drag must not close the panel
  // when released.
  EXPECT_FALSE(panel->isClosed());
  EXPECT_TRUE(log.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Places, TitleBarDragTest,
    ::testing::Values(
        DragCase{"Caption", [](KeyboardWindowTest& t) { return t.centreOf(t.text("Kelvanu")); }},
        DragCase{"EmptyLeft",
                 [](KeyboardWindowTest&) {
                   return NSPoint{40, 16};
                 }},
        DragCase{"CloseButton", [](KeyboardWindowTest& t) { return t.centreOf(t.button("X")); }}),
    [](const auto& info) { return std::string(info.param.where); });

TEST_F(KeyboardWindowTest, AClickOnTheBarAloneDoesNotDrag) {
  click(centreOf(text("Kelvanu")));
  settle();
  EXPECT_EQ(desk.windowOf(*panel).dragsBegun(), 0);
}

TEST_F(KeyboardWindowTest, TheCloseButtonClosesTheWindow) {
  click(centreOf(button("X")));
  settle();
  EXPECT_TRUE(panel->isClosed());
  EXPECT_EQ(windowCalls().back(), "close");
  EXPECT_TRUE(log.lines().empty());
}

// Dragging and closing are not waited for: a refusal is reported as unhandled and the
// panel goes on as before.
class RefusedTitleBarRequestTest : public KeyboardWindowTest,
                                   public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedTitleBarRequestTest, IsReportedAsUnhandledAndChangesNothing) {
  failingWindowMethods = {GetParam()};
  const NSPoint close = centreOf(button("X"));
  // Both requests start from the same button: moving away while pressed asks for a drag, and a
  // plain click asks to close.
  if (std::string(GetParam()) == "startDragging") {
    press(close);
    moveTo({close.x - 10, close.y});
    release({close.x - 10, close.y});
  } else {
    click(close);
  }
  settle();

  // The request did go out, so the unchanged state checked next is due to the refusal and not to
  // input that missed the button.
  EXPECT_EQ(windowCalls().back(), GetParam());
  EXPECT_FALSE(panel->isClosed());
  EXPECT_EQ(desk.windowOf(*panel).dragsBegun(), 0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines().front().rfind("Unhandled asynchronous error: ", 0), 0u);
  EXPECT_EQ(keys().size(), 24u);

  // The bar still works.
  failingWindowMethods.clear();
  // With the refusal lifted, the same button must work at once, which shows that the failed
  // request left nothing blocking the next.
  click(centreOf(button("X")));
  settle();
  EXPECT_TRUE(panel->isClosed());
}

// The parameter also becomes part of the test's name, so values have to be unique and made of
// characters that GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(Requests, RefusedTitleBarRequestTest,
                         ::testing::Values("startDragging", "close"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(KeyboardWindowTest, TheCloseButtonLightsUpWhileHoveredOver120Milliseconds) {
  engine::BoxElement* close = button("X");
  const NSPoint corner{close->globalBounds().x + 3, close->globalBounds().y + 3};
  EXPECT_EQ(close->look().fill, engine::Color(0xFFC0392B));
  EXPECT_EQ(pixel(corner), 0xFFC0392Bu);

  moveTo(centreOf(close));
  // At 64 of 120 ms the fill must be neither the resting nor the hovered colour; the second
  // advance makes 128 and completes the fade.
  loop.advance(64ms);
  engine::Color midway = close->look().fill;
  EXPECT_NE(midway, engine::Color(0xFFC0392B));
  EXPECT_NE(midway, engine::Color(0xFFE74C3C));
  loop.advance(64ms);
  EXPECT_EQ(close->look().fill, engine::Color(0xFFE74C3C));
  EXPECT_EQ(pixel(corner), 0xFFE74C3Cu);
  EXPECT_EQ(desk.windowOf(*panel).cursor(), platform::CursorShape::Arrow);

  moveTo({245, 100});
  settle();
  EXPECT_EQ(close->look().fill, engine::Color(0xFFC0392B));
  EXPECT_EQ(button("?")->look().fill, engine::Color(0xFF34495E))
      << "the help button did not change";
}

}  // namespace
}  // namespace app::testing
