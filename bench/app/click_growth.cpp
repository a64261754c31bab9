// SPDX-License-Identifier: GPL-3.0-or-later
// click_growth: how the cost of a click grows over a long session. The real program (the
// build's bundle, host classes and libApp.so) on the headless desktop, on a virtual clock,
// clicks its keys in turn, every key one after another, N times (100,000 unless given),
// each click followed by the end of its press and release looks. Every 10,000 clicks it
// prints the CPU time those clicks took and the resident memory at the end of them.
//
//   click_growth [CLICKS]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/event_loop.h"
#include "host/main_panel_window.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/headless/headless_backend.h"
#include "platform/window.h"

namespace {

using namespace std::chrono_literals;
using platform::NSPoint;

constexpr double kKeyWidth = 53.39512162875;
constexpr double kColumnStep = kKeyWidth + (470 - 8 * kKeyWidth) / 7;
constexpr double kRowGap = (137 - 3 * 33) / 4.0;
constexpr NSPoint keyCentre(int row, int column) {
  return {10 + column * kColumnStep + kKeyWidth / 2, 38 + kRowGap + row * (33 + kRowGap) + 16.5};
}

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double residentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long clicks = argc > 1 ? std::atol(argv[1]) : 100000;
  if (clicks <= 0) {
    std::fprintf(stderr, "usage: click_growth [CLICKS]\n");
    return 2;
  }
  engine::EventLoop loop{engine::EventLoop::ClockKind::Virtual};
  auto& desk = platform::headless::HeadlessBackend::install();
  desk.standUpApplication("Editor");
  host::MainPanelWindow::focalisable = false;
  platform::NSBundle::setMainBundlePath(KELVANU_BUNDLE_DIR);
  char name[] = "kelvanu";
  char* programArgv[] = {name, nullptr};
  platform::NSApplicationMain(1, programArgv);
  loop.advance(2s);
  std::shared_ptr<platform::NSWindow> panel;
  for (const auto& object : platform::NSApp().topLevelObjects()) {
    if (auto window = std::dynamic_pointer_cast<platform::NSWindow>(object)) panel = window;
  }
  if (!panel) {
    std::fprintf(stderr, "click_growth: the program made no window\n");
    return 1;
  }

  std::printf("| clicks | CPU per click (µs) | resident memory (MB) |\n| --- | --- | --- |\n");
  std::printf("| 0 | | %.2f |\n", residentMb());
  long typed = 0;
  double blockStart = cpuMs();
  for (long i = 1; i <= clicks; ++i) {
    const int key = static_cast<int>(i % 24);
    desk.click(*panel, keyCentre(key / 8, key % 8));
    loop.runUntilIdle();
    // The press and release looks, as between two clicks of a person.
    loop.advance(150ms);
    typed += static_cast<long>(desk.postedKeyEvents().size());
    desk.clearPostedKeyEvents();
    desk.clearCalls();
    if (i % 10000 == 0 || i == clicks) {
      const double now = cpuMs();
      const long inBlock = i % 10000 == 0 ? 10000 : i % 10000;
      std::printf("| %ld | %.1f | %.2f |\n", i, (now - blockStart) * 1000 / inBlock, residentMb());
      std::fflush(stdout);
      blockStart = now;
    }
  }
  // Each click posts a key down and a key up.
  if (typed != 2 * clicks) {
    std::fprintf(stderr, "click_growth: %ld key events for %ld clicks\n", typed, clicks);
    std::_Exit(1);
  }
  std::_Exit(0);
}
