// SPDX-License-Identifier: GPL-3.0-or-later
// Rows and columns: children one after another along the main axis, with the free space
// spread as asked, and placed across the other axis.
//
// Children are laid out in order, unbounded along the main axis; then `Flexible` and
// `Expanded` children share what is left by their factors; then the remaining free space
// is placed by `mainAxis`. A `Gap` is a fixed run of main-axis space. With
// `MainAxisSize::Max` (the default) the row or column takes all the main-axis length it
// is allowed; with `Min`, only as much as its children need.
#pragma once

#include <vector>

#include "engine/ui/element.h"

namespace engine {

enum class MainAxis { Start, Center, End, SpaceBetween, SpaceEvenly, SpaceAround };
enum class CrossAxis { Start, Center, End, Stretch };
enum class MainAxisSize { Max, Min };

struct FlexOptions {
  MainAxis mainAxis = MainAxis::Start;
  CrossAxis crossAxis = CrossAxis::Center;
  MainAxisSize mainAxisSize = MainAxisSize::Max;

  friend bool operator==(const FlexOptions&, const FlexOptions&) = default;
};

enum class Axis { Horizontal, Vertical };

ViewPtr Row(FlexOptions options, std::vector<ViewPtr> children);
ViewPtr Row(std::vector<ViewPtr> children);
ViewPtr Column(FlexOptions options, std::vector<ViewPtr> children);
ViewPtr Column(std::vector<ViewPtr> children);

enum class FlexFit { Tight, Loose };

// A child of a row or column that takes a share of the free main-axis space, by `flex`
// among all flexible siblings: exactly its share (`Tight`) or up to it (`Loose`).
ViewPtr Flexible(int flex, FlexFit fit, ViewPtr child);
// A flexible child that fills exactly its share.
ViewPtr Expanded(ViewPtr child);
ViewPtr Expanded(int flex, ViewPtr child);
// Empty space filling a share of the free space.
ViewPtr Spacer(int flex = 1);
// A fixed length of empty space along the main axis of the row or column it is in (a
// square elsewhere).
ViewPtr Gap(double length);

// ---- Views and elements, for the other layout code.

class FlexView final : public View {
 public:
  FlexView(Axis axis, FlexOptions options, std::vector<ViewPtr> children)
      : axis(axis), options(options), children(std::move(children)) {}
  std::unique_ptr<Element> createElement() const override;
  Axis axis;
  FlexOptions options;
  std::vector<ViewPtr> children;
};

class FlexElement final : public Element {
 public:
  void visitChildren(const std::function<void(Element&)>& visit) override;
  void paint(PaintContext& context, Point origin) const override;

 protected:
  void didMount() override;
  void didUpdate(const View& oldView) override;
  Size performLayout(const Constraints& constraints) override;

 private:
  const FlexView& flexView() const { return static_cast<const FlexView&>(view()); }
  std::vector<std::unique_ptr<Element>> children_;
};

class FlexibleView final : public SingleChildView {
 public:
  FlexibleView(int flex, FlexFit fit, ViewPtr child)
      : SingleChildView(std::move(child)), flex(flex), fit(fit) {}
  std::unique_ptr<Element> createElement() const override;
  int flex;
  FlexFit fit;
};

class GapView final : public View {
 public:
  explicit GapView(double length) : length(length) {}
  std::unique_ptr<Element> createElement() const override;
  double length;
};

}  // namespace engine
