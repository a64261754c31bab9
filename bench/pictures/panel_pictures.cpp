// SPDX-License-Identifier: GPL-3.0-or-later
// panel_pictures: the program's looks, rendered by the real program (the build's bundle,
// host classes and libApp.so) on the headless desktop at one screen scale, and written
// as PNG files with a line per picture on standard output: "<file> <hash of the pixels>".
//
//   panel_pictures --scale 1.5 --out DIR [--kept-text FILE]
//
// With --kept-text, the laid-out text is kept in FILE and read from it as the program does
// from its cache folder; standard error then says whether the text module was opened
// ("text module: opened" or "text module: not opened").
//
// bench/pictures/check runs it at each scale and compares the hashes with the ones kept
// in bench/pictures/expected (the looks as they were before the work on speed), so that a
// change made for speed is seen to leave every pixel as it was. The states: the panel at
// rest, a key hovered (settled and two frames into its animation), held down, released,
// the panel after the pointer swept every row and left, the help and close buttons
// hovered, the help page with its close and language buttons hovered.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/event_loop.h"
#include "engine/ui/binding.h"
#include "engine/ui/paragraph.h"
#include "engine/ui/text_layout_store.h"
#include "engine/ui/text_shaper.h"
#include "host/main_panel_window.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/headless/headless_backend.h"
#include "platform/window.h"

namespace {

using namespace std::chrono_literals;
using platform::NSPoint;

// Key centres of the 490 × 185 panel, in window points (as in the other benchmarks).
constexpr double kKeyWidth = 53.39512162875;
constexpr double kColumnStep = kKeyWidth + (470 - 8 * kKeyWidth) / 7;
constexpr double kRowGap = (137 - 3 * 33) / 4.0;
constexpr NSPoint keyCentre(int row, int column) {
  return {10 + column * kColumnStep + kKeyWidth / 2, 38 + kRowGap + row * (33 + kRowGap) + 16.5};
}
// The title bar's buttons: "?" 28 × 22 and the close button, centred in the 32-point bar.
constexpr NSPoint kHelpButton{490 - 10 - 28 - 6 - 14, 16};
constexpr NSPoint kCloseButton{490 - 10 - 14, 16};
// The help page's close button (120 × 30, centred, 14 above the bottom of 520 × 640).
constexpr NSPoint kPageCloseButton{260, 640 - 14 - 15};
// The page's "English" button, right of the middle at the top.
constexpr NSPoint kEnglishButton{310, 60};

// FNV-1a over the size and the pixels.
std::uint64_t hashOf(const platform::headless::PresentedFrame& frame) {
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&](std::uint32_t word) {
    for (int i = 0; i < 4; ++i) hash = (hash ^ ((word >> (8 * i)) & 0xff)) * 1099511628211ull;
  };
  mix(static_cast<std::uint32_t>(frame.width));
  mix(static_cast<std::uint32_t>(frame.height));
  for (std::uint32_t pixel : frame.pixels) mix(pixel);
  return hash;
}

bool textModuleOpened() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(engine::kTextShaperModule) != std::string::npos) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1;
  std::filesystem::path out = ".";
  std::filesystem::path keptText;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--scale" && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--kept-text" && i + 1 < argc) {
      keptText = argv[++i];
    } else {
      std::fprintf(stderr, "usage: panel_pictures [--scale S] [--out DIR] [--kept-text FILE]\n");
      return 2;
    }
  }
  if (!(scale >= 1 && scale <= 4)) {
    std::fprintf(stderr, "panel_pictures: the scale must lie between 1 and 4\n");
    return 2;
  }
  std::filesystem::create_directories(out);

  engine::EventLoop loop{engine::EventLoop::ClockKind::Virtual};
  if (!keptText.empty()) {
    engine::keepTextLayoutsIn(keptText);
    engine::prepareFonts();
  }
  auto& desk = platform::headless::HeadlessBackend::install();
  desk.setScreens({{.frame = platform::NSMakeRect(0, 0, 1920, 1080),
                    .visibleFrame = platform::NSMakeRect(0, 32, 1920, 1048),
                    .scale = scale}});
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
    std::fprintf(stderr, "panel_pictures: the program made no window\n");
    return 1;
  }

  char scaleName[16];
  std::snprintf(scaleName, sizeof scaleName, "%g", scale);
  int failures = 0;
  auto shoot = [&](const char* state) {
    const platform::headless::PresentedFrame* frame = desk.windowOf(*panel).lastFrame();
    const std::string file = std::string(state) + "@" + scaleName + ".png";
    if (frame == nullptr || !frame->savePng((out / file).string()).ok()) {
      std::fprintf(stderr, "panel_pictures: no picture of %s\n", file.c_str());
      ++failures;
      return;
    }
    std::printf("%s %016llx\n", file.c_str(), static_cast<unsigned long long>(hashOf(*frame)));
  };
  auto settle = [&] { loop.advance(1s); };

  desk.movePointerTo({0, 0});
  settle();
  shoot("rest");
  desk.movePointer(*panel, keyCentre(1, 1));
  loop.runUntilIdle();
  loop.advance(2 * engine::kFrameInterval);
  shoot("hover-starting");
  settle();
  shoot("hover");
  desk.pressButton();
  settle();
  shoot("pressed");
  desk.releaseButton();
  settle();
  shoot("released");
  // Along every row and off the panel, with a frame or two at each key: each key's look
  // eases in and out while its neighbours repaint beside it.
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 8; ++column) {
      desk.movePointer(*panel, keyCentre(row, column));
      loop.runUntilIdle();
      loop.advance(engine::kFrameInterval * (1 + column % 2));
    }
  }
  desk.movePointerTo({0, 0});
  settle();
  shoot("after-sweep");
  desk.movePointer(*panel, kCloseButton);
  settle();
  shoot("close-hovered");
  desk.movePointer(*panel, kHelpButton);
  settle();
  shoot("help-hovered");
  desk.click(*panel, kHelpButton);
  settle();
  desk.movePointerTo({0, 0});
  settle();
  shoot("help-page");
  desk.movePointer(*panel, kPageCloseButton);
  settle();
  shoot("help-close-hovered");
  desk.movePointer(*panel, kEnglishButton);
  settle();
  shoot("help-language-hovered");
  std::fflush(stdout);
  if (!keptText.empty()) {
    engine::saveTextLayoutsNow();
    std::fprintf(stderr, "text module: %s\n", textModuleOpened() ? "opened" : "not opened");
  }
  // The engine's binding and the application live to the end of the process.
  std::_Exit(failures == 0 ? 0 : 1);
}
