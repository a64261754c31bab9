// SPDX-License-Identifier: GPL-3.0-or-later
// Single-child layout views: the page, padding and alignment; and the divider line.
#pragma once

#include "engine/ui/color.h"
#include "engine/ui/element.h"

namespace engine {

struct PageOptions {
  Color background = 0xFFFEF7FF;  // the light theme's surface colour
};

// Fills all the space it is given with `background`, and its child with it: the child is
// laid out at exactly the page's size.
ViewPtr Page(PageOptions options, ViewPtr child);

// The child inside `insets` of free space.
ViewPtr Padding(EdgeInsets insets, ViewPtr child);

// Takes all the space it is allowed (as far as bounded) and places the child, at its own
// size, by `alignment`.
ViewPtr Align(Alignment alignment, ViewPtr child);
ViewPtr Center(ViewPtr child);

struct DividerOptions {
  double thickness = 1;
  Color color = 0xFFCAC4D0;  // the light theme's outline variant
  // The band the line is centred in.
  double height = 16;
};

// A horizontal line across all the width it is allowed, centred in a band `height` high.
ViewPtr Divider(DividerOptions options = {});

}  // namespace engine
