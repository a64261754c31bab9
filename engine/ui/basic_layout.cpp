// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/basic_layout.h"

#include "engine/ui/canvas.h"

namespace engine {
namespace {

class PageView final : public SingleChildView {
 public:
  PageView(PageOptions options, ViewPtr child)
      : SingleChildView(std::move(child)), options(options) {}
  std::unique_ptr<Element> createElement() const override;
  PageOptions options;
};

class PageElement final : public SingleChildElement {
 public:
  void paint(PaintContext& context, Point origin) const override {
    context.canvas.fillRect(Rect::fromOriginSize(origin, size()), options().background);
    SingleChildElement::paint(context, origin);
  }
  bool hitTest(HitTestResult& result, Point local) override {
    if (!SingleChildElement::hitTest(result, local)) result.add(this);
    return true;
  }

 protected:
  void didUpdate(const View& oldView) override {
    SingleChildElement::didUpdate(oldView);
    if (static_cast<const PageView&>(oldView).options.background != options().background)
      markNeedsPaint();
  }
  Size performLayout(const Constraints& constraints) override {
    Size size = constraints.biggest();
    if (child_) {
      child_->setOffset({0, 0});
      child_->layout(Constraints::tight(size));
    }
    return size;
  }

 private:
  const PageOptions& options() const { return static_cast<const PageView&>(view()).options; }
};

std::unique_ptr<Element> PageView::createElement() const {
  return std::make_unique<PageElement>();
}

class PaddingView final : public SingleChildView {
 public:
  PaddingView(EdgeInsets insets, ViewPtr child)
      : SingleChildView(std::move(child)), insets(insets) {}
  std::unique_ptr<Element> createElement() const override;
  EdgeInsets insets;
};

class PaddingElement final : public SingleChildElement {
 protected:
  void didUpdate(const View& oldView) override {
    SingleChildElement::didUpdate(oldView);
    if (static_cast<const PaddingView&>(oldView).insets != insets()) markNeedsLayout();
  }
  Size performLayout(const Constraints& constraints) override {
    const EdgeInsets& e = insets();
    Size inner;
    if (child_) {
      inner = child_->layout(constraints.deflated(e));
      child_->setOffset({e.left, e.top});
    }
    return constraints.constrain({inner.width + e.horizontal(), inner.height + e.vertical()});
  }

 private:
  const EdgeInsets& insets() const { return static_cast<const PaddingView&>(view()).insets; }
};

std::unique_ptr<Element> PaddingView::createElement() const {
  return std::make_unique<PaddingElement>();
}

class AlignView final : public SingleChildView {
 public:
  AlignView(Alignment alignment, ViewPtr child)
      : SingleChildView(std::move(child)), alignment(alignment) {}
  std::unique_ptr<Element> createElement() const override;
  Alignment alignment;
};

class AlignElement final : public SingleChildElement {
 protected:
  void didUpdate(const View& oldView) override {
    SingleChildElement::didUpdate(oldView);
    if (static_cast<const AlignView&>(oldView).alignment != alignment()) markNeedsLayout();
  }
  Size performLayout(const Constraints& constraints) override {
    Size childSize = child_ ? child_->layout(constraints.loosened()) : Size{};
    Size size = constraints.constrain(
        {constraints.hasBoundedWidth() ? constraints.maxWidth : childSize.width,
         constraints.hasBoundedHeight() ? constraints.maxHeight : childSize.height});
    if (child_) child_->setOffset(alignment().inside(size, childSize));
    return size;
  }

 private:
  const Alignment& alignment() const { return static_cast<const AlignView&>(view()).alignment; }
};

std::unique_ptr<Element> AlignView::createElement() const {
  return std::make_unique<AlignElement>();
}

class DividerView final : public View {
 public:
  explicit DividerView(DividerOptions options) : options(options) {}
  std::unique_ptr<Element> createElement() const override;
  DividerOptions options;
};

class DividerElement final : public Element {
 public:
  void paint(PaintContext& context, Point origin) const override {
    const DividerOptions& o = options();
    context.canvas.fillRect(
        {origin.x, origin.y + (size().height - o.thickness) / 2, size().width, o.thickness},
        o.color);
  }

 protected:
  void didUpdate(const View& oldView) override {
    auto& old = static_cast<const DividerView&>(oldView).options;
    if (old.height != options().height)
      markNeedsLayout();
    else if (old.thickness != options().thickness || old.color != options().color)
      markNeedsPaint();
  }
  Size performLayout(const Constraints& constraints) override {
    return constraints.constrain(
        {constraints.hasBoundedWidth() ? constraints.maxWidth : 0, options().height});
  }

 private:
  const DividerOptions& options() const { return static_cast<const DividerView&>(view()).options; }
};

std::unique_ptr<Element> DividerView::createElement() const {
  return std::make_unique<DividerElement>();
}

}  // namespace

ViewPtr Page(PageOptions options, ViewPtr child) {
  return make<PageView>(options, std::move(child));
}
ViewPtr Padding(EdgeInsets insets, ViewPtr child) {
  return make<PaddingView>(insets, std::move(child));
}
ViewPtr Align(Alignment alignment, ViewPtr child) {
  return make<AlignView>(alignment, std::move(child));
}
ViewPtr Center(ViewPtr child) {
  return Align(Alignment::Center, std::move(child));
}
ViewPtr Divider(DividerOptions options) {
  return make<DividerView>(options);
}

}  // namespace engine
