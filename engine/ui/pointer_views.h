// SPDX-License-Identifier: GPL-3.0-or-later
// Views that react to the pointer: regions that report it entering and leaving and set
// its cursor, tap areas, and pan areas. Each covers exactly its child's box and is hit
// anywhere within it.
//
// What a press means is decided by the binding's pointer dispatcher with the distances of
// gesture_constants.h: the deepest tap area and the deepest pan area under the press
// compete; moving past `kPanSlop` starts the pan (the tap is cancelled), moving past
// `kTapTolerance` without a pan area cancels the tap, and a release otherwise ends the
// tap. Only the primary button makes taps and pans. Enter and exit follow the pointer
// wherever it is, also while a button is held. Handlers are read from the current view
// when they run, so a rebuilt view's new handlers take effect at once.
#pragma once

#include <functional>

#include "engine/ui/element.h"
#include "engine/ui/geometry.h"
#include "engine/ui/surface.h"

namespace engine {

// A region's cursor: `Defer` leaves the choice to the regions around it (the arrow when
// none chooses), `Basic` is the arrow, `Click` the pointing hand.
enum class Cursor { Defer, Basic, Click };

struct PointerRegionOptions {
  std::function<void()> onEnter{};
  std::function<void()> onExit{};
  Cursor cursor = Cursor::Defer;
};

struct TapAreaOptions {
  // The primary button went down over the area.
  std::function<void()> onTapDown{};
  // The press ended as a tap; `onTap` follows right after.
  std::function<void()> onTapUp{};
  std::function<void()> onTap{};
  // A press that had its tap down will not end as a tap.
  std::function<void()> onTapCancel{};
};

struct PanAreaOptions {
  std::function<void()> onPanStart{};
  // How far the pointer moved since the last report, in logical points.
  std::function<void(Point delta)> onPanUpdate{};
  std::function<void()> onPanEnd{};
};

ViewPtr PointerRegion(PointerRegionOptions options, ViewPtr child);
ViewPtr TapArea(TapAreaOptions options, ViewPtr child);
ViewPtr PanArea(PanAreaOptions options, ViewPtr child);

// ---- The elements, for the pointer dispatcher.

template <typename Options>
class PointerAreaView final : public SingleChildView {
 public:
  PointerAreaView(Options options, ViewPtr child)
      : SingleChildView(std::move(child)), options(std::move(options)) {}
  std::unique_ptr<Element> createElement() const override;
  Options options;
};

template <typename Options>
class PointerAreaElement final : public SingleChildElement {
 public:
  const Options& options() const {
    return static_cast<const PointerAreaView<Options>&>(view()).options;
  }
  bool hitTest(HitTestResult& result, Point local) override {
    bool inside = Rect{0, 0, size().width, size().height}.contains(local);
    if (!SingleChildElement::hitTest(result, local) && !inside) return false;
    result.add(this);
    return true;
  }
};

template <typename Options>
std::unique_ptr<Element> PointerAreaView<Options>::createElement() const {
  return std::make_unique<PointerAreaElement<Options>>();
}

using PointerRegionElement = PointerAreaElement<PointerRegionOptions>;
using TapAreaElement = PointerAreaElement<TapAreaOptions>;
using PanAreaElement = PointerAreaElement<PanAreaOptions>;

}  // namespace engine
