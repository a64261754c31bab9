// SPDX-License-Identifier: GPL-3.0-or-later
// Boxes: a rectangle with fill, border, rounded corners and drop shadows, around an
// optional child; and the animated box, which moves from its old look to a new one
// over a duration whenever it is rebuilt with a different look.
//
// Sizing: `size` (or `width` / `height`) fixes the box's size within what the parent
// allows; a negative side of `size` is not fixed. Without a fixed size, a box with a child takes
// the child's size plus padding and border; a box without a child fills what it is allowed. The
// child is laid out inside the padding and border: filling that space, or, with `alignment`, at its
// own size placed there.
//
// Designated initialisers must follow the order of the fields below, e.g.
//   Box({.size = {28, 22}, .fill = 0xFFC0392B, .radius = 3}, child)
#pragma once

#include <chrono>
#include <optional>

#include "engine/core/event_loop.h"
#include "engine/ui/binding.h"
#include "engine/ui/color.h"
#include "engine/ui/curve.h"
#include "engine/ui/decoration.h"
#include "engine/ui/element.h"

namespace engine {

struct BoxStyle {
  Size size{-1, -1};
  std::optional<double> width{};
  std::optional<double> height{};
  Color fill{};  // transparent by default
  Border border{};
  Shadows shadows{};
  BorderRadius radius{};
  EdgeInsets padding{};
  std::optional<Alignment> alignment{};

  friend bool operator==(const BoxStyle&, const BoxStyle&) = default;
};

// A box style with how changes of fill, border, shadows and corner radii are animated.
// Size, padding and alignment change at once.
struct AnimatedBoxStyle {
  Size size{-1, -1};
  std::optional<double> width{};
  std::optional<double> height{};
  Color fill{};
  Border border{};
  Shadows shadows{};
  BorderRadius radius{};
  EdgeInsets padding{};
  std::optional<Alignment> alignment{};
  Duration duration{};
  Curve curve = Curve::Linear;

  BoxStyle box() const {
    return {size, width, height, fill, border, shadows, radius, padding, alignment};
  }
};

ViewPtr Box(BoxStyle style, ViewPtr child = nullptr);
ViewPtr AnimatedBox(AnimatedBoxStyle style, ViewPtr child = nullptr);

// What a box paints: the animated part of its style.
struct BoxLook {
  Color fill{};
  Border border{};
  Shadows shadows{};
  BorderRadius radius{};

  static BoxLook of(const BoxStyle& s) { return {s.fill, s.border, s.shadows, s.radius}; }
  friend bool operator==(const BoxLook&, const BoxLook&) = default;
};

BoxLook lerp(const BoxLook& a, const BoxLook& b, double t);

// ---- Views and elements.

class BoxView final : public SingleChildView {
 public:
  BoxView(BoxStyle style, ViewPtr child)
      : SingleChildView(std::move(child)), style(std::move(style)) {}
  std::unique_ptr<Element> createElement() const override;
  BoxStyle style;
};

class AnimatedBoxView final : public SingleChildView {
 public:
  AnimatedBoxView(AnimatedBoxStyle style, ViewPtr child)
      : SingleChildView(std::move(child)), style(std::move(style)) {}
  std::unique_ptr<Element> createElement() const override;
  AnimatedBoxStyle style;
};

class BoxElement : public SingleChildElement {
 public:
  void paint(PaintContext& context, Point origin) const override;
  bool hitTest(HitTestResult& result, Point local) override;
  // The look painted now (part way through an animation, for an animated box).
  const BoxLook& look() const { return look_; }

 protected:
  // The layout part of the style.
  virtual const BoxStyle& style() const = 0;
  void didMount() override;
  Size performLayout(const Constraints& constraints) override;
  Rect paintBounds() const override;
  // Sets the look painted, repainting where it changed.
  void setLook(BoxLook look);

 private:
  BoxLook look_;
};

class PlainBoxElement final : public BoxElement {
 protected:
  const BoxStyle& style() const override { return static_cast<const BoxView&>(view()).style; }
  void didUpdate(const View& oldView) override;
};

class AnimatedBoxElement final : public BoxElement, private FrameTicker {
 protected:
  const BoxStyle& style() const override { return style_; }
  void didMount() override;
  void didUpdate(const View& oldView) override;
  void willUnmount() override;

 private:
  void tick(TimePoint now) override;
  const AnimatedBoxStyle& animatedStyle() const {
    return static_cast<const AnimatedBoxView&>(view()).style;
  }

  BoxStyle style_;
  BoxLook from_, to_;
  TimePoint start_{};
  bool running_ = false;
};

}  // namespace engine
