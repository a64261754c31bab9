// SPDX-License-Identifier: GPL-3.0-or-later
// The binding over the life of an embedding: loops that come and go under one binding, a
// tree removed with its state, and a change of surface.
#include <functional>
#include <optional>
#include <utility>

#include "tests/ui/ui_test_support.h"

namespace engine::testing {
namespace {

class Disposing : public StatefulView {
 public:
  explicit Disposing(int* disposals) : disposals(disposals) {}
  std::unique_ptr<StateBase> createState() const override;
  int* disposals;
};

class DisposingState : public State<Disposing> {
 public:
  void dispose() override { ++*view().disposals; }
  ViewPtr build() override { return Box({.fill = 0xFF00FF00}); }
};

std::unique_ptr<StateBase> Disposing::createState() const {
  return std::make_unique<DisposingState>();
}

TEST(BindingLifeTest, OneBindingDrawsOnEachLoopInTurn) {
  std::optional<EventLoop> first{EventLoop::ClockKind::Virtual};
  ImageSurface surface({100, 100});
  Binding binding;
  binding.attachSurface(&surface);
  binding.setRoot(Box({.fill = 0xFF00FF00}));
  first->runUntilIdle();
  ASSERT_EQ(surface.framesPresented(), 1);

  // A frame asked for, then the loop ends before running it.
  surface.resize({50, 50}, 1);
  binding.surfaceResized();
  ASSERT_TRUE(binding.hasScheduledFrame());
  first.reset();
  EXPECT_FALSE(binding.hasScheduledFrame());

  EventLoop second{EventLoop::ClockKind::Virtual};
  binding.setRoot(Box({.fill = 0xFF0000FF}));
  second.runUntilIdle();
  EXPECT_EQ(surface.framesPresented(), 2);
  EXPECT_EQ(surface.pixel({40, 40}), 0xFF0000FF);
}

class BindingTest : public UiTest {};

TEST_F(BindingTest, AChangeDuringAnAnimationMovesItsFramesRatherThanAddingSome) {
  auto box = [](Color fill) { return AnimatedBox({.fill = fill, .duration = 160ms}); };
  show(box(0xFF000000));
  binding.setRoot(box(0xFFFFFFFF));
  loop.runUntilIdle();  // t = 0: the animation starts
  const int start = surface.framesPresented();
  loop.advance(8ms);
  binding.surfaceResized();
  loop.advance(22ms);
  binding.surfaceResized();
  loop.advance(200ms);
  // Frames at 8 and 30 for the changes; from each, the animation's frames follow one
  // interval apart (24; then 46, 62, ... 174, the first at or past the end).
  EXPECT_EQ(surface.framesPresented() - start, 12);
  EXPECT_FALSE(loop.hasPendingTimers());
}

TEST_F(BindingTest, RemovingTheRootDisposesEveryState) {
  int disposals = 0;
  show(Column({make<Disposing>(&disposals), make<Disposing>(&disposals)}));
  binding.setRoot(nullptr);
  EXPECT_EQ(disposals, 2);
  EXPECT_EQ(binding.rootElement(), nullptr);
  loop.runUntilIdle();
}

TEST_F(BindingTest, ANewSurfaceStartsWithThePointerOutside) {
  std::vector<std::string> events;
  show(PointerRegion(
      {.onEnter = [&] { events.push_back("enter"); }, .onExit = [&] { events.push_back("exit"); }},
      TapArea({.onTapCancel = [&] { events.push_back("cancel"); }}, Box({}))));
  press({10, 10});
  ImageSurface other({490, 185});
  binding.attachSurface(&other);
  loop.runUntilIdle();
  // Nothing is hovered again until the pointer is reported over the new surface.
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "cancel", "exit"}));
  release({10, 10});
  moveTo({10, 10});
  EXPECT_EQ(events.back(), "enter");
  binding.attachSurface(nullptr);
}

// A surface whose display paces the frames, as a compositor's frame callbacks do: it
// keeps the binding's request for the next frame until the test signals it (or drops it).
class PacedSurface final : public Surface {
 public:
  explicit PacedSurface(Size size) : image(size) {}
  Size size() const override { return image.size(); }
  double scale() const override { return image.scale(); }
  void present(const Frame& frame, std::span<const IntRect> damage) override {
    image.present(frame, damage);
  }
  void setCursor(CursorShape cursor) override { image.setCursor(cursor); }
  bool requestFrame(std::function<void()> draw) override {
    if (!paces) return false;
    pending = std::move(draw);
    return true;
  }
  // The display wants the next frame: the request runs, from the loop.
  void signal(EventLoop& loop) {
    auto draw = std::exchange(pending, nullptr);
    ASSERT_TRUE(draw) << "no frame was asked for";
    loop.post(draw);
    loop.runUntilIdle();
  }

  ImageSurface image;
  bool paces = true;
  std::function<void()> pending;
};

class PacedBindingTest : public ::testing::Test {
 public:
  PacedBindingTest() {
    binding.attachSurface(&surface);
    binding.setRoot(AnimatedBox({.fill = 0xFF000000, .duration = 160ms}));
    loop.runUntilIdle();
    // The animation from black to white starts at t = 0.
    binding.setRoot(AnimatedBox({.fill = 0xFFFFFFFF, .duration = 160ms}));
    loop.runUntilIdle();
  }
  ~PacedBindingTest() override { binding.attachSurface(nullptr); }

  EventLoop loop{EventLoop::ClockKind::Virtual};
  PacedSurface surface{{100, 100}};
  Binding binding;
};

TEST_F(PacedBindingTest, AnAnimationDrawsItsFramesWhenTheDisplayAsksAndSetsNoTimer) {
  const int start = surface.image.framesPresented();
  // However late the display asks, each frame shows the animation at its own time, and
  // the last one its end.
  for (const auto step : {17ms, 16ms, 40ms, 16ms, 100ms}) {
    EXPECT_FALSE(loop.hasPendingTimers());
    loop.advance(step);
    ASSERT_TRUE(surface.pending) << "the animation stopped asking for frames";
    surface.signal(loop);
  }
  EXPECT_EQ(surface.image.framesPresented() - start, 5);
  EXPECT_EQ(surface.image.pixel({50, 50}), 0xFFFFFFFF);
  // Ended: it asks for no more frames, in either way.
  EXPECT_FALSE(surface.pending);
  EXPECT_FALSE(loop.hasPendingTimers());
  EXPECT_FALSE(binding.hasScheduledFrame());
}

TEST_F(PacedBindingTest, FramesTheDisplayWillNotSignalAreTimedByTheBinding) {
  // The surface drops the request unrun (its window went), or signals it and then gives
  // no more signals: either way the animation runs to its end on the binding's own frame
  // interval.
  struct Case {
    const char* name;
    bool dropRequest;
    Color to;
  };
  loop.advance(200ms);
  surface.signal(loop);
  ASSERT_EQ(surface.image.pixel({50, 50}), 0xFFFFFFFF);
  for (const Case& c : {Case{"request dropped", true, 0xFF000000},
                        Case{"surface stops pacing", false, 0xFFFFFFFF}}) {
    SCOPED_TRACE(c.name);
    const Color from = surface.image.pixel({50, 50});
    binding.setRoot(AnimatedBox({.fill = c.to, .duration = 160ms}));
    loop.runUntilIdle();
    ASSERT_EQ(surface.image.pixel({50, 50}), from);
    surface.paces = true;
    ASSERT_TRUE(surface.pending);
    // From here the surface signals no frames (a hidden window).
    surface.paces = false;
    if (c.dropRequest) {
      surface.pending = nullptr;
    } else {
      surface.signal(loop);
    }
    loop.advance(400ms);
    EXPECT_EQ(surface.image.pixel({50, 50}), c.to);
    EXPECT_FALSE(binding.hasScheduledFrame());
    EXPECT_FALSE(loop.hasPendingTimers());
    surface.paces = true;
  }
}

TEST_F(PacedBindingTest, AChangeWhileAFrameIsAskedForIsDrawnAtOnceAndTheOldSignalDrawsNothing) {
  ASSERT_TRUE(surface.pending);
  auto stale = surface.pending;
  const int before = surface.image.framesPresented();
  loop.advance(5ms);
  binding.surfaceResized();
  loop.runUntilIdle();
  EXPECT_EQ(surface.image.framesPresented(), before + 1);
  // The frame just drawn asked again; the signal of the request before it draws nothing.
  ASSERT_TRUE(surface.pending);
  loop.post(stale);
  loop.runUntilIdle();
  EXPECT_EQ(surface.image.framesPresented(), before + 1);
  EXPECT_TRUE(binding.hasScheduledFrame());
}

}  // namespace
}  // namespace engine::testing
