// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the demo panel to PNG files, at rest and with one key hovered and another
// pressed, at device scales 1 and 2, and a help-like page scrolled a little:
// ui_demo <output-prefix>.
#include <cstdio>
#include <string>

#include "bench/ui/demo_panel.h"
#include "engine/core/event_loop.h"
#include "engine/ui/image_surface.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_demo <output-prefix>\n");
    return 1;
  }
  using namespace engine;
  EventLoop loop{EventLoop::ClockKind::Virtual};
  for (double scale : {1.0, 2.0}) {
    ImageSurface surface(app::kKeyboardSize, scale);
    Binding binding;
    binding.attachSurface(&surface);
    binding.setRoot(demo::panel());
    loop.runUntilIdle();
    // Hover the second key of the first row, press the fourth of the second row.
    binding.handlePointerEvent({.phase = PointerPhase::Enter, .position = {90, 60}});
    binding.handlePointerEvent({.phase = PointerPhase::Move, .position = {220, 100}});
    binding.handlePointerEvent({.phase = PointerPhase::Down, .position = {220, 100}, .button = 1});
    loop.runUntilIdle();
    binding.handlePointerEvent({.phase = PointerPhase::Move, .position = {221, 100}});
    loop.advance(std::chrono::milliseconds(200));
    std::string path = std::string(argv[1]) + (scale == 1 ? "" : "@2x") + ".png";
    surface.savePng(path);
    std::printf("%s\n", path.c_str());
  }
  {
    ImageSurface surface({520, 640}, 1);
    Binding binding;
    binding.attachSurface(&surface);
    binding.setRoot(demo::helpPage());
    loop.runUntilIdle();
    binding.handlePointerEvent(
        {.phase = PointerPhase::Scroll, .position = {260, 300}, .scrollDelta = {0, 120}});
    loop.runUntilIdle();
    std::string path = std::string(argv[1]) + "-help.png";
    surface.savePng(path);
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
