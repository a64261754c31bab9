// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/box.h"

#include <cmath>

#include "engine/ui/canvas.h"

namespace engine {
namespace {

// Whether two styles lay a box out the same way (they may still look different).
bool sameLayout(const BoxStyle& a, const BoxStyle& b) {
  return a.size == b.size && a.width == b.width && a.height == b.height && a.padding == b.padding &&
         a.alignment == b.alignment && a.border.width == b.border.width;
}

// Where a shadow of a box with `bounds` may paint.
Rect shadowReach(const Rect& bounds, const BoxShadow& shadow) {
  const double reach = shadow.spread + 3 * blurSigma(shadow.blur) + 1;
  return bounds.translated(shadow.offset).inflated(reach);
}

}  // namespace

BoxLook lerp(const BoxLook& a, const BoxLook& b, double t) {
  return {lerp(a.fill, b.fill, t), lerp(a.border, b.border, t), lerp(a.shadows, b.shadows, t),
          lerp(a.radius, b.radius, t)};
}

ViewPtr Box(BoxStyle style, ViewPtr child) {
  return make<BoxView>(std::move(style), std::move(child));
}
ViewPtr AnimatedBox(AnimatedBoxStyle style, ViewPtr child) {
  return make<AnimatedBoxView>(std::move(style), std::move(child));
}

std::unique_ptr<Element> BoxView::createElement() const {
  return std::make_unique<PlainBoxElement>();
}
std::unique_ptr<Element> AnimatedBoxView::createElement() const {
  return std::make_unique<AnimatedBoxElement>();
}

// ---- BoxElement

void BoxElement::didMount() {
  SingleChildElement::didMount();
  look_ = BoxLook::of(style());
}

void PlainBoxElement::didUpdate(const View& oldView) {
  SingleChildElement::didUpdate(oldView);
  if (!sameLayout(static_cast<const BoxView&>(oldView).style, style())) markNeedsLayout();
  setLook(BoxLook::of(style()));
}

void BoxElement::setLook(BoxLook look) {
  if (look == look_) return;
  if (look.shadows == look_.shadows && look.radius == look_.radius) {
    // Fill and border lie within the box: what its shadows reach outside stays as it is
    // (a hovered key's new colour repaints the key, not its neighbours' edges).
    look_ = std::move(look);
    markNeedsPaint({0, 0, size().width, size().height});
    return;
  }
  markNeedsPaint();  // where it was
  look_ = std::move(look);
  markNeedsPaint();  // where it is now
}

Size BoxElement::performLayout(const Constraints& constraints) {
  const BoxStyle& s = style();
  double fixedWidth = s.size.width >= 0 ? s.size.width : s.width.value_or(-1);
  double fixedHeight = s.size.height >= 0 ? s.size.height : s.height.value_or(-1);
  const Constraints own = constraints.tightenedTo(fixedWidth, fixedHeight);
  const EdgeInsets inner = s.padding + EdgeInsets::all(s.border.width);

  if (!child_) return own.biggest();
  Constraints inside = own.deflated(inner);
  if (s.alignment) inside = inside.loosened();
  const Size childSize = child_->layout(inside);
  const Size wrapped{childSize.width + inner.horizontal(), childSize.height + inner.vertical()};
  Size size = own.constrain(wrapped);
  if (s.alignment) {
    // An aligning box fills what it may, as far as that is bounded.
    size = own.constrain({own.hasBoundedWidth() ? own.maxWidth : wrapped.width,
                          own.hasBoundedHeight() ? own.maxHeight : wrapped.height});
    Size space{size.width - inner.horizontal(), size.height - inner.vertical()};
    child_->setOffset(Point{inner.left, inner.top} + s.alignment->inside(space, childSize));
  } else {
    child_->setOffset({inner.left, inner.top});
  }
  return size;
}

Rect BoxElement::paintBounds() const {
  const Rect box{0, 0, size().width, size().height};
  Rect bounds = box;
  for (const BoxShadow& shadow : look_.shadows) {
    if (shadow.color.alpha() == 0) continue;
    bounds = bounds.united(shadowReach(box, shadow));
  }
  return bounds;
}

void BoxElement::paint(PaintContext& context, Point origin) const {
  // Each part only where it meets what is repainted: a key next to a repainted one
  // usually reaches into it with its shadows alone.
  const Rect rect = Rect::fromOriginSize(origin, size());
  // Under an opaque fill a shadow shows only along the edges and in the corners: the
  // pixels the fill covers whole are left out of its compositing, which a hover frame's
  // repaint of the key alone would otherwise spend most of its shadow work on.
  const bool fillHidesShadows = look_.fill.alpha() == 0xff && rect.intersects(context.clip);
  bool clipped = false;
  for (const BoxShadow& shadow : look_.shadows) {
    if (!shadowReach(rect, shadow).intersects(context.clip)) continue;
    if (fillHidesShadows && !clipped) {
      context.canvas.save();
      context.canvas.clipOutCoveredPixels(rect, look_.radius);
      clipped = true;
    }
    context.canvas.drawShadow(rect, look_.radius, shadow);
  }
  if (clipped) context.canvas.restore();
  if (rect.intersects(context.clip)) {
    context.canvas.fillRoundedRect(rect, look_.radius, look_.fill);
    if (look_.border.width > 0)
      context.canvas.strokeRoundedRect(rect, look_.radius, look_.border.width, look_.border.color);
  }
  SingleChildElement::paint(context, origin);
}

bool BoxElement::hitTest(HitTestResult& result, Point local) {
  if (SingleChildElement::hitTest(result, local)) return true;
  if (!Rect{0, 0, size().width, size().height}.contains(local)) return false;
  result.add(this);
  return true;
}

// ---- AnimatedBoxElement

void AnimatedBoxElement::didMount() {
  style_ = animatedStyle().box();
  to_ = BoxLook::of(style_);
  BoxElement::didMount();
}

void AnimatedBoxElement::didUpdate(const View& oldView) {
  SingleChildElement::didUpdate(oldView);
  BoxStyle before = std::exchange(style_, animatedStyle().box());
  if (!sameLayout(before, style_)) markNeedsLayout();
  BoxLook target = BoxLook::of(style_);
  if (target == to_) return;
  from_ = look();
  to_ = std::move(target);
  start_ = binding().now();
  if (animatedStyle().duration <= Duration::zero()) {
    setLook(to_);
    return;
  }
  if (!running_) {
    running_ = true;
    binding().startTicking(*this);
  }
}

void AnimatedBoxElement::tick(TimePoint now) {
  const auto duration = animatedStyle().duration;
  double t =
      duration > Duration::zero() ? std::chrono::duration<double>(now - start_) / duration : 1;
  if (t >= 1) {
    running_ = false;
    binding().stopTicking(*this);
    setLook(to_);
    return;
  }
  setLook(lerp(from_, to_, transformCurve(animatedStyle().curve, t)));
}

void AnimatedBoxElement::willUnmount() {
  if (running_) binding().stopTicking(*this);
  running_ = false;
}

}  // namespace engine
