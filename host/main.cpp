// SPDX-License-Identifier: GPL-3.0-or-later
// The program: reads its command line, makes sure it is the session's only panel, and
// then the application starts from its bundle (see MainMenu.interface and Info.plist next
// to the program).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/ui/paragraph.h"
#include "engine/ui/text_layout_store.h"
#include "host/command_line.h"
#include "host/main_panel_window.h"
#include "host/panel_place.h"
#include "host/panel_zoom.h"
#include "host/program_icon.h"
#include "host/single_instance.h"
#include "host/user_files.h"
#include "platform/application.h"
#include "platform/fatal_failure.h"
#include "platform/run_loop.h"
#include "platform/translation.h"
#include "platform/window.h"

namespace {

using host::CommandLine;
using host::PanelRequest;
using namespace std::chrono_literals;

constexpr auto kIconDelay = 200ms;

// Descriptors 0-2 that the program was started without are opened on /dev/null, so that
// the first files and pipes the program opens never take their numbers and receive what
// is meant for standard output or error.
void openMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

std::string programName(int argc, char** argv) {
  if (argc > 0 && argv && argv[0] && *argv[0])
    return host::printable(std::filesystem::path(argv[0]).filename().string());
  return "kelvanu";
}

// The messages follow the user's language, from the catalogues installed beside the
// program (its build tree has them in the same place).
void startTranslations() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) platform::startTranslations(platform::localeFolderBeside(self.parent_path()));
}

// Writes `text` on standard output. An answer that cannot be written whole (a full disk,
// a closed terminal) is a failure: one line on standard error and status 1.
int answer(const std::string& text, const std::string& program) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    std::fprintf(
        stderr, "%s: %s\n", program.c_str(),
        platform::fillIn(_("cannot write the answer: %s"), {std::strerror(error)}).c_str());
    return 1;
  }
  return 0;
}

// A later start asked for the panel: show and raise it, or hide it when it is shown and
// the request is a toggle. One given a zoom has kept it in the state folder, and the panel
// takes it first, whether it is then shown or hidden.
void answerPanelRequest(PanelRequest request) {
  const auto& windows = platform::NSApp().windows();
  if (windows.empty()) return;
  platform::NSWindow* panel = windows.front();
  if (request == PanelRequest::Replace) {
    // A start that KWin made: it alone can type into native programs, so it takes over.
    platform::NSApp().terminate(nullptr);
    return;
  }
  const bool zoomed = request == PanelRequest::Zoom || request == PanelRequest::ToggleZoom;
  if (zoomed && host::MainPanelWindow::zoomFile) {
    if (auto* keyboard = dynamic_cast<host::MainPanelWindow*>(panel))
      (void)keyboard->zoomTo(host::MainPanelWindow::zoomFile->load());
  }
  const bool toggle = request == PanelRequest::Toggle || request == PanelRequest::ToggleZoom;
  if (toggle && panel->isVisible()) {
    (void)panel->orderOut(nullptr);
    return;
  }
  if (panel->isMiniaturized()) (void)panel->deminiaturize(nullptr);
  (void)panel->orderFront(nullptr);
}

int runPanel(int argc, char** argv, const std::string& program, PanelRequest request,
             std::optional<double> zoom) {
  // A zoom asked for is kept first, so that the running panel, if there is one, finds it.
  std::unique_ptr<host::PanelZoom> zoomFile;
  if (auto file = host::PanelZoom::defaultFile()) {
    zoomFile = std::make_unique<host::PanelZoom>(*file);
    if (zoom) {
      zoomFile->save(*zoom);
      // The request says so, shown or toggled, so that the running panel takes it.
      if (request == PanelRequest::Show) request = PanelRequest::Zoom;
      if (request == PanelRequest::Toggle) request = PanelRequest::ToggleZoom;
    }
  }
  // KDE Plasma's KWin starts its virtual keyboard with a connection of its own, which
  // alone gets the input method: that start replaces a panel started by hand.
  const char* kwinSocket = std::getenv("WAYLAND_SOCKET");
  if (kwinSocket != nullptr && *kwinSocket != '\0' && request == PanelRequest::Show)
    request = PanelRequest::Replace;
  std::unique_ptr<host::InstanceServer> server;
  if (auto folder = host::privateRuntimeFolder()) {
    host::SessionClaim claim = host::claimSession(*folder, host::sessionName(), request);
    switch (claim.outcome) {
      case host::SessionClaim::Outcome::HandedOver:
        return 0;
      case host::SessionClaim::Outcome::Refused:
        std::fprintf(stderr, "%s: %s\n", program.c_str(), claim.message.c_str());
        return 1;
      case host::SessionClaim::Outcome::Running:
        server = std::move(claim.server);
        break;
      case host::SessionClaim::Outcome::Unshared:
        std::fprintf(
            stderr, "%s: %s\n", program.c_str(),
            platform::fillIn(_("%s; a second start will open a second panel"), {claim.message})
                .c_str());
        break;
    }
  } else {
    std::fprintf(
        stderr, "%s: %s\n", program.c_str(),
        platform::fillIn(_("%s; a second start will open a second panel"), {folder.error()})
            .c_str());
  }

  // This start shows the panel. Its text was usually laid out at an earlier start and kept;
  // when it was not (or no longer holds), the fonts are set up meanwhile, beside the X
  // connection and the window.
  if (auto file = engine::defaultTextLayoutsFile()) engine::keepTextLayoutsIn(*file);
  engine::prepareFonts();

  std::unique_ptr<host::PanelPlace> place;
  if (auto file = host::PanelPlace::defaultFile()) {
    place = std::make_unique<host::PanelPlace>(*file);
    place->load();
    host::MainPanelWindow::place = place.get();
  }
  host::MainPanelWindow::startZoom = zoom ? *zoom : zoomFile ? zoomFile->load() : 1.0;
  host::MainPanelWindow::zoomFile = zoomFile.get();
  if (server) server->serve(answerPanelRequest);
  // The icon is drawn (a quarter of a millisecond) once the first frame is on screen;
  // taskbars and switchers take it up when it changes.
  platform::runLoop().addTimer(kIconDelay, [] {
    const auto& windows = platform::NSApp().windows();
    if (!windows.empty()) (void)windows.front()->setIconImages(host::programIcons());
  });
  // A bundle whose interface file makes no window would leave a program with nothing to
  // show holding the session, so that no later start could show a panel either.
  bool noPanel = false;
  platform::runLoop().post([&noPanel, &program] {
    if (!platform::NSApp().windows().empty()) return;
    noPanel = true;
    std::fprintf(stderr, "%s: %s\n", program.c_str(),
                 _("the bundle's interface file makes no window: there is no panel to show"));
    platform::NSApp().terminate(nullptr);
  });

  const int status = platform::NSApplicationMain(argc, argv);

  if (place) place->saveIfChanged();
  host::MainPanelWindow::place = nullptr;
  host::MainPanelWindow::zoomFile = nullptr;
  // The library reports what it cannot go on after; the program says it and ends so.
  if (status != 0) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), platform::fatalFailure().c_str());
    return 1;
  }
  // The desktop that started the program took it back: said, and no failure.
  if (!platform::ending().empty())
    std::fprintf(stderr, "%s: %s\n", program.c_str(), platform::ending().c_str());
  return noPanel ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  openMissingStandardStreams();
  startTranslations();
  const std::string program = programName(argc, argv);
  const CommandLine line = host::parseCommandLine(argc, argv);
  if (!line.error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), line.error.c_str(),
                 host::tryHelpText(program).c_str());
    return 2;
  }
  switch (line.action) {
    case CommandLine::Action::Help:
      return answer(host::usageText(program), program);
    case CommandLine::Action::Version:
      return answer(host::versionText(), program);
    case CommandLine::Action::Autostart: {
      std::error_code error;
      const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
      platform::Status done =
          error ? platform::Status::failure("/proc/self/exe: " + error.message())
                : host::setAutostart(line.autostart == CommandLine::Autostart::On, self);
      if (!done) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), done.error().c_str());
        return 1;
      }
      return 0;
    }
    case CommandLine::Action::Toggle:
      return runPanel(argc, argv, program, PanelRequest::Toggle, line.zoom);
    case CommandLine::Action::Run:
      break;
  }
  return runPanel(argc, argv, program, PanelRequest::Show, line.zoom);
}
