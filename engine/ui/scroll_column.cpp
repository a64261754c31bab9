// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/scroll_column.h"

#include <algorithm>

#include "engine/ui/canvas.h"

namespace engine {
namespace {

// Shows a column through a viewport and scrolls by shifting the child's offset, without a new
// layout. ScrollColumn() wraps the children in one Column, which the element lays out with
// unbounded height. offset_ is the scroll state: layout and scrollBy() both clamp it and store its
// negative as the child's offset, which painting and hit testing then use.
class ScrollColumnView final : public SingleChildView {
 public:
  using SingleChildView::SingleChildView;
  std::unique_ptr<Element> createElement() const override {
    return std::make_unique<ScrollColumnElement>();
  }
};

}  // namespace

ViewPtr ScrollColumn(ScrollColumnOptions options, std::vector<ViewPtr> children) {
  return make<ScrollColumnView>(Column(
      {.crossAxis = options.crossAxis, .mainAxisSize = MainAxisSize::Min}, std::move(children)));
}

ViewPtr ScrollColumn(std::vector<ViewPtr> children) {
  return ScrollColumn({}, std::move(children));
}

double ScrollColumnElement::maxScrollOffset() const {
  return child_ ? std::max(0.0, child_->size().height - size().height) : 0;
}

bool ScrollColumnElement::scrollBy(double dy) {
  // With content 500 high in a viewport of 200, the limit is 300: at 290, a `dy` of 50 stops at
  // 300, and a further 50 returns false.
  double next = std::clamp(offset_ + dy, 0.0, maxScrollOffset());
  if (next == offset_) return false;
  offset_ = next;
  if (child_) child_->setOffset({0, -offset_});
  markNeedsPaint();
  return true;
}

Size ScrollColumnElement::performLayout(const Constraints& constraints) {
  if (!child_) return constraints.biggest();
  // A bounded width is passed as both minimum and maximum, which makes the content fill the
  // viewport's width.
  Constraints content{constraints.hasBoundedWidth() ? constraints.maxWidth : constraints.minWidth,
                      constraints.maxWidth, 0, kInfinity};
  Size contentSize = child_->layout(content);
  Size size = constraints.constrain({contentSize.width, constraints.hasBoundedHeight()
                                                            ? constraints.maxHeight
                                                            : contentSize.height});
  // The content may have shrunk or the viewport grown since the last layout, so the old position
  // is brought back into range.
  offset_ = std::clamp(offset_, 0.0, std::max(0.0, contentSize.height - size.height));
  child_->setOffset({0, -offset_});
  return size;
}

void ScrollColumnElement::paint(PaintContext& context, Point origin) const {
  if (!child_) return;
  const Rect viewport = Rect::fromOriginSize(origin, size());
  if (!viewport.intersects(context.clip)) return;
  PaintContext inner{context.canvas, context.clip.intersected(viewport)};
  context.canvas.save();
  context.canvas.clipRect(viewport);
  child_->paint(inner, origin + child_->offset());
  context.canvas.restore();
}

bool ScrollColumnElement::hitTest(HitTestResult& result, Point local) {
  if (!Rect{0, 0, size().width, size().height}.contains(local)) return false;
  // Subtracting the negative offset maps into the content: scrolled by 30, a point at y 10 tests
  // the child at 40.
  if (child_) child_->hitTest(result, local - child_->offset());
  result.add(this);
  return true;
}

}  // namespace engine
