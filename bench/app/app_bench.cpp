// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in the headless stack: the build's bundle (property list, interface
// file, libApp.so), its panel, engine and plug-ins on the headless desktop, on a virtual
// clock. Measures one full frame of the keyboard panel (every view built again, laid out
// and painted whole), one frame of a key's hover animation, and a click on a key up to
// the key event posted to the desktop (clipboard write, "paste" call through the codec,
// the host's handler).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "engine/core/event_loop.h"
#include "engine/ui/binding.h"
#include "engine/ui/element.h"
#include "host/main_panel_window.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/headless/headless_backend.h"
#include "platform/window.h"
#include "ui/panel_geometry.h"

namespace {

using namespace std::chrono_literals;
using platform::NSPoint;

// The centre of a key of the panel, in window points.
constexpr NSPoint keyCentre(int row, int column) {
  return {app::keyCentre(row, column).x, app::keyCentre(row, column).y};
}

// The program, launched once for the whole benchmark process: the engine's binding stays
// on the loop it first ran on.
struct Program {
  engine::EventLoop loop{engine::EventLoop::ClockKind::Virtual};
  platform::headless::HeadlessBackend& desk = platform::headless::HeadlessBackend::install();
  std::shared_ptr<platform::NSWindow> panel;

  Program() {
    desk.standUpApplication("Editor");
    host::MainPanelWindow::focalisable = false;
    platform::NSBundle::setMainBundlePath(KELVANU_BUNDLE_DIR);
    char name[] = "kelvanu";
    char* argv[] = {name, nullptr};
    platform::NSApplicationMain(1, argv);
    loop.advance(2s);
    for (const auto& object : platform::NSApp().topLevelObjects()) {
      if (auto window = std::dynamic_pointer_cast<platform::NSWindow>(object)) panel = window;
    }
    if (!panel) throw std::runtime_error("the program made no window");
  }

  // Lets every animation end.
  void settle() { loop.advance(1s); }

  // Puts the panel on a screen of `percent` / 100 device pixels per point.
  void setScale(std::int64_t percent) {
    desk.setScreens({{.frame = platform::NSMakeRect(0, 0, 1920, 1080),
                      .visibleFrame = platform::NSMakeRect(0, 32, 1920, 1048),
                      .scale = static_cast<double>(percent) / 100}});
    settle();
  }
};

Program& program() {
  static auto* p = new Program();
  return *p;
}

void BM_AppPanelFullFrame(benchmark::State& state) {
  Program& p = program();
  p.setScale(state.range(0));
  p.desk.movePointerTo({0, 0});
  p.settle();
  engine::Binding& binding = engine::Binding::instance();
  for (auto _ : state) {
    // Every component builds again, the whole tree is laid out and the whole panel
    // painted and presented.
    std::function<void(engine::Element&)> mark = [&](engine::Element& element) {
      if (auto* component = dynamic_cast<engine::ComponentElement*>(&element)) {
        component->markNeedsBuild();
      }
      element.visitChildren(mark);
    };
    if (engine::Element* root = binding.rootElement()) mark(*root);
    binding.surfaceResized();
    binding.scheduleFrame();
    p.loop.runUntilIdle();
  }
  state.counters["frames"] = static_cast<double>(p.desk.windowOf(*p.panel).presentCount());
}
// The argument is the screen's scale in percent.
BENCHMARK(BM_AppPanelFullFrame)->Arg(100)->Arg(200)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_AppHoverAnimationFrame(benchmark::State& state) {
  Program& p = program();
  p.setScale(state.range(0));
  int frame = 0;
  bool onFirst = false;
  for (auto _ : state) {
    if (frame++ % 4 == 0) {
      // Move between two keys, starting both keys' hover animations (not timed).
      state.PauseTiming();
      onFirst = !onFirst;
      p.desk.movePointer(*p.panel, onFirst ? keyCentre(1, 1) : keyCentre(1, 2));
      p.loop.runUntilIdle();
      state.ResumeTiming();
    }
    p.loop.advance(engine::kFrameInterval);
  }
}
BENCHMARK(BM_AppHoverAnimationFrame)->Arg(100)->Arg(200)->Arg(300)->Unit(benchmark::kMicrosecond);

// From the click on ŋ to the key-down posted to the desktop; the frames the press and
// release ask for run on the way, as they do in the program.
void BM_AppClickToPostedKeyEvent(benchmark::State& state) {
  Program& p = program();
  p.setScale(100);
  p.desk.movePointer(*p.panel, keyCentre(1, 1));
  p.settle();
  for (auto _ : state) {
    const std::size_t before = p.desk.postedKeyEvents().size();
    p.desk.click(*p.panel, keyCentre(1, 1));
    p.loop.runUntilIdle();
    if (p.desk.postedKeyEvents().size() == before) {
      state.SkipWithError("the click posted no key event");
      break;
    }
    state.PauseTiming();
    p.desk.clearCalls();
    // The press and release looks end before the next click.
    p.settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AppClickToPostedKeyEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
