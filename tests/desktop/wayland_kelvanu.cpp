// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/desktop/wayland_kelvanu.h"

#include <cmath>

#include "tests/desktop/program_prefix.h"
#include "ui/panel_geometry.h"

namespace desktop_test {
namespace {

// The lead byte alone gives each character's length: the first byte of "Ɓ" is 0xC6, below 0xe0, so
// two bytes are taken. Continuation bytes are not checked, so the text must be valid UTF-8.
std::vector<std::string> splitCharacters(const std::string& utf8) {
  std::vector<std::string> result;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    result.push_back(utf8.substr(i, length));
    i += length;
  }
  return result;
}

}  // namespace

// In the order of the key indexes. Each letter must be one precomposed code point; a base letter
// with a combining mark would split into two entries and shift those after it.
const std::vector<std::string> kWaylandPanelLetters = splitCharacters("ƁɓƊɗÀàÑñŊŋÃãƳƴÉéËëÓóŜŝŦŧ");

namespace {
PanelPoint panelPoint(engine::Point point) {
  return {point.x, point.y};
}
}  // namespace

PanelPoint PanelLayout::keyCentre(int index) {
  return panelPoint(app::keyCentre(index));
}

PanelPoint PanelLayout::closeButton(int width) {
  return panelPoint(app::closeButtonCentre(width));
}

PanelPoint PanelLayout::helpButton(int width) {
  return panelPoint(app::helpButtonCentre(width));
}

// Left of the caption, clear of the buttons.
PanelPoint PanelLayout::titleBar() {
  return {120, app::kTitleBarHeight / 2};
}

PanelPoint PanelLayout::helpPageCloseButton() {
  return panelPoint(app::helpPageCloseButtonCentre());
}

// Near the top left corner of the button (120 x 30), clear of its caption.
PanelPoint PanelLayout::helpPageCloseButtonCorner() {
  // The centre is (60, 15) from the button's corner, so taking off (56, 11) leaves a point 4
  // points in from the left and the top.
  return panelPoint(app::helpPageCloseButtonCentre() - engine::Point{56, 11});
}

KelvanuOnWayland::KelvanuOnWayland(WaylandDesktop& desktop,
                                   const std::vector<std::string>& extraEnv)
    : desktop_(desktop), scale_(desktop.options().scale) {
  // Copying comes first and the screenshot before the launch, so that `before_` cannot hold the
  // panel and `started_` does not count the time spent copying.
  const std::filesystem::path bundle = desktop.install(KELVANU_BUNDLE);
  before_ = desktop.screenshot();
  std::vector<std::string> env = {"KELVANU_BACKEND=wayland"};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  started_ = std::chrono::steady_clock::now();
  process_ = std::make_unique<UserProcess>(desktop, withProgramPrefix(bundle / "kelvanu"), env);
}

std::vector<Rect> KelvanuOnWayland::ignored() const {
  // The scale is rounded to a whole number here. At scale 1 on a 1280 x 800 output the parking
  // corner is {1216, 736, 64, 64}.
  const int s = static_cast<int>(std::lround(scale_));
  const int park = kParkArea * s;
  return {{kTargetArea.x * s, kTargetArea.y * s, kTargetArea.width * s, kTargetArea.height * s},
          {before_.width - park, before_.height - park, park, park}};
}

namespace {

// Where the title bar's top row is: the first run of pixels changed to the title bar's grey
// exactly `width` long (the panel's and the help page's title bars span their whole width
// from their top row), an empty rectangle when there is none.
Rect titleBarArea(const Screenshot& before, const Screenshot& shot, int width) {
  // Both pictures are read at the same coordinates below, so they must be of equal size.
  if (before.width != shot.width || before.height != shot.height || !shot.valid()) return {};
  for (int y = 0; y < shot.height; ++y) {
    int run = 0;
    // Goes one step past the last column, so that a run touching the right edge is also ended and
    // measured; the bounds check in `title` comes before any pixel is read.
    for (int x = 0; x <= shot.width; ++x) {
      const bool title = x < shot.width && shot.pixel(x, y) == PanelLayout::kTitleBarColour &&
                         before.pixel(x, y) != PanelLayout::kTitleBarColour;
      if (title) {
        ++run;
        continue;
      }
      // `x` is the first pixel after the run, so the run began at `x - run`. A longer or shorter
      // run is passed over.
      if (run == width) return {x - run, y, width, 1};
      run = 0;
    }
  }
  return {};
}

}  // namespace

// Leaves `panel_` as it was, so at() and the clicks keep using the place found by the last wait.
Rect KelvanuOnWayland::findPanel() const {
  return largestChangedArea(before_, desktop_.screenshot(), ignored());
}

// Only the offset is rounded: at scale 1.5 a point at 5 lies 7.5 pixels in, which becomes 8.
std::pair<int, int> KelvanuOnWayland::at(PanelPoint point) const {
  return {panel_.x + static_cast<int>(std::lround(point.x * scale_)),
          panel_.y + static_cast<int>(std::lround(point.y * scale_))};
}

bool KelvanuOnWayland::waitForLook(int width, int height,
                                   const std::function<bool(const Screenshot&)>& drawn,
                                   std::chrono::milliseconds timeout) {
  const std::vector<Rect> ignore = ignored();
  Rect last;
  int sameTimes = 0;
  return waitUntil(
      [&] {
        if (process_->exited()) return false;
        const Screenshot shot = desktop_.screenshot();
        const int wantedWidth = static_cast<int>(std::lround(width * scale_));
        const int wantedHeight = static_cast<int>(std::lround(height * scale_));
        Rect found = largestChangedArea(before_, shot, ignore);
        if (found.width != wantedWidth || found.height != wantedHeight) {
          // Another window drew itself again around the panel (Chromium on a loaded machine
          // repaints its whole window late): the panel is then where its title bar is.
          const Rect title = titleBarArea(before_, shot, wantedWidth);
          found = {title.x, title.y, wantedWidth, wantedHeight};
          // An empty rectangle, of width 0, means that no title bar was found either.
          if (title.width != wantedWidth) {
            sameTimes = 0;
            return false;
          }
        }
        // Set before `drawn` is called, because the callbacks turn their points into pixels
        // through at(), which reads `panel_`. After a wait that failed it may therefore hold a
        // place that was never confirmed.
        panel_ = found;
        if (!drawn(shot)) {
          sameTimes = 0;
          return false;
        }
        // Twice in the same place: it has settled.
        sameTimes = found == last ? sameTimes + 1 : 1;
        // Kept even when a later poll fails; as that sets `sameTimes` to 0, two matching polls in
        // a row are still needed.
        last = found;
        return sameTimes >= 2;
      },
      timeout);
}

bool KelvanuOnWayland::waitForPanel(std::chrono::milliseconds timeout) {
  return waitForLook(
      PanelLayout::kPanelWidth, PanelLayout::kPanelHeight,
      [&](const Screenshot& shot) {
        // Both points are worked out anew at each poll, since the panel may have moved.
        const auto [titleX, titleY] = at({5, 5});
        PanelPoint key = PanelLayout::keyCentre(0);
        key.x -= 20;
        const auto [keyX, keyY] = at(key);
        // A key counts as drawn once its pixel is no longer the panel's background, whatever
        // colour the key has.
        return shot.pixel(titleX, titleY) == PanelLayout::kTitleBarColour &&
               shot.pixel(keyX, keyY) != PanelLayout::kBackgroundColour;
      },
      timeout);
}

bool KelvanuOnWayland::waitForHelp(std::chrono::milliseconds timeout) {
  return waitForLook(
      PanelLayout::kHelpWidth, PanelLayout::kHelpHeight,
      [&](const Screenshot& shot) {
        const auto [x, y] = at(PanelLayout::helpPageCloseButtonCorner());
        return shot.pixel(x, y) == PanelLayout::kHelpPageCloseColour;
      },
      timeout);
}

// Uses the place last stored in `panel_`, so wait for the panel or the help page first, and again
// after it has moved.
void KelvanuOnWayland::click(VirtualPointer& pointer, PanelPoint point) const {
  const auto [x, y] = at(point);
  pointer.click(x, y);
}

void KelvanuOnWayland::clickKey(VirtualPointer& pointer, int index) const {
  click(pointer, PanelLayout::keyCentre(index));
}

}  // namespace desktop_test
