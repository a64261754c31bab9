// SPDX-License-Identifier: GPL-3.0-or-later
// kelvanu-panel-geometry: prints the panel's geometry (ui/panel_geometry.h) for the
// scripts, one line a fact, in whole points rounded to the nearest:
//
//   keyboard WIDTH HEIGHT
//   help WIDTH HEIGHT
//   key INDEX X Y              (the centre of each key, row after row)
//   close-button X Y           (in keyboard mode)
//   help-button X Y
//   help-page-close-button X Y
#include <cmath>
#include <cstdio>

#include "ui/panel_geometry.h"

namespace {

long whole(double points) {
  return std::lround(points);
}

void printPoint(const char* name, engine::Point point) {
  std::printf("%s %ld %ld\n", name, whole(point.x), whole(point.y));
}

}  // namespace

int main() {
  std::printf("keyboard %ld %ld\n", whole(app::kKeyboardSize.width),
              whole(app::kKeyboardSize.height));
  std::printf("help %ld %ld\n", whole(app::kHelpSize.width), whole(app::kHelpSize.height));
  for (int index = 0; index < app::kKeyRows * app::kKeysPerRow; ++index) {
    const engine::Point centre = app::keyCentre(index);
    std::printf("key %d %ld %ld\n", index, whole(centre.x), whole(centre.y));
  }
  printPoint("close-button", app::closeButtonCentre());
  printPoint("help-button", app::helpButtonCentre());
  printPoint("help-page-close-button", app::helpPageCloseButtonCentre());
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
