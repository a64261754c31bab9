// SPDX-License-Identifier: GPL-3.0-or-later
// The binding over the life of an embedding: loops that come and go under one binding, a
// tree removed with its state, and a change of surface.
#include <optional>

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

}  // namespace
}  // namespace engine::testing
