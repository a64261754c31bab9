// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/element.h"

#include <cassert>
#include <typeinfo>

#include "engine/ui/binding.h"

namespace engine {

// Keeps the live tree in step with the views: mounting or updating an element runs its hooks, and
// component elements build a view and hand it to updateChild, which keeps, replaces or drops the
// child. State changes go through markNeedsBuild to the binding, layout marks climb towards the
// root, and repaints are reported as damage in global coordinates. An element must be mounted
// before it is marked or unmounted, since both use the binding.
std::unique_ptr<Element> StatelessView::createElement() const {
  return std::make_unique<StatelessElement>();
}
std::unique_ptr<Element> StatefulView::createElement() const {
  return std::make_unique<StatefulElement>();
}

// Usable only between mounting and the end of `dispose`: `element_` is null outside that span.
void StateBase::markNeedsBuild() {
  element_->markNeedsBuild();
}

// ---- Element

void Element::mount(Element* parent, Binding& binding, ViewPtr view) {
  assert(view && "an element needs a view to mount");
  parent_ = parent;
  binding_ = &binding;
  depth_ = parent ? parent->depth_ + 1 : 0;
  view_ = std::move(view);
  mounted_ = true;
  didMount();
}

void Element::update(ViewPtr view) {
  assert(typeid(*view) == typeid(*view_) && "update() needs a view of the same type");
  // Swapped before the hook runs, so there view() is already the new view and the argument is the
  // old one.
  ViewPtr old = std::exchange(view_, std::move(view));
  didUpdate(*old);
}

void Element::unmount() {
  // Children go first, so a state is disposed of after the states beneath it.
  visitChildren([](Element& child) { child.unmount(); });
  willUnmount();
  mounted_ = false;
  binding_->elementRemoved(*this);
}

Size Element::layout(const Constraints& constraints) {
  if (!needsLayout_ && constraints == constraints_) return size_;
  constraints_ = constraints;
  size_ = performLayout(constraints);
  needsLayout_ = false;
  return size_;
}

void Element::markNeedsLayout() {
  // Stops at the first element already marked, since its ancestors were marked along with it.
  for (Element* e = this; e && !e->needsLayout_; e = e->parent_) e->needsLayout_ = true;
  binding_->scheduleFrame();
}

void Element::markNeedsPaint() {
  markNeedsPaint(paintBounds());
}

void Element::markNeedsPaint(const Rect& local) {
  // An element not laid out yet is painted in full with the next layout.
  if (!needsLayout_) binding_->addDamage(local.translated(globalPosition()));
  binding_->scheduleFrame();
}

void Element::setOffset(Point offset) {
  if (offset == offset_) return;
  offset_ = offset;
  if (binding_) binding_->elementMoved();
}

Point Element::globalPosition() const {
  Point p = offset_;
  for (const Element* e = parent_; e; e = e->parent_) p = p + e->offset_;
  return p;
}

// Adds nothing for this element itself; with no child hit the answer is false, so an element that
// wants hits must override this.
bool Element::hitTest(HitTestResult& result, Point local) {
  bool hit = false;
  // Later children paint on top, so they are asked first.
  std::vector<Element*> children;
  visitChildren([&](Element& child) { children.push_back(&child); });
  for (auto it = children.rbegin(); it != children.rend() && !hit; ++it)
    hit = (*it)->hitTest(result, local - (*it)->offset());
  return hit;
}

std::unique_ptr<Element> Element::updateChild(std::unique_ptr<Element> child, const ViewPtr& view) {
  if (!child && !view) return nullptr;
  // The same view type at the same place keeps the element, and with it any state.
  const View* current = child ? child->viewPtr().get() : nullptr;
  if (current && view && typeid(*current) == typeid(*view)) {
    // The very same view object means nothing changed, so its subtree is not rebuilt from here.
    if (child->viewPtr() != view) child->update(view);
    return child;
  }
  if (child) child->unmount();
  // A new element starts out marked, so a mark of its own would not climb; marking this parent is
  // what gets it laid out.
  markNeedsLayout();
  if (!view) return nullptr;
  std::unique_ptr<Element> created = view->createElement();
  created->mount(this, *binding_, view);
  return created;
}

// Views must not be null, as a null one would leave an empty slot. With three children and two
// views, the first two are updated and the third is unmounted and cut off.
void Element::updateChildren(std::vector<std::unique_ptr<Element>>& children,
                             const std::vector<ViewPtr>& views) {
  for (size_t i = 0; i < views.size(); ++i) {
    if (i < children.size())
      children[i] = updateChild(std::move(children[i]), views[i]);
    else
      children.push_back(updateChild(nullptr, views[i]));
  }
  if (children.size() > views.size()) {
    for (size_t i = views.size(); i < children.size(); ++i) children[i]->unmount();
    children.resize(views.size());
    markNeedsLayout();
  }
}

// ---- ComponentElement

void ComponentElement::visitChildren(const std::function<void(Element&)>& visit) {
  if (child_) visit(*child_);
}

void ComponentElement::paint(PaintContext& context, Point origin) const {
  // The origin is passed on unchanged because layout here gives the child no offset; hitTest
  // relies on the same.
  if (child_) child_->paint(context, origin);
}

bool ComponentElement::hitTest(HitTestResult& result, Point local) {
  return child_ && child_->hitTest(result, local);
}

Size ComponentElement::performLayout(const Constraints& constraints) {
  if (!child_) return constraints.constrain({0, 0});
  return child_->layout(constraints);
}

void ComponentElement::markNeedsBuild() {
  // Several changes before the next build schedule it once.
  if (needsBuild_) return;
  needsBuild_ = true;
  binding().scheduleBuild(*this);
}

void ComponentElement::rebuild() {
  if (!needsBuild_) return;
  // Cleared before build(), so a mark made while building schedules another build instead of being
  // lost.
  needsBuild_ = false;
  child_ = updateChild(std::move(child_), build());
}

void ComponentElement::didMount() {
  needsBuild_ = true;
  rebuild();
}

void ComponentElement::didUpdate(const View&) {
  // Forces a build for the new view. If one was already scheduled, a later rebuild() finds the
  // flag clear and does nothing.
  needsBuild_ = true;
  rebuild();
}

void ComponentElement::willUnmount() {
  // The binding was handed this element by reference, so a pending build is withdrawn before the
  // element goes.
  if (needsBuild_) binding().cancelBuild(*this);
}

ViewPtr StatelessElement::build() {
  return static_cast<const StatelessView&>(view()).build();
}

void StatefulElement::didMount() {
  state_ = static_cast<const StatefulView&>(view()).createState();
  // Element and view are set before initState, so the hook can use both.
  state_->element_ = this;
  state_->view_ = viewPtr();
  // A state change made by the start hook is taken up by the first build just after.
  needsBuild_ = true;
  state_->initState();
  rebuild();
}

void StatefulElement::didUpdate(const View& oldView) {
  state_->view_ = viewPtr();
  state_->didUpdateBaseView(oldView);
  needsBuild_ = true;
  rebuild();
}

void StatefulElement::willUnmount() {
  ComponentElement::willUnmount();
  state_->dispose();
  // Cleared only after `dispose`, which can still reach the element; the state is shared and may
  // outlive it.
  state_->element_ = nullptr;
}

ViewPtr StatefulElement::build() {
  return state_->build();
}

// ---- SingleChildElement

void SingleChildElement::visitChildren(const std::function<void(Element&)>& visit) {
  if (child_) visit(*child_);
}

void SingleChildElement::paint(PaintContext& context, Point origin) const {
  if (child_) child_->paint(context, origin + child_->offset());
}

bool SingleChildElement::hitTest(HitTestResult& result, Point local) {
  return child_ && child_->hitTest(result, local - child_->offset());
}

void SingleChildElement::didMount() {
  child_ = updateChild(nullptr, static_cast<const SingleChildView&>(view()).child);
}

void SingleChildElement::didUpdate(const View&) {
  child_ = updateChild(std::move(child_), static_cast<const SingleChildView&>(view()).child);
}

Size SingleChildElement::performLayout(const Constraints& constraints) {
  if (!child_) return constraints.constrain({0, 0});
  child_->setOffset({0, 0});
  return child_->layout(constraints);
}

}  // namespace engine
