// SPDX-License-Identifier: GPL-3.0-or-later
// The element tree: the live counterpart of the views, which keeps state objects, lays
// out, paints and answers hit tests.
//
// Each place in the tree holds one element. When a parent rebuilds, each new child view
// is matched with the element at the same place (the same child slot, or the same index
// in a list of children):
//   - same view type (the dynamic type, compared exactly): the element stays, takes the
//     new view, and a stateful view's state object survives (`didUpdateView`, then
//     `build`);
//   - another type, or no element there yet: the old element (and its state, with
//     `dispose`) is dropped and a new one is created (`initState`, then `build`);
//   - no view there any more: the element is dropped with its state.
// There are no keys: moving a stateful view to another index creates a new state.
//
// Layout is constraint based: a parent hands each child `Constraints`, the child picks
// its size, and the parent sets the child's offset. A child that was not marked and gets
// the same constraints keeps its last layout.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/ui/constraints.h"
#include "engine/ui/geometry.h"
#include "engine/ui/view.h"

namespace engine {

class Binding;
class Canvas;

struct PaintContext {
  Canvas& canvas;
  // The part of the surface being repainted, in logical points; painting outside it can
  // be skipped.
  Rect clip;
};

class Element;

// The elements under a point, deepest first.
struct HitTestResult {
  std::vector<Element*> path;
  void add(Element* e) { path.push_back(e); }
};

class Element {
 public:
  Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  virtual ~Element() = default;

  const View& view() const { return *view_; }
  const ViewPtr& viewPtr() const { return view_; }
  Element* parent() const { return parent_; }
  Binding& binding() const { return *binding_; }
  int depth() const { return depth_; }

  // Places this element in the tree under `parent` (null for the root).
  void mount(Element* parent, Binding& binding, ViewPtr view);
  // Gives the element a new view of the same type as its current one.
  void update(ViewPtr view);
  // Removes this element and its subtree from the tree.
  void unmount();
  virtual void visitChildren(const std::function<void(Element&)>& /*visit*/) {}

  // Lays out within `constraints` and gives the size taken.
  Size layout(const Constraints& constraints);
  bool needsLayout() const { return needsLayout_; }
  // This element's size or its children's placement may change: lay out again.
  void markNeedsLayout();
  // This element's look changed: repaint where it is.
  void markNeedsPaint();
  // Only this part of it (local bounds) changed: repaint there.
  void markNeedsPaint(const Rect& local);

  Size size() const { return size_; }
  // Relative to the parent element's origin.
  Point offset() const { return offset_; }
  void setOffset(Point offset);
  Point globalPosition() const;
  Rect globalBounds() const { return Rect::fromOriginSize(globalPosition(), size_); }
  // Where this element may paint, in global logical points (shadows reach outside).
  Rect globalPaintBounds() const { return paintBounds().translated(globalPosition()); }

  // Paints with the top-left corner at `origin` (global logical points).
  virtual void paint(PaintContext& context, Point origin) const = 0;
  // Adds the elements under `local` (relative to this element) to `result`; true when
  // something here was hit, which stops siblings beneath from being tested.
  virtual bool hitTest(HitTestResult& result, Point local);

 protected:
  virtual void didMount() {}
  virtual void didUpdate(const View& /*oldView*/) {}
  virtual void willUnmount() {}
  virtual Size performLayout(const Constraints& constraints) = 0;
  // Local bounds of what this element paints itself, beyond which nothing of it shows.
  virtual Rect paintBounds() const { return {0, 0, size_.width, size_.height}; }

  // The element for `view` at a child place that holds `child` (either may be null);
  // see the header's rules.
  std::unique_ptr<Element> updateChild(std::unique_ptr<Element> child, const ViewPtr& view);
  // Pairs `views` with `children` by index.
  void updateChildren(std::vector<std::unique_ptr<Element>>& children,
                      const std::vector<ViewPtr>& views);

 private:
  ViewPtr view_;
  Element* parent_ = nullptr;
  Binding* binding_ = nullptr;
  int depth_ = 0;
  bool needsLayout_ = true;
  bool mounted_ = false;
  Constraints constraints_{-1, -1, -1, -1};
  Size size_;
  Point offset_;
};

// An element for a view that is made of one other view: its layout and painting are its
// child's.
class ComponentElement : public Element {
 public:
  void visitChildren(const std::function<void(Element&)>& visit) override;
  void paint(PaintContext& context, Point origin) const override;
  bool hitTest(HitTestResult& result, Point local) override;

  // Builds again now, if marked.
  void rebuild();
  bool needsBuild() const { return needsBuild_; }
  void markNeedsBuild();

 protected:
  virtual ViewPtr build() = 0;
  void didMount() override;
  void didUpdate(const View& oldView) override;
  void willUnmount() override;
  Size performLayout(const Constraints& constraints) override;
  bool needsBuild_ = true;

 private:
  std::unique_ptr<Element> child_;
};

class StatelessElement final : public ComponentElement {
 protected:
  ViewPtr build() override;
};

class StatefulElement final : public ComponentElement {
 public:
  StateBase& state() const { return *state_; }

 protected:
  ViewPtr build() override;
  void didMount() override;
  void didUpdate(const View& oldView) override;
  void willUnmount() override;

 private:
  std::shared_ptr<StateBase> state_;
};

// Base of views with a single child view, and of their elements.
class SingleChildView : public View {
 public:
  explicit SingleChildView(ViewPtr child) : child(std::move(child)) {}
  ViewPtr child;
};

class SingleChildElement : public Element {
 public:
  void visitChildren(const std::function<void(Element&)>& visit) override;
  void paint(PaintContext& context, Point origin) const override;
  bool hitTest(HitTestResult& result, Point local) override;
  Element* child() const { return child_.get(); }

 protected:
  void didMount() override;
  void didUpdate(const View& oldView) override;
  // Lays the child out within `constraints` at `offset`; no child gives the smallest size.
  Size performLayout(const Constraints& constraints) override;

  std::unique_ptr<Element> child_;
};

}  // namespace engine
