// SPDX-License-Identifier: GPL-3.0-or-later
// Painting checked as pixels of the headless surface: fills, borders, shadows, text,
// device scale, animation part way, and damage limited to what changed.
#include <vector>

#include "engine/ui/cairo_canvas.h"
#include "engine/ui/paragraph.h"
#include "tests/ui/ui_test_support.h"

namespace engine::testing {
namespace {

constexpr Color kBackground = 0xFF757575;
constexpr Color kKeyFill = 0xFFCCCCCC;

// A stateful host whose content the test swaps, to drive rebuilds.
class Swap : public StatefulView {
 public:
  explicit Swap(ViewPtr first) : first(std::move(first)) {}
  std::unique_ptr<StateBase> createState() const override;
  ViewPtr first;
};

class SwapState : public State<Swap> {
 public:
  ViewPtr build() override { return current ? current : view().first; }
  ViewPtr current;
};

std::unique_ptr<StateBase> Swap::createState() const {
  return std::make_unique<SwapState>();
}

class PaintTest : public UiTest {
 protected:
  explicit PaintTest(double scale = 1) : UiTest({490, 185}, scale) {}

  // A page with one box of `style` at 100,50.
  static ViewPtr scene(ViewPtr box) {
    return Page({.background = kBackground},
                Padding({100, 50, 0, 0}, Align(Alignment::TopLeft, std::move(box))));
  }
  void showSwappable(ViewPtr first) {
    show(make<Swap>(std::move(first)));
    swap = &static_cast<SwapState&>(all<StatefulElement>().at(0)->state());
  }
  void swapTo(ViewPtr next) {
    swap->setState([&] { swap->current = std::move(next); });
    loop.runUntilIdle();
  }
  SwapState* swap = nullptr;
};

class ScaledPaintTest : public PaintTest, public ::testing::WithParamInterface<double> {
 protected:
  ScaledPaintTest() : PaintTest(GetParam()) {}
};

TEST_P(ScaledPaintTest, BoxFillBorderAndCornersReadBackAsPixels) {
  show(scene(Box({.size = {60, 40},
                  .fill = kKeyFill,
                  .border = {.width = 2, .color = 0xFF0000FF},
                  .radius = 8})));
  EXPECT_EQ(surface.pixel({130, 70}), kKeyFill);         // inside
  EXPECT_EQ(surface.pixel({130, 50.5}), 0xFF0000FF);     // on the top border
  EXPECT_EQ(surface.pixel({99, 70}), kBackground);       // left of the box
  EXPECT_EQ(surface.pixel({100.5, 50.5}), kBackground);  // cut off by the rounded corner
}

TEST_P(ScaledPaintTest, FrameIsInDevicePixels) {
  show(scene(Box({.size = {60, 40}, .fill = kKeyFill})));
  ASSERT_EQ(surface.lastDamage().size(), 1u);
  EXPECT_EQ(surface.lastDamage()[0], (IntRect{0, 0, int(490 * GetParam()), int(185 * GetParam())}));
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledPaintTest, ::testing::Values(1.0, 2.0));

// A box with an opaque fill leaves its shadows out where the fill covers pixels whole; the
// pixels must be those of the shadows drawn everywhere and the fill drawn over them, here
// by a transparent shadowed box around an opaque one, at places that fall between pixels.
class ShadowUnderOpaqueFillTest : public PaintTest, public ::testing::WithParamInterface<double> {
 protected:
  ShadowUnderOpaqueFillTest() : PaintTest(GetParam()) {}

  // Every device pixel of the area around the box at 100,50.
  std::vector<Color> pixelsAround() const {
    std::vector<Color> pixels;
    const double scale = GetParam();
    for (int y = static_cast<int>(40 * scale); y < static_cast<int>(110 * scale); ++y)
      for (int x = static_cast<int>(90 * scale); x < static_cast<int>(180 * scale); ++x)
        pixels.push_back(surface.pixel({(x + 0.5) / scale, (y + 0.5) / scale}));
    return pixels;
  }
};

TEST_P(ShadowUnderOpaqueFillTest, LooksAsTheShadowsDrawnWholeUnderTheFill) {
  struct Case {
    const char* name;
    Point offset;  // of the box, from 100,50
    Size size;
    BorderRadius radius;
    Shadows shadows;
  };
  const Shadows key = {{.color = 0x40000000, .offset = {0, 1}, .blur = 2},
                       {.color = 0x26000000, .offset = {0, 3}, .blur = 6, .spread = 1}};
  const Case cases[] = {
      {"a key between pixels", {0.3, 0.6}, {53.39512162875, 33}, 4, key},
      {"square corners", {0.5, 0.25}, {40.2, 20.7}, 0, key},
      {"round ends as high as the box", {0.7, 0.1}, {60, 20}, 10, key},
      {"a hard shadow moved down", {0.2, 0.2}, {30.6, 18.1}, 3, {{.offset = {0, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto place = [&](ViewPtr box) {
      return scene(Padding({c.offset.x, c.offset.y, 0, 0}, std::move(box)));
    };
    show(place(Box({.size = c.size, .fill = kKeyFill, .shadows = c.shadows, .radius = c.radius})));
    const std::vector<Color> oneBox = pixelsAround();
    show(place(Box({.size = c.size, .shadows = c.shadows, .radius = c.radius},
                   Box({.size = c.size, .fill = kKeyFill, .radius = c.radius}))));
    EXPECT_EQ(oneBox, pixelsAround());
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, ShadowUnderOpaqueFillTest, ::testing::Values(1.0, 1.5, 2.0));

TEST_F(PaintTest, ShadowIsBlurredBelowTheBox) {
  show(scene(Box({.size = {60, 40},
                  .fill = kKeyFill,
                  .shadows = {{.color = 0x59000000, .offset = {0, 2}, .blur = 3}},
                  .radius = 4})));
  auto darkness = [&](double y) { return kBackground.red() - surface.pixel({130, y}).red(); };
  // Darkest next to the box, fading with distance, gone a few sigmas away.
  EXPECT_GT(darkness(90.5), darkness(92.5));
  EXPECT_GT(darkness(92.5), darkness(94.5));
  EXPECT_GT(darkness(92.5), 0);
  EXPECT_EQ(darkness(100.5), 0);
  // Above the box the shadow, moved 2 down, hardly shows.
  EXPECT_LT(darkness(49.5), darkness(90.5));
}

TEST_F(PaintTest, AnimatedBoxShowsTheInBetweenLookPartWay) {
  auto box = [](Color fill) {
    return scene(
        AnimatedBox({.size = {60, 40}, .fill = fill, .duration = 64ms, .curve = Curve::Linear}));
  };
  showSwappable(box(0xFF000000));
  swapTo(box(0xFFFFFFFF));
  EXPECT_EQ(surface.pixel({130, 70}), 0xFF000000);  // the first frame shows the old look

  struct Step {
    std::chrono::milliseconds advance;
    Color expected;
  };
  for (Step step : {Step{16ms, 0xFF404040}, Step{16ms, 0xFF808080}, Step{32ms, 0xFFFFFFFF}}) {
    const int before = surface.framesPresented();
    loop.advance(step.advance);
    EXPECT_EQ(surface.pixel({130, 70}), step.expected);
    // One frame per frame interval, no more.
    EXPECT_EQ(surface.framesPresented() - before, step.advance / kFrameInterval);
  }
  // Finished: nothing more is scheduled and nothing more is drawn.
  EXPECT_FALSE(loop.hasPendingTimers());
  int frames = surface.framesPresented();
  loop.advance(1s);
  EXPECT_EQ(surface.framesPresented(), frames);
}

TEST_F(PaintTest, ChangedBoxAloneIsDamaged) {
  auto twoBoxes = [](Color first) {
    return Page({.background = kBackground}, Row({.mainAxis = MainAxis::SpaceEvenly},
                                                 {Box({.size = {60, 40}, .fill = first}),
                                                  Box({.size = {60, 40}, .fill = kKeyFill})}));
  };
  showSwappable(twoBoxes(kKeyFill));
  swapTo(twoBoxes(0xFFE0E0E0));
  // 490 − 120 = 370 free, in three gaps: the first box spans x 123⅓ to 183⅓.
  ASSERT_EQ(surface.lastDamage().size(), 1u);
  EXPECT_EQ(surface.lastDamage()[0], (IntRect{123, 72, 61, 41}));
  EXPECT_EQ(surface.pixel({150, 92}), 0xFFE0E0E0);
  EXPECT_EQ(surface.pixel({340, 92}), kKeyFill);
}

// A new fill leaves the shadows as they were, so only the box is repainted; new shadows
// repaint as far as the old and new ones reach.
TEST_F(PaintTest, ShadowedBoxRepaintsItsShadowsOnlyWhenTheyChange) {
  const BoxShadow shadow{.color = 0x59000000, .offset = {0, 2}, .blur = 3};
  auto twoBoxes = [&](Color first, Shadows firstShadows) {
    return Page({.background = kBackground},
                Row({.mainAxis = MainAxis::SpaceEvenly},
                    {Box({.size = {60, 40}, .fill = first, .shadows = firstShadows}),
                     Box({.size = {60, 40}, .fill = kKeyFill, .shadows = {shadow}})}));
  };
  struct Case {
    Color fill;
    Shadows shadows;
    IntRect damage;
  };
  // The first box spans x 123⅓ to 183⅓, y 72.5 to 112.5; its shadow reaches 3σ + 1
  // beyond it, 2 further down.
  const Rect box{123 + 1.0 / 3, 72.5, 60, 40};
  const IntRect reach =
      IntRect::covering(box.united(box.translated({0, 2}).inflated(3 * blurSigma(3) + 1)), 1);
  for (const Case& c :
       {Case{0xFFE0E0E0, {shadow}, IntRect{123, 72, 61, 41}}, Case{0xFFE0E0E0, {}, reach}}) {
    showSwappable(twoBoxes(kKeyFill, {shadow}));
    swapTo(twoBoxes(c.fill, c.shadows));
    ASSERT_EQ(surface.lastDamage().size(), 1u);
    EXPECT_EQ(surface.lastDamage()[0], c.damage);
    EXPECT_EQ(surface.pixel({150, 92}), c.fill);
    // Under the box: its shadow darkens the background, or is gone with it.
    const Color below = surface.pixel({150, 114});
    EXPECT_EQ(below == kBackground, c.shadows.empty()) << std::hex << below.argb;
  }
}

TEST(ShadowLerpTest, AShadowThatAppearsGrowsFromNothing) {
  const BoxShadow shadow{.color = 0x59000000, .offset = {0, 2}, .blur = 3, .spread = 1};
  struct Case {
    Shadows from, to;
    double t;
    Shadows expected;
  };
  for (const Case& c : {Case{{}, {shadow}, 0.5, {shadow.scaled(0.5)}},
                        Case{{shadow}, {}, 0.25, {shadow.scaled(0.75)}},
                        Case{{shadow}, {shadow.scaled(0)}, 1, {shadow.scaled(0)}}}) {
    EXPECT_EQ(lerp(c.from, c.to, c.t), c.expected);
  }
  EXPECT_EQ(shadow.scaled(0.5).color, shadow.color);
  EXPECT_EQ(shadow.scaled(0.5).blur, 1.5);
}

TEST_F(PaintTest, TextIsDrawnInItsColour) {
  show(Page({.background = 0xFFFFFFFF},
            Center(Text("ƁɓƊ", {.family = "Courier New", .size = 40, .color = 0xFFFF0000}))));
  Rect r = only<TextElement>().globalBounds();
  int red = 0;
  for (double x = r.x; x < r.right(); x += 1)
    for (double y = r.y; y < r.bottom(); y += 1)
      if (surface.pixel({x, y}) == 0xFFFF0000) ++red;
  EXPECT_GT(red, 50);
}

}  // namespace
}  // namespace engine::testing
