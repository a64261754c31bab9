// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/flex.h"

#include <algorithm>

namespace engine {
namespace {

// Builds rows and columns and lays both out with one routine, which works in main and cross
// lengths and turns them back into widths and heights for constraints, offsets and the result.
// Fixed children and gaps are measured first, flexible ones then divide what remains, and a last
// pass sets the offsets. The row reads the flexible and gap views directly, so their elements
// mainly have to ask for a new layout when those values change.
class FlexibleElement final : public SingleChildElement {
 public:
  const FlexibleView& flexibleView() const { return static_cast<const FlexibleView&>(view()); }

 protected:
  void didUpdate(const View& oldView) override {
    SingleChildElement::didUpdate(oldView);
    auto& old = static_cast<const FlexibleView&>(oldView);
    // The values are used by the parent's layout, not this one's; the mark climbs to the parent
    // and makes it share out the space again.
    if (old.flex != flexibleView().flex || old.fit != flexibleView().fit) markNeedsLayout();
  }
};

class GapElement final : public Element {
 public:
  double length() const { return static_cast<const GapView&>(view()).length; }
  void paint(PaintContext&, Point) const override {}

 protected:
  void didUpdate(const View& oldView) override {
    if (static_cast<const GapView&>(oldView).length != length()) markNeedsLayout();
  }
  Size performLayout(const Constraints& constraints) override {
    // In a row the constraints are tight, so a gap of 8 comes out 8 wide and 0 high.
    return constraints.constrain({length(), length()});
  }
};

}  // namespace

ViewPtr Row(FlexOptions options, std::vector<ViewPtr> children) {
  return make<FlexView>(Axis::Horizontal, options, std::move(children));
}
ViewPtr Row(std::vector<ViewPtr> children) {
  return Row({}, std::move(children));
}
ViewPtr Column(FlexOptions options, std::vector<ViewPtr> children) {
  return make<FlexView>(Axis::Vertical, options, std::move(children));
}
ViewPtr Column(std::vector<ViewPtr> children) {
  return Column({}, std::move(children));
}

ViewPtr Flexible(int flex, FlexFit fit, ViewPtr child) {
  return make<FlexibleView>(flex, fit, std::move(child));
}
ViewPtr Expanded(ViewPtr child) {
  return Flexible(1, FlexFit::Tight, std::move(child));
}
ViewPtr Expanded(int flex, ViewPtr child) {
  return Flexible(flex, FlexFit::Tight, std::move(child));
}
ViewPtr Spacer(int flex) {
  // Without a child the element takes the smallest size allowed, which a tight fit makes equal to
  // its share along the main axis.
  return Flexible(flex, FlexFit::Tight, nullptr);
}
ViewPtr Gap(double length) {
  return make<GapView>(length);
}

std::unique_ptr<Element> FlexView::createElement() const {
  return std::make_unique<FlexElement>();
}
std::unique_ptr<Element> FlexibleView::createElement() const {
  return std::make_unique<FlexibleElement>();
}
std::unique_ptr<Element> GapView::createElement() const {
  return std::make_unique<GapElement>();
}

void FlexElement::visitChildren(const std::function<void(Element&)>& visit) {
  for (auto& child : children_) visit(*child);
}

void FlexElement::paint(PaintContext& context, Point origin) const {
  for (auto& child : children_) child->paint(context, origin + child->offset());
}

void FlexElement::didMount() {
  updateChildren(children_, flexView().children);
}

void FlexElement::didUpdate(const View& oldView) {
  auto& old = static_cast<const FlexView&>(oldView);
  if (old.axis != flexView().axis || old.options != flexView().options) markNeedsLayout();
  updateChildren(children_, flexView().children);
}

Size FlexElement::performLayout(const Constraints& c) {
  const FlexOptions& options = flexView().options;
  const bool horizontal = flexView().axis == Axis::Horizontal;
  auto mainOf = [horizontal](Size s) { return horizontal ? s.width : s.height; };
  auto crossOf = [horizontal](Size s) { return horizontal ? s.height : s.width; };
  const double minMain = horizontal ? c.minWidth : c.minHeight;
  const double maxMain = horizontal ? c.maxWidth : c.maxHeight;
  const double minCross = horizontal ? c.minHeight : c.minWidth;
  const double maxCross = horizontal ? c.maxHeight : c.maxWidth;
  const bool boundedMain = maxMain < kInfinity;
  // Stretching needs a finite cross length; without one, children keep their own cross size and
  // are placed as with Start.
  const bool stretch = options.crossAxis == CrossAxis::Stretch && maxCross < kInfinity;

  auto childConstraints = [&](double minM, double maxM) {
    double minC = stretch ? maxCross : 0;
    return horizontal ? Constraints{minM, maxM, minC, maxCross}
                      : Constraints{minC, maxCross, minM, maxM};
  };

  double allocated = 0;
  double crossExtent = 0;
  int totalFlex = 0;
  auto take = [&](Size s) {
    allocated += mainOf(s);
    crossExtent = std::max(crossExtent, crossOf(s));
  };
  // Fixed children first; a flexible child in an unbounded row or column is treated as
  // fixed, since there is no free space to share.
  for (auto& child : children_) {
    if (auto* flexible = dynamic_cast<const FlexibleView*>(&child->view());
        flexible && boundedMain) {
      totalFlex += std::max(0, flexible->flex);
    } else if (auto* gap = dynamic_cast<const GapView*>(&child->view())) {
      // A negative length counts as 0. The cross length is 0 too, so a gap never makes the row
      // thicker.
      double length = std::max(0.0, gap->length);
      take(child->layout(horizontal ? Constraints::tight({length, 0})
                                    : Constraints::tight({0, length})));
    } else {
      // With no main-axis limit, fixed children may add up to more than maxMain.
      take(child->layout(childConstraints(0, kInfinity)));
    }
  }
  if (totalFlex > 0) {
    // Worked out once, before flexible children add to `allocated`. With 300 allowed, 100 taken
    // and factors 1 and 3, perFlex is 50 and the shares are 50 and 150.
    const double perFlex = std::max(0.0, maxMain - allocated) / totalFlex;
    for (auto& child : children_) {
      auto* flexible = dynamic_cast<const FlexibleView*>(&child->view());
      if (!flexible) continue;
      double share = perFlex * std::max(0, flexible->flex);
      // What a loose child leaves of its share is not offered to its siblings; it becomes free
      // space for `mainAxis` to place.
      take(child->layout(childConstraints(flexible->fit == FlexFit::Tight ? share : 0, share)));
    }
  }

  // Without Max or a bound, the children's sum is used, kept within the limits. The inner max
  // keeps the upper limit from falling below the lower, which std::clamp requires.
  const double mainSize = options.mainAxisSize == MainAxisSize::Max && boundedMain
                              ? maxMain
                              : std::clamp(allocated, minMain, std::max(minMain, maxMain));
  const double crossSize =
      stretch ? maxCross : std::clamp(crossExtent, minCross, std::max(minCross, maxCross));

  // Negative when children overflow: 350 in 300 gives -50, so Center starts at -25 and End at -50,
  // while the spacing modes use `free`, which stops at 0.
  const double remaining = mainSize - allocated;
  const double free = std::max(0.0, remaining);
  const auto n = static_cast<double>(children_.size());
  double leading = 0, between = 0;
  switch (options.mainAxis) {
    case MainAxis::Start:
      break;
    case MainAxis::Center:
      leading = remaining / 2;
      break;
    case MainAxis::End:
      leading = remaining;
      break;
    case MainAxis::SpaceBetween:
      // With three children and 60 free, SpaceBetween puts 30 between them, SpaceEvenly 15
      // everywhere, and SpaceAround 20 between and 10 at each end. The checks on n avoid dividing
      // by zero.
      between = n > 1 ? free / (n - 1) : 0;
      break;
    case MainAxis::SpaceEvenly:
      between = free / (n + 1);
      leading = between;
      break;
    case MainAxis::SpaceAround:
      between = n > 0 ? free / n : 0;
      leading = between / 2;
      break;
  }

  double position = leading;
  for (auto& child : children_) {
    const Size s = child->size();
    double cross = 0;
    switch (options.crossAxis) {
      case CrossAxis::Start:
      case CrossAxis::Stretch:
        break;
      case CrossAxis::Center:
        // A child of 20 in a row 40 high sits at 10; one larger than the row gets a negative
        // offset and sticks out equally on both sides.
        cross = (crossSize - crossOf(s)) / 2;
        break;
      case CrossAxis::End:
        cross = crossSize - crossOf(s);
        break;
    }
    child->setOffset(horizontal ? Point{position, cross} : Point{cross, position});
    position += mainOf(s) + between;
  }
  return horizontal ? Size{mainSize, crossSize} : Size{crossSize, mainSize};
}

}  // namespace engine
