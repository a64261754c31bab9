// SPDX-License-Identifier: GPL-3.0-or-later
// The whole stack without a display: the application reads its bundle, loads the
// interface file, the panel's engine loads a small UI library from a .so, and the UI
// drives the window through the window service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/event_loop.h"
#include "engine/embedding/engine_app_delegate.h"
#include "engine/embedding/engine_view_controller.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/class_registry.h"
#include "platform/headless/headless_backend.h"
#include "plugins/screen_info/screen_info_channel.h"
#include "plugins/screen_info/screen_info_plugin.h"
#include "plugins/window_service/window_service_channel.h"
#include "plugins/window_service/window_service_plugin.h"
#include "tests/platform/end_like_the_program.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

class ProbeWindow : public platform::NSPanel {
 public:
  void awakeFromNib() override {
    auto controller = std::make_shared<EngineViewController>();
    setContentViewController(controller);
    plugins::ScreenInfoPluginRegisterWithRegistrar(
        controller->registrarForPlugin(plugins::screen_info_channel::kPluginKey));
    plugins::WindowServicePluginRegisterWithRegistrar(
        controller->registrarForPlugin(plugins::window_service_channel::kPluginKey));
  }
};

class ProbeDelegate : public EngineAppDelegate {
 public:
  bool applicationShouldTerminateAfterLastWindowClosed(platform::NSApplication&) override {
    return true;
  }
};

const platform::ClassRegistration<ProbeWindow> windowClass{"ProbeWindow"};
const platform::ClassRegistration<ProbeDelegate> delegateClass{"ProbeDelegate"};

constexpr char kInterface[] = R"(window id=panel class=ProbeWindow frame=0,0,460,560 style=15
object id=delegate class=ProbeDelegate
delegate id=delegate
outlet source=delegate name=mainWindow target=panel
)";

// A bundle folder of the probe: the property list, the interface file and the library.
std::string makeBundle(const std::string& name, const std::string& library) {
  auto folder = std::filesystem::path(KELVANU_TEST_BINARY_DIR) / name;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Info.plist")
      << "<plist><dict><key>NSMainNibFile</key><string>probe.interface</string>"
         "<key>KelvanuUILibrary</key><string>" +
             library + "</string></dict></plist>\n";
  std::ofstream(folder / "probe.interface") << kInterface;
  return folder.string();
}

class WholeStackTest : public ::testing::Test {
 protected:
  EventLoop loop{EventLoop::ClockKind::Virtual};
  platform::headless::HeadlessBackend& backend = platform::headless::HeadlessBackend::install();

  void TearDown() override {
    platform::NSApp().resetForTesting();
    platform::NSBundle::setMainBundlePath("");
  }
};

TEST_F(WholeStackTest, TheLoadedLibraryPreparesShowsAndDrawsItsWindowAndATapClosesIt) {
  std::string folder = makeBundle("probe_bundle", "libProbeApp.so");
  std::filesystem::copy_file(KELVANU_PROBE_LIBRARY, folder + "/libProbeApp.so",
                             std::filesystem::copy_options::overwrite_existing);
  platform::NSBundle::setMainBundlePath(folder);
  char program[] = "probe";
  char* argv[] = {program, nullptr};

  EXPECT_EQ(platform::NSApplicationMain(1, argv), 0);
  loop.advance(100ms);

  auto& app = platform::NSApp();
  ASSERT_EQ(app.windows().size(), 1u);
  // Held: closing the window lets the application's reference go, and the test still asks
  // it whether it closed.
  auto held =
      std::static_pointer_cast<platform::NSWindow>(app.windows().front()->shared_from_this());
  platform::NSWindow& window = *held;
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.title(), "Probe");
  // Centred in the visible frame of the one 1920 × 1080 screen, below its 32-point bar.
  EXPECT_EQ(window.frame(), platform::NSMakeRect(810, 456, 300, 200));
  EXPECT_FALSE(window.isKeyWindow());

  const auto* frame = backend.windowOf(window).lastFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->pixelAtPoint({150, 100}), 0xFFFF0000u);
  EXPECT_EQ(frame->pixelAtPoint({5, 5}), 0xFF2080C0u);

  backend.click(window, {150, 100});
  loop.advance(100ms);
  EXPECT_TRUE(window.isClosed());
  EXPECT_TRUE(app.isTerminated());
}

TEST_F(WholeStackTest, AUILibraryThatCannotBeLoadedIsAOneLineErrorAndExitStatusOne) {
  std::string folder = makeBundle("broken_bundle", "libBroken.so");
  std::ofstream(folder + "/libBroken.so") << "not a library\n";
  platform::NSBundle::setMainBundlePath(folder);
  char program[] = "probe";
  char* argv[] = {program, nullptr};
  // The library is checked while the bundle is read, so the line names the program as it
  // was started.
  EXPECT_EXIT(platform::testing::endLikeTheProgram(platform::NSApplicationMain(1, argv), program),
              ::testing::ExitedWithCode(1), "^probe: .*libBroken.so: .*\n$");
}

}  // namespace
}  // namespace engine
