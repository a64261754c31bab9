// SPDX-License-Identifier: GPL-3.0-or-later
// kelvanu-panel-points: prints where the panel's keys are, for the tests that are not
// written in C++: one line "X Y LETTER" per key, row after row, in the panel's own points.
#include <cstdio>

#include "tests/desktop/wayland_kelvanu.h"

int main() {
  for (int index = 0; index < 24; ++index) {
    const desktop_test::PanelPoint key = desktop_test::PanelLayout::keyCentre(index);
    std::printf("%.0f %.0f %s\n", key.x, key.y,
                desktop_test::kWaylandPanelLetters[static_cast<std::size_t>(index)].c_str());
  }
  return 0;
}
