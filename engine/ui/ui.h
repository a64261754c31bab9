// SPDX-License-Identifier: GPL-3.0-or-later
// Everything UI code is written with: views and state, layout, boxes, text, pointer
// views, the application shell, the clipboard and the binding.
#pragma once

#include "engine/ui/app.h"
#include "engine/ui/basic_layout.h"
#include "engine/ui/binding.h"
#include "engine/ui/box.h"
#include "engine/ui/clipboard.h"
#include "engine/ui/flex.h"
#include "engine/ui/gesture_constants.h"
#include "engine/ui/pointer_views.h"
#include "engine/ui/scroll_column.h"
#include "engine/ui/text.h"
#include "engine/ui/view.h"
