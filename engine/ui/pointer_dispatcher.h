// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the embedding's pointer events into the reports of pointer regions, tap areas,
// pan areas and scroll columns (see pointer_views.h for the rules), and picks the cursor.
// Owned by the binding; it never keeps an element past its removal from the tree.
#pragma once

#include <optional>
#include <vector>

#include "engine/ui/element.h"
#include "engine/ui/pointer_event.h"
#include "engine/ui/pointer_views.h"

namespace engine {

class PointerDispatcher {
 public:
  // `setCursor` is called whenever the cursor shape should change.
  explicit PointerDispatcher(std::function<void(CursorShape)> setCursor);

  void handle(const PointerEvent& event, Element* root);
  // Hover is checked again after each frame: what lies under a still pointer may change.
  void afterFrame(Element* root);
  void elementRemoved(const Element& element);
  // The pointer is no longer known to be anywhere (the surface went or changed): hovered
  // regions get their exit, a press under way its tap cancel.
  void forgetPointer(Element* root);

 private:
  struct Press {
    Point down;
    Point last;
    TapAreaElement* tap = nullptr;
    PanAreaElement* pan = nullptr;
    bool panning = false;
  };

  HitTestResult hitTest(Element* root, Point position) const;
  void updateHover(Element* root);
  void pressDown(Element* root, Point position);
  void pressMove(Point position);
  void pressUp();
  void cancelTap();

  std::function<void(CursorShape)> setCursor_;
  std::optional<Point> position_;
  std::vector<PointerRegionElement*> hovered_;  // outermost first
  // Regions waiting for their enter or exit report during one update.
  std::vector<PointerRegionElement*> pending_;
  std::optional<Press> press_;
  CursorShape cursor_ = CursorShape::Arrow;
};

}  // namespace engine
