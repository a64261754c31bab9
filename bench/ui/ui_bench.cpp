// SPDX-License-Identifier: GPL-3.0-or-later
// One full frame (build, layout, paint) of a 24-key panel with shadows and labels at
// at its size, and one frame of a key's hover animation.
#include <benchmark/benchmark.h>

#include "bench/ui/demo_panel.h"
#include "engine/core/event_loop.h"
#include "engine/ui/image_surface.h"

namespace {

using namespace engine;

struct Harness {
  EventLoop loop{EventLoop::ClockKind::Virtual};
  ImageSurface surface{app::kKeyboardSize, 1};
  Binding binding;
  Harness() { binding.attachSurface(&surface); }
};

void BM_FullPanelFrame(benchmark::State& state) {
  Harness h;
  bool padded = false;
  for (auto _ : state) {
    // A different view type at the top each time: the whole panel is built anew.
    padded = !padded;
    h.binding.setRoot(padded ? Padding({}, demo::panel())
                             : Align(Alignment::TopLeft, demo::panel()));
    h.loop.runUntilIdle();
  }
  benchmark::DoNotOptimize(h.surface.framesPresented());
}
BENCHMARK(BM_FullPanelFrame)->Unit(benchmark::kMicrosecond);

void BM_AnimationFrame(benchmark::State& state) {
  Harness h;
  h.binding.setRoot(demo::panel());
  h.loop.runUntilIdle();
  int frame = 0;
  bool onFirstKey = false;
  for (auto _ : state) {
    if (frame++ % 4 == 0) {
      // Start a new hover animation between two keys (not timed).
      state.PauseTiming();
      onFirstKey = !onFirstKey;
      h.binding.handlePointerEvent(
          {.phase = PointerPhase::Move, .position = {onFirstKey ? 30.0 : 90.0, 60}});
      h.loop.runUntilIdle();
      state.ResumeTiming();
    }
    h.loop.advance(kFrameInterval);
  }
  benchmark::DoNotOptimize(h.surface.framesPresented());
}
BENCHMARK(BM_AnimationFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
