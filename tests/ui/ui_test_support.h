// SPDX-License-Identifier: GPL-3.0-or-later
// A small harness for driving views: a virtual-clock loop, a binding with a headless
// image surface, synthetic pointer events, and ways to find elements and read their
// rectangles.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/event_loop.h"
#include "engine/ui/image_surface.h"
#include "engine/ui/ui.h"

namespace engine::testing {

using namespace std::chrono_literals;

class UiTest : public ::testing::Test {
 public:
  explicit UiTest(Size size = {490, 185}, double scale = 1) : surface{size, scale} {
    binding.attachSurface(&surface);
  }

  // Shows `root` and draws it.
  void show(ViewPtr root) {
    binding.setRoot(std::move(root));
    loop.runUntilIdle();
  }

  void pointer(PointerPhase phase, Point at, int button = 0) {
    binding.handlePointerEvent({.phase = phase, .position = at, .button = button});
    loop.runUntilIdle();
  }
  void moveTo(Point at) { pointer(PointerPhase::Move, at); }
  void press(Point at) { pointer(PointerPhase::Down, at, kPrimaryButton); }
  void release(Point at) { pointer(PointerPhase::Up, at, kPrimaryButton); }
  void click(Point at) {
    press(at);
    release(at);
  }
  void scroll(Point at, double dy) {
    binding.handlePointerEvent(
        {.phase = PointerPhase::Scroll, .position = at, .scrollDelta = {0, dy}});
    loop.runUntilIdle();
  }

  // Every element of type `T`, in tree order.
  template <typename T>
  std::vector<T*> all() {
    std::vector<T*> found;
    std::function<void(Element&)> visit = [&](Element& e) {
      if (auto* t = dynamic_cast<T*>(&e)) found.push_back(t);
      e.visitChildren(visit);
    };
    if (Element* root = binding.rootElement()) visit(*root);
    return found;
  }
  template <typename T>
  T& only() {
    auto found = all<T>();
    EXPECT_EQ(found.size(), 1u);
    return *found.at(0);
  }

  EventLoop loop{EventLoop::ClockKind::Virtual};
  ImageSurface surface;
  Binding binding;
};

}  // namespace engine::testing
