// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/pointer_views.h"

namespace engine {

// Wraps a child in one shared view template; the options type alone decides which element type is
// created, and so which one the dispatcher's casts find.
ViewPtr PointerRegion(PointerRegionOptions options, ViewPtr child) {
  return make<PointerAreaView<PointerRegionOptions>>(std::move(options), std::move(child));
}

ViewPtr TapArea(TapAreaOptions options, ViewPtr child) {
  return make<PointerAreaView<TapAreaOptions>>(std::move(options), std::move(child));
}

ViewPtr PanArea(PanAreaOptions options, ViewPtr child) {
  return make<PointerAreaView<PanAreaOptions>>(std::move(options), std::move(child));
}

}  // namespace engine
