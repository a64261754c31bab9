// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/binding.h"

#include <cairo.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "engine/ui/cairo_canvas.h"
#include "engine/ui/pointer_views.h"

namespace engine {
namespace {

Binding* processBinding = nullptr;

// Beyond this many damaged rectangles, one rectangle around them all is repainted.
constexpr size_t kMaxDamageRects = 16;

}  // namespace

// The top of the tree: holds the root view's element and fills the surface with it.
class Binding::RootElement final : public Element {
 public:
  void setChild(ViewPtr view) { child_ = updateChild(std::move(child_), view); }
  Element* child() const { return child_.get(); }

  void visitChildren(const std::function<void(Element&)>& visit) override {
    if (child_) visit(*child_);
  }
  void paint(PaintContext& context, Point origin) const override {
    if (child_) child_->paint(context, origin);
  }

 protected:
  Size performLayout(const Constraints& constraints) override {
    if (child_) child_->layout(constraints);
    return constraints.biggest();
  }

 private:
  std::unique_ptr<Element> child_;
};

namespace {

// The root element needs a view of its own to be mounted with.
class RootView final : public View {
 public:
  std::unique_ptr<Element> createElement() const override { return nullptr; }
};

}  // namespace

Binding::Binding()
    : pointer_([this](CursorShape cursor) {
        if (surface_) surface_->setCursor(cursor);
      }) {
  root_ = std::make_unique<RootElement>();
  root_->mount(nullptr, *this, std::make_shared<RootView>());
}

Binding::~Binding() {
  if (timerRequest_) {
    timerRequest_ = nullptr;
    EventLoop::current().cancelTimer(std::exchange(frameTimer_, 0));
  }
  root_->unmount();
  root_.reset();
  if (frameImage_) cairo_surface_destroy(frameImage_);
  if (processBinding == this) processBinding = nullptr;
}

Binding& Binding::instance() {
  assert(processBinding && "no binding yet: call ensureInitialized() first");
  return *processBinding;
}

Binding& ensureInitialized() {
  if (!processBinding) {
    // Lives for the rest of the process, like the loop it runs on.
    static std::unique_ptr<Binding> binding;
    binding = std::make_unique<Binding>();
    processBinding = binding.get();
  }
  return *processBinding;
}

void runApp(ViewPtr root) {
  ensureInitialized().setRoot(std::move(root));
}

void Binding::setRoot(ViewPtr root) {
  root_->setChild(std::move(root));
  scheduleFrame();
}

Element* Binding::rootElement() const {
  return root_->child();
}

void Binding::attachSurface(Surface* surface) {
  if (surface != surface_) pointer_.forgetPointer(root_.get());
  surface_ = surface;
  surfaceResized();
}

void Binding::surfaceResized() {
  fullDamage_ = true;
  root_->markNeedsLayout();
}

void Binding::handlePointerEvent(const PointerEvent& event) {
  pointer_.handle(event, root_.get());
}

// The frame task, timer or surface's frame signal the binding waits for. It is the
// binding's pending request until it fires or is dropped unrun (a loop that ends with it
// still queued, a surface that goes before it signals); in both cases the binding learns
// that no frame is on its way any more. An animation's frame the surface dropped is timed
// by the binding instead, so the animation still runs to its end.
class Binding::FrameRequest {
 public:
  enum class Kind { Posted, Timer, Paced };
  FrameRequest(Binding& binding, Kind kind)
      : binding_(&binding), alive_(binding.alive_), kind_(kind) {}
  FrameRequest(const FrameRequest&) = delete;
  FrameRequest& operator=(const FrameRequest&) = delete;
  ~FrameRequest() {
    if (release() && kind_ == Kind::Paced && !binding_->tickers_.empty())
      binding_->scheduleFrameAfter(kFrameInterval);
  }

  void fire() {
    if (release()) binding_->drawFrame();
  }

 private:
  // Stops being the binding's pending request; false if it was not (any more).
  bool release() {
    if (alive_.expired()) return false;
    FrameRequest*& pending = kind_ == Kind::Timer   ? binding_->timerRequest_
                             : kind_ == Kind::Paced ? binding_->pacedRequest_
                                                    : binding_->postedRequest_;
    if (pending != this) return false;
    pending = nullptr;
    if (kind_ == Kind::Timer) binding_->frameTimer_ = 0;
    return true;
  }

  Binding* binding_;
  std::weak_ptr<int> alive_;
  Kind kind_;
};

void Binding::scheduleFrame() {
  if (postedRequest_ || inFrame_) return;
  if (timerRequest_) {
    timerRequest_ = nullptr;
    EventLoop::current().cancelTimer(std::exchange(frameTimer_, 0));
  }
  // A frame the surface will signal is drawn now instead; that frame asks again.
  pacedRequest_ = nullptr;
  auto request = std::make_shared<FrameRequest>(*this, FrameRequest::Kind::Posted);
  postedRequest_ = request.get();
  // After the work already queued: a tap's insertion reaches the host before the key's
  // new look is painted.
  EventLoop::current().postWhenIdle([request] { request->fire(); });
}

void Binding::scheduleFrameAfter(Duration delay) {
  if (postedRequest_ || timerRequest_ || pacedRequest_) return;
  auto request = std::make_shared<FrameRequest>(*this, FrameRequest::Kind::Timer);
  timerRequest_ = request.get();
  frameTimer_ = EventLoop::current().addTimer(delay, [request] { request->fire(); });
}

void Binding::scheduleBuild(ComponentElement& element) {
  dirty_.push_back(&element);
  scheduleFrame();
}

void Binding::cancelBuild(ComponentElement& element) {
  std::erase(dirty_, &element);
}

void Binding::addDamage(const Rect& rect) {
  if (fullDamage_ || rect.isEmpty()) return;
  for (const Rect& r : damage_)
    if (r.contains(rect)) return;
  if (damage_.size() >= kMaxDamageRects) {
    Rect all = rect;
    for (const Rect& r : damage_) all = all.united(r);
    damage_.assign(1, all);
    return;
  }
  damage_.push_back(rect);
}

void Binding::startTicking(FrameTicker& ticker) {
  if (std::find(tickers_.begin(), tickers_.end(), &ticker) == tickers_.end())
    tickers_.push_back(&ticker);
  scheduleFrame();
}

void Binding::stopTicking(FrameTicker& ticker) {
  std::erase(tickers_, &ticker);
}

void Binding::elementRemoved(const Element& element) {
  regionsMayHaveMoved_ = hoverMayHaveMoved_ = true;
  pointer_.elementRemoved(element);
}

void Binding::drawFrame() {
  frameTime_ = now();
  {
    // What ticking, building and painting change is drawn by this very frame. A build
    // that throws must not leave later changes unable to ask for frames.
    inFrame_ = true;
    struct EndOfFrame {
      bool& inFrame;
      ~EndOfFrame() { inFrame = false; }
    } endOfFrame{inFrame_};

    // Tickers may stop (and remove themselves) while ticking.
    for (FrameTicker* ticker : std::vector<FrameTicker*>(tickers_))
      if (std::find(tickers_.begin(), tickers_.end(), ticker) != tickers_.end())
        ticker->tick(frameTime_);

    buildDirtyElements();
    if (surface_) paintFrame();
  }
  if (std::exchange(hoverMayHaveMoved_, false)) pointer_.afterFrame(root_.get());
  if (!tickers_.empty()) scheduleAnimationFrame();
}

void Binding::scheduleAnimationFrame() {
  if (postedRequest_ || timerRequest_ || pacedRequest_) return;
  // At the display's pace where the surface gives it: the frame is drawn as the
  // compositor asks for it, in the same wake-up, rather than on a timer of its own; after
  // the work that wake-up brought (a click's letter goes before the key's new look).
  if (surface_) {
    auto request = std::make_shared<FrameRequest>(*this, FrameRequest::Kind::Paced);
    pacedRequest_ = request.get();
    if (surface_->requestFrame(
            [request] { EventLoop::current().postWhenIdle([request] { request->fire(); }); }))
      return;
    pacedRequest_ = nullptr;
  }
  scheduleFrameAfter(kFrameInterval);
}

void Binding::buildDirtyElements() {
  // Parents first: rebuilding a parent rebuilds (or removes) the children it reaches.
  while (!dirty_.empty()) {
    auto shallowest = std::min_element(dirty_.begin(), dirty_.end(),
                                       [](auto* a, auto* b) { return a->depth() < b->depth(); });
    ComponentElement* element = *shallowest;
    dirty_.erase(shallowest);
    regionsMayHaveMoved_ = hoverMayHaveMoved_ = true;
    element->rebuild();
  }
}

void Binding::paintFrame() {
  const Size size = surface_->size();
  const double scale = surface_->scale();
  // A size divided by a zoom and multiplied back may come out a hair above a whole pixel.
  const int width = static_cast<int>(std::ceil(size.width * scale - 1e-6));
  const int height = static_cast<int>(std::ceil(size.height * scale - 1e-6));
  if (width <= 0 || height <= 0) return;

  if (!frameImage_ || cairo_image_surface_get_width(frameImage_) != width ||
      cairo_image_surface_get_height(frameImage_) != height) {
    if (frameImage_) cairo_surface_destroy(frameImage_);
    frameImage_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    fullDamage_ = true;
  }
  if (root_->needsLayout() || size != laidOutSize_) {
    root_->layout(Constraints::tight(size));
    laidOutSize_ = size;
    regionsMayHaveMoved_ = hoverMayHaveMoved_ = true;
    fullDamage_ = true;
  }

  const IntRect whole{0, 0, width, height};
  std::vector<IntRect> damage;
  if (fullDamage_) {
    damage.push_back(whole);
  } else {
    for (const Rect& r : damage_) {
      IntRect pixels = IntRect::covering(r, scale).intersected(whole);
      if (!pixels.isEmpty()) damage.push_back(pixels);
    }
  }
  damage_.clear();
  fullDamage_ = false;
  if (damage.empty()) return;

  cairo_t* cr = cairo_create(frameImage_);
  Rect clip;
  for (const IntRect& r : damage) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    clip = clip.united({r.x / scale, r.y / scale, r.width / scale, r.height / scale});
  }
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  {
    CairoCanvas canvas(cr, scale);
    PaintContext context{canvas, clip};
    root_->paint(context, {0, 0});
  }
  cairo_destroy(cr);
  cairo_surface_flush(frameImage_);
  surface_->present(Frame{frameImage_, width, height, scale}, damage);
  // Each frame: a scroll moves regions without a layout.
  sendPointerRegions(scale, whole);
}

namespace {

// The first device pixel at or after logical `edge` at `scale`, by the same division that
// turns a pixel's place into a logical point for the hit test.
int firstPixelFrom(double edge, double scale) {
  int pixel = static_cast<int>(std::ceil(edge * scale));
  while (pixel / scale >= edge && (pixel - 1) / scale >= edge) --pixel;
  while (pixel / scale < edge) ++pixel;
  return pixel;
}

void collectRegions(Element& element, double scale, const IntRect& frame,
                    std::vector<IntRect>& regions) {
  if (dynamic_cast<PointerRegionElement*>(&element) != nullptr) {
    const Rect bounds = element.globalBounds();
    const int left = firstPixelFrom(bounds.x, scale);
    const int top = firstPixelFrom(bounds.y, scale);
    const IntRect pixels = IntRect{left, top, firstPixelFrom(bounds.right(), scale) - left,
                                   firstPixelFrom(bounds.bottom(), scale) - top}
                               .intersected(frame);
    if (!pixels.isEmpty()) regions.push_back(pixels);
  }
  element.visitChildren([&](Element& child) { collectRegions(child, scale, frame, regions); });
}

}  // namespace

void Binding::sendPointerRegions(double scale, const IntRect& frame) {
  if (!regionsMayHaveMoved_ && frame == regionsFrame_ && scale == regionsScale_) return;
  regionsMayHaveMoved_ = false;
  regionsFrame_ = frame;
  regionsScale_ = scale;
  std::vector<IntRect> regions;
  collectRegions(*root_, scale, frame, regions);
  if (regions == pointerRegions_) return;
  pointerRegions_ = std::move(regions);
  surface_->setPointerRegions(pointerRegions_);
}

}  // namespace engine
