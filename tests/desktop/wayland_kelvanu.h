// SPDX-License-Identifier: GPL-3.0-or-later
// Kelvanu on a Wayland desktop of the tests' own: the build's bundle copied where the
// desktop's user can run it, started on the Wayland backend, its panel found on
// screenshots and clicked through the virtual pointer at the places where its buttons are
// drawn.
//
// The panel is found as the rectangle where the output differs from a screenshot taken
// just before the program started, leaving out the target windows' place (kTargetArea),
// whose look changes as they get the focus and the letters, and the corner where a parked
// pointer's cursor is (kParkArea): park the pointer before finding the panel.
//
// The same finds and clicks the X11 panel on XWayland: a desktop made with
// {.xwayland = true} and the program started with KELVANU_BACKEND=x11.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/desktop/wayland_desktop.h"
#include "ui/panel_geometry.h"

namespace desktop_test {

// A point of the panel, in its own coordinates (points, scale 1).
struct PanelPoint {
  double x = 0, y = 0;
};

// The 24 letters of the panel, row after row.
extern const std::vector<std::string> kWaylandPanelLetters;

// Where the panel draws what the tests click, and the colours that show it is drawn.
struct PanelLayout {
  static constexpr int kPanelWidth = static_cast<int>(app::kKeyboardSize.width);
  static constexpr int kPanelHeight = static_cast<int>(app::kKeyboardSize.height);
  static constexpr int kHelpWidth = static_cast<int>(app::kHelpSize.width);
  static constexpr int kHelpHeight = static_cast<int>(app::kHelpSize.height);
  static constexpr std::uint32_t kTitleBarColour = 0x444444;
  static constexpr std::uint32_t kBackgroundColour = 0x757575;
  static constexpr std::uint32_t kHelpPageCloseColour = 0xC0392B;

  // The centre of key `index` (0-23, row after row).
  static PanelPoint keyCentre(int index);
  // The title bar's buttons in a window `width` points wide.
  static PanelPoint closeButton(int width);
  static PanelPoint helpButton(int width);
  // A point of the title bar clear of its buttons, where a drag starts.
  static PanelPoint titleBar();
  // The help page's close button, and a point of it clear of its caption.
  static PanelPoint helpPageCloseButton();
  static PanelPoint helpPageCloseButtonCorner();
};

class KelvanuOnWayland {
 public:
  // Takes the screenshot the panel is found against, then starts the program with
  // KELVANU_BACKEND=wayland and `extraEnv`.
  explicit KelvanuOnWayland(WaylandDesktop& desktop, const std::vector<std::string>& extraEnv = {});

  // Waits until the panel shows at its keyboard size, drawn (title bar and keys), and holds
  // still; false after `timeout` or when the program has ended.
  bool waitForPanel(std::chrono::milliseconds timeout = 10000ms);
  // The same for the help page at its size, its close button drawn.
  bool waitForHelp(std::chrono::milliseconds timeout = 10000ms);
  // The output's scale changed while the program runs: the panel is looked for at it.
  void setScale(double scale) { scale_ = scale; }
  // Where the panel was last found, in output pixels.
  const Rect& panel() const { return panel_; }
  // Finds the panel again, whatever its size; empty when nothing shows.
  Rect findPanel() const;
  // The output pixel of a point of the panel where it was last found.
  std::pair<int, int> at(PanelPoint point) const;

  void clickKey(VirtualPointer& pointer, int index) const;
  void click(VirtualPointer& pointer, PanelPoint point) const;

  UserProcess& process() { return *process_; }
  std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  std::vector<Rect> ignored() const;
  bool waitForLook(int width, int height, const std::function<bool(const Screenshot&)>& drawn,
                   std::chrono::milliseconds timeout);

  WaylandDesktop& desktop_;
  double scale_ = 1;
  Screenshot before_;
  std::chrono::steady_clock::time_point started_;
  std::unique_ptr<UserProcess> process_;
  Rect panel_;
};

}  // namespace desktop_test
