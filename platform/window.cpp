// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/window.h"

#include <algorithm>
#include <cmath>

#include "platform/application.h"

namespace platform {
namespace {

// One NaN or infinite field makes the whole rectangle unusable. Each caller answers differently:
// initWithContentRect falls back to an empty rectangle, setFrame fails, and backendFrameChanged
// ignores the report.
bool isFinite(NSRect rect) {
  return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) &&
         std::isfinite(rect.size.width) && std::isfinite(rect.size.height);
}

// A limit below zero counts as zero; infinity means no limit.
double sanitizeLimit(double value) {
  // NaN needs its own test: it compares false with everything, so it would pass through std::min
  // and stay in the limits.
  if (std::isnan(value) || value < 0) return 0;
  return std::min(value, kNoSizeLimit);
}

}  // namespace

NSWindow::NSWindow() = default;

NSWindow::~NSWindow() {
  // The controller can outlive the window. The comparison matters after close(), which clears the
  // controller's back pointer but leaves content_ set: if the controller has since moved to
  // another window, that window's pointer must stay.
  if (content_ && content_->window_ == this) content_->window_ = nullptr;
  NSApp().windowGone(*this);
}

NSWindow* NSWindow::initWithContentRect(NSRect contentRect, NSWindowStyleMask style,
                                        NSBackingStoreType backing, bool defer) {
  (void)backing;
  (void)defer;
  if (initialised_) return this;
  // Set before the window is created, so that an ensureInitialised reached during creation returns
  // at once instead of creating a second window.
  initialised_ = true;
  styleMask_ = style;
  if (!isFinite(contentRect)) contentRect = {};
  frame_ = {contentRect.origin, clampSize(contentRect.size)};
  // The result may be null. The object then stays usable, but withWindow answers each request with
  // a failure.
  window_ = backend().createWindow(*this, {.frame = frame_,
                                           .styleMask = styleMask_,
                                           .title = title_,
                                           .minSize = minSize_,
                                           .maxSize = maxSize_});
  if (window_) scale_ = window_->scale();
  NSApp().windowOpened(*this);
  return this;
}

void NSWindow::ensureInitialised() {
  if (!initialised_)
    initWithContentRect({}, NSWindowStyleMaskTitled, NSBackingStoreBuffered, false);
}

// The common path of the setters. It creates the window on first use, then runs the call, or fails
// when there is no window. Callers store a new value only on success, so the fields here keep
// describing what the window system accepted. A closed window counts as initialised, so a late
// setter cannot bring it back.
template <class Call>
Status NSWindow::withWindow(Call&& call) {
  ensureInitialised();
  if (!window_)
    return Status::failure(closed_ ? "the window is closed"
                                   : "the window system has no window for it");
  return call(*window_);
}

// NaN and negative lengths become 0 before the limits apply. std::clamp requires that the minimum
// not exceed the maximum; setMinSize and setMaxSize keep that true by moving the opposite limit
// along.
NSSize NSWindow::clampSize(NSSize size) const {
  double width = std::isnan(size.width) ? 0 : std::max(size.width, 0.0);
  double height = std::isnan(size.height) ? 0 : std::max(size.height, 0.0);
  return {std::clamp(width, minSize_.width, maxSize_.width),
          std::clamp(height, minSize_.height, maxSize_.height)};
}

Status NSWindow::applyFrame(NSRect frame) {
  Status status = withWindow([&](BackendWindow& window) { return window.setFrame(frame); });
  if (!status) return status;
  // Compared only after the backend call. If the backend reports the new frame from within
  // setFrame, backendFrameChanged has already stored it and told the content, so both tests are
  // false here and nothing is told twice.
  bool resized = frame.size != frame_.size;
  bool changed = frame != frame_;
  // Stored before the notifications, because contentPointSize reads frame_.
  frame_ = frame;
  if (resized) notifyContentResized();
  if (changed) frameDidChange();
  return status;
}

Status NSWindow::setFrame(NSRect frame, bool display) {
  (void)display;
  if (!isFinite(frame)) return Status::failure("the frame is not a finite rectangle");
  ensureInitialised();
  return applyFrame({frame.origin, clampSize(frame.size)});
}

Status NSWindow::setFrameOrigin(NSPoint origin) {
  return setFrame({origin, frame_.size}, true);
}

Status NSWindow::setContentSize(NSSize size) {
  return setFrame({frame_.origin, size}, true);
}

// The backend gets the limits first, and they are stored only if it takes them. A frame that no
// longer fits is then resized with its origin kept: a width of 300 under a new minimum of 400
// becomes 400.
Status NSWindow::applySizeLimits(NSSize min, NSSize max) {
  Status status = withWindow([&](BackendWindow& window) { return window.setSizeLimits(min, max); });
  if (!status) return status;
  minSize_ = min;
  maxSize_ = max;
  NSSize clamped = clampSize(frame_.size);
  if (clamped != frame_.size) return applyFrame({frame_.origin, clamped});
  return status;
}

Status NSWindow::setMinSize(NSSize size) {
  NSSize min{sanitizeLimit(size.width), sanitizeLimit(size.height)};
  // A minimum above the maximum raises the maximum: with a maximum width of 400, asking for a
  // minimum of 500 makes both 500.
  NSSize max{std::max(maxSize_.width, min.width), std::max(maxSize_.height, min.height)};
  // Copied now because applySizeLimits overwrites maxSize_. The comparison below needs the old
  // value, so that the content's maximum is recomputed only when it was pushed up.
  const NSSize maxBefore = maxSize_;
  Status status = applySizeLimits(min, max);
  if (status) {
    contentMinSize_ = contentSizeFor(min);
    if (max != maxBefore) contentMaxSize_ = contentSizeFor(max);
  }
  return status;
}

Status NSWindow::setMaxSize(NSSize size) {
  // Refused here, since sanitizeLimit would turn NaN into 0 and the window would shrink to
  // nothing. For a minimum, 0 merely means no lower bound.
  if (std::isnan(size.width) || std::isnan(size.height))
    return Status::failure("the maximum size is not a number");
  NSSize max{sanitizeLimit(size.width), sanitizeLimit(size.height)};
  // The reverse of setMinSize: a maximum below the minimum pulls the minimum down.
  NSSize min{std::min(minSize_.width, max.width), std::min(minSize_.height, max.height)};
  const NSSize minBefore = minSize_;
  Status status = applySizeLimits(min, max);
  if (status) {
    contentMaxSize_ = contentSizeFor(max);
    if (min != minBefore) contentMinSize_ = contentSizeFor(min);
  }
  return status;
}

Status NSWindow::setContentMinSize(NSSize size) {
  // setMinSize records the frame's limit divided by the zoom, which is not quite what was asked.
  // At zoom 1.5 a content width of 333 gives 499.5, rounded to 500, and 500 / 1.5 is 333.33. The
  // exact size replaces it only if the frame's limit was taken unaltered.
  Status status = setMinSize(frameSizeFor(size));
  // The limit asked for, not the frame's rounded to whole points divided back.
  if (status && minSize_ == frameSizeFor(size)) contentMinSize_ = size;
  return status;
}

Status NSWindow::setContentMaxSize(NSSize size) {
  Status status = setMaxSize(frameSizeFor(size));
  if (status && maxSize_ == frameSizeFor(size)) contentMaxSize_ = size;
  return status;
}

// The inverse of frameSizeFor, but without rounding. A length that means no limit is passed
// through undivided, so that it still means no limit.
NSSize NSWindow::contentSizeFor(NSSize frameSize) const {
  auto length = [this](double points) { return points >= kNoSizeLimit ? points : points / zoom_; };
  return {length(frameSize.width), length(frameSize.height)};
}

NSScreen NSWindow::screen() const {
  return NSScreen::screenHolding(frame_);
}

Status NSWindow::center() {
  ensureInitialised();
  NSRect area = screen().visibleFrame();
  // Centres to whole points but never before the start of the area. From 0, with an extent of
  // 1920, a size of 801 lands at 560 (559.5 rounded), while a size of 2000 would give -40 and is
  // held at 0.
  auto place = [](double start, double extent, double size) {
    return std::max(start, std::round(start + (extent - size) / 2));
  };
  return setFrameOrigin({place(area.origin.x, area.size.width, frame_.size.width),
                         place(area.origin.y, area.size.height, frame_.size.height)});
}

void NSWindow::notifyContentResized() {
  // The local pointer keeps the content alive even if its handler replaces the content view
  // controller. With a frame 900 wide, scale 2 and zoom 1.5, the content is told 600 points at 3
  // pixels each, the same 1800 pixels as the frame.
  if (auto content = content_) content->viewDidResize(contentPointSize(), scale_ * zoom_);
}

NSSize NSWindow::contentPointSize() const {
  return {frame_.size.width / zoom_, frame_.size.height / zoom_};
}

NSSize NSWindow::frameSizeFor(NSSize size) const {
  // At zoom 1 a fractional size stays as it is; at another zoom, lengths are rounded to whole
  // points.
  if (zoom_ == 1) return size;
  auto length = [this](double points) {
    return points >= kNoSizeLimit ? points : std::round(points * zoom_);
  };
  return {length(size.width), length(size.height)};
}

// The preferred zoom, reduced until the content fits the screen's visible frame, but never below 1
// for that reason. With a preference of 2 and a visible frame of 1200 by 1000, content of 800 by
// 600 gets 1.5; content 1600 wide would need 0.75 and gets 1. A preference of 1 or less is
// returned unchanged.
double NSWindow::fittingZoom(NSSize contentSize) const {
  double zoom = preferredZoom_;
  if (zoom <= 1 || !(contentSize.width > 0) || !(contentSize.height > 0)) return zoom;
  const NSRect area = screen().visibleFrame();
  if (!(area.size.width > 0) || !(area.size.height > 0)) return zoom;
  const double fits =
      std::min(area.size.width / contentSize.width, area.size.height / contentSize.height);
  return std::min(zoom, std::max(1.0, fits));
}

Status NSWindow::setContentPointSize(NSSize size) {
  if (!std::isfinite(size.width) || !std::isfinite(size.height))
    return Status::failure("the size is not finite");
  ensureInitialised();
  const double zoom = fittingZoom(size);
  const bool zoomChanged = zoom != zoom_;
  if (zoomChanged) {
    // The limits are the content's: they follow the zoom.
    const NSSize min = contentMinSize_, max = contentMaxSize_;
    const double before = zoom_;
    // Must precede the frameSizeFor calls, which read zoom_. If the limits are refused, the old
    // zoom returns, so that sizes and pointer positions keep matching the frame on screen.
    zoom_ = zoom;
    if (Status limits = applySizeLimits(frameSizeFor(min), frameSizeFor(max)); !limits) {
      zoom_ = before;
      return limits;
    }
    contentMinSize_ = min;
    contentMaxSize_ = max;
  }
  // Taken after the limits were applied: a resize they caused has already told the content about
  // the new zoom.
  const NSSize before = frame_.size;
  // Kept unrounded, so that setPreferredContentZoom can start again from the exact size.
  askedContentSize_ = size;
  Status resized = setFrame({frame_.origin, frameSizeFor(size)}, true);
  // A new zoom at the same frame size still changes what the content sees.
  if (zoomChanged && frame_.size == before) notifyContentResized();
  return resized;
}

Status NSWindow::setPreferredContentZoom(double zoom) {
  if (!std::isfinite(zoom) || !(zoom > 0))
    return Status::failure("the zoom is not a number above 0");
  ensureInitialised();
  if (zoom == preferredZoom_ && fittingZoom(contentPointSize()) == zoom_) return Status::success();
  preferredZoom_ = zoom;
  // Tests, still under the old zoom_, whether the frame is the one the last asked size produced.
  // If so, that size is reused and rounding does not build up: 333 asked at zoom 1.5 gave 500, and
  // going back to zoom 1 gives 333, not 333.33. If the frame was resized since, its present size
  // counts.
  const bool asked = frameSizeFor(askedContentSize_) == frame_.size;
  return setContentPointSize(asked ? askedContentSize_ : contentPointSize());
}

void NSWindow::setContentViewController(std::shared_ptr<NSViewController> controller) {
  if (controller == content_) return;
  ensureInitialised();
  // content_ is emptied before the old controller is told, while the local pointer keeps that
  // controller alive. Its window_ is cleared only after viewWillLeaveWindow returns.
  if (auto old = std::move(content_)) {
    content_.reset();
    old->viewWillLeaveWindow(*this);
    old->window_ = nullptr;
  }
  if (!controller) return;
  // A controller belongs to one window at a time. The other window lets go first, since doing so
  // clears the window_ set below.
  if (controller->window_) controller->window_->setContentViewController(nullptr);
  content_ = controller;
  controller->window_ = this;
  controller->viewDidMoveToWindow(*this);
  // viewDidMoveToWindow may itself have changed the content, so the size goes only to a controller
  // that is still in place.
  if (content_ == controller) controller->viewDidResize(contentPointSize(), scale_ * zoom_);
}

void NSWindow::present(const PixelBuffer& pixels, std::span<const PixelRect> damage) {
  if (!window_) return;
  // The content draws at the scale times the zoom; the window system knows only its own
  // scale, at which the same pixels cover the frame.
  PixelBuffer shown = pixels;
  // With a window scale of 2 and a zoom of 1.5, the content draws at 3, and the backend is told 3
  // / 1.5 = 2.
  shown.scale = pixels.scale / zoom_;
  window_->present(shown, damage);
}

bool NSWindow::requestFrame(std::function<void()> draw) {
  // False without a window; draw is then neither kept nor called.
  return window_ && window_->requestFrame(std::move(draw));
}

void NSWindow::setCursor(CursorShape shape) {
  cursor_ = shape;
  if (window_) window_->setCursor(shape);
}

void NSWindow::setPointerRegions(std::span<const PixelRect> regions) {
  if (window_) window_->setPointerRegions(regions);
}

Status NSWindow::setTitle(std::string title) {
  // The title is moved into title_ only after the call, which reads it by reference.
  Status status = withWindow([&](BackendWindow& window) { return window.setTitle(title); });
  if (status) title_ = std::move(title);
  return status;
}

Status NSWindow::setStyleMask(NSWindowStyleMask mask) {
  Status status = withWindow([&](BackendWindow& window) { return window.setStyleMask(mask); });
  if (status) styleMask_ = mask;
  return status;
}

// The backend takes the appearance as a whole, so each setter below copies the current one and
// changes a single field. A refused change is not stored and so does not slip in with the next
// one.
Status NSWindow::applyTitleBar(TitleBarAppearance appearance) {
  Status status =
      withWindow([&](BackendWindow& window) { return window.setTitleBarAppearance(appearance); });
  if (status) titleBar_ = appearance;
  return status;
}

Status NSWindow::setTitlebarAppearsTransparent(bool transparent) {
  TitleBarAppearance appearance = titleBar_;
  appearance.transparent = transparent;
  return applyTitleBar(appearance);
}

Status NSWindow::setTitleVisibility(NSWindowTitleVisibility visibility) {
  TitleBarAppearance appearance = titleBar_;
  appearance.titleVisibility = visibility;
  return applyTitleBar(appearance);
}

Status NSWindow::setStandardWindowButtonsHidden(bool hidden) {
  TitleBarAppearance appearance = titleBar_;
  appearance.standardButtonsHidden = hidden;
  return applyTitleBar(appearance);
}

Status NSWindow::setLevel(NSWindowLevel level) {
  Status status = withWindow([&](BackendWindow& window) { return window.setLevel(level); });
  if (status) level_ = level;
  return status;
}

Status NSWindow::setCollectionBehavior(NSWindowCollectionBehavior behavior) {
  Status status =
      withWindow([&](BackendWindow& window) { return window.setCollectionBehavior(behavior); });
  if (status) collectionBehavior_ = behavior;
  return status;
}

Status NSWindow::setHidesOnDeactivate(bool hides) {
  Status status =
      withWindow([&](BackendWindow& window) { return window.setHidesOnDeactivate(hides); });
  if (status) hidesOnDeactivate_ = hides;
  return status;
}

Status NSWindow::setBackgroundColor(std::uint32_t argb) {
  // Colour and opacity travel in one call; this setter and setOpaque each send the stored value of
  // the other.
  Status status =
      withWindow([&](BackendWindow& window) { return window.setBackgroundColor(argb, opaque_); });
  if (status) backgroundColor_ = argb;
  return status;
}

Status NSWindow::setOpaque(bool opaque) {
  Status status = withWindow(
      [&](BackendWindow& window) { return window.setBackgroundColor(backgroundColor_, opaque); });
  if (status) opaque_ = opaque;
  return status;
}

Status NSWindow::setSkipTaskbar(bool skip) {
  Status status = withWindow([&](BackendWindow& window) { return window.setSkipTaskbar(skip); });
  if (status) skipTaskbar_ = skip;
  return status;
}

Status NSWindow::setIconImages(std::vector<IconImage> images) {
  return withWindow([&](BackendWindow& window) { return window.setIcon(images); });
}

Status NSWindow::makeKeyAndOrderFront(NSObject* sender) {
  (void)sender;
  ensureInitialised();
  bool takeFocus = !closed_ && canBecomeKeyWindow();
  Status status = withWindow([&](BackendWindow& window) { return window.orderFront(takeFocus); });
  if (status) visible_ = true;
  return status;
}

Status NSWindow::orderFront(NSObject* sender) {
  (void)sender;
  Status status = withWindow([&](BackendWindow& window) { return window.orderFront(false); });
  if (status) visible_ = true;
  return status;
}

Status NSWindow::orderOut(NSObject* sender) {
  (void)sender;
  Status status = withWindow([&](BackendWindow& window) { return window.orderOut(); });
  if (status) visible_ = false;
  return status;
}

bool NSWindow::resignFirstResponder() {
  // key_ is left alone here; it changes when the backend reports the loss through
  // backendFocusChanged.
  if (key_ && window_) (void)window_->resignFocus();
  return true;
}

void NSWindow::close() {
  if (closed_) return;
  // A window never used is still opened first, so that windowClosed is always preceded by
  // windowOpened.
  ensureInitialised();
  // Set before anything that can call back: a nested close() returns at once, and
  // backendFocusChanged ignores reports, so the loss of focus is announced once, below.
  closed_ = true;
  visible_ = false;
  // Destroying the window-system window hands the focus on; the window is no longer told.
  bool wasKey = key_;
  key_ = false;
  window_.reset();
  if (wasKey) NSApp().windowFocusChanged(*this, false);
  if (auto content = content_) {
    content->viewWillLeaveWindow(*this);
    content->window_ = nullptr;
  }
  NSApp().windowClosed(*this);
}

Status NSWindow::zoom(NSObject* sender) {
  (void)sender;
  // Toggles from the last known state, which backendStatesChanged also updates.
  bool zoomed = !states_.zoomed;
  Status status = withWindow([&](BackendWindow& window) { return window.setZoomed(zoomed); });
  if (status) states_.zoomed = zoomed;
  return status;
}

Status NSWindow::miniaturize(NSObject* sender) {
  (void)sender;
  Status status = withWindow([&](BackendWindow& window) { return window.setMiniaturized(true); });
  if (status) states_.miniaturized = true;
  return status;
}

Status NSWindow::deminiaturize(NSObject* sender) {
  (void)sender;
  Status status = withWindow([&](BackendWindow& window) { return window.setMiniaturized(false); });
  if (status) states_.miniaturized = false;
  return status;
}

Status NSWindow::toggleFullScreen(NSObject* sender) {
  (void)sender;
  bool fullScreen = !states_.fullScreen;
  Status status =
      withWindow([&](BackendWindow& window) { return window.setFullScreen(fullScreen); });
  if (status) states_.fullScreen = fullScreen;
  return status;
}

Status NSWindow::performWindowDrag() {
  return withWindow([&](BackendWindow& window) { return window.beginDrag(); });
}

void NSWindow::backendPointerEvent(const PointerEvent& event) {
  PointerEvent zoomed = event;
  // From frame points to content points: at zoom 1.5, a pointer at (150, 90) reaches the content
  // at (100, 60). Scroll distances shrink likewise.
  zoomed.position = {event.position.x / zoom_, event.position.y / zoom_};
  zoomed.scrollDeltaX = event.scrollDeltaX / zoom_;
  zoomed.scrollDeltaY = event.scrollDeltaY / zoom_;
  if (event.phase == PointerEvent::Phase::Scroll) return scrollWheel(zoomed);
  if (auto content = content_) content->pointerEvent(zoomed);
}

// Expects an event already in content points; dividing by the zoom again here would be wrong.
void NSWindow::scrollWheel(const PointerEvent& event) {
  if (auto content = content_) content->pointerEvent(event);
}

void NSWindow::backendFrameChanged(NSRect frame) {
  if (!isFinite(frame)) return;
  NSRect clamped{frame.origin, clampSize(frame.size)};
  if (clamped.size.width > frame.size.width || clamped.size.height > frame.size.height) {
    // The window system reported a size below the limits (a window manager's late word on
    // a move of its own, from before the limits rose). The window takes its limits again
    // and, where that makes it stick out of its screen's visible frame, comes back inside
    // along the side that grew, as when it grows at the content's request.
    const NSRect area = NSScreen::screenHolding(clamped).visibleFrame();
    // In an area from 0 to 1920, a window at 1700 that grows from 200 to 400 moves to 1520. One
    // longer than the area starts at the area's start.
    auto inside = [](double origin, double length, double start, double end) {
      return std::max(start, std::min(origin, end - length));
    };
    if (clamped.size.width > frame.size.width) {
      clamped.origin.x = inside(clamped.origin.x, clamped.size.width, area.minX(), area.maxX());
    }
    if (clamped.size.height > frame.size.height) {
      clamped.origin.y = inside(clamped.origin.y, clamped.size.height, area.minY(), area.maxY());
    }
  }
  // Only a corrected frame is sent back; returning each report unchanged would be needless
  // traffic.
  if (clamped != frame && window_) (void)window_->setFrame(clamped);
  bool resized = clamped.size != frame_.size;
  bool changed = clamped != frame_;
  frame_ = clamped;
  if (resized) notifyContentResized();
  if (changed) frameDidChange();
}

void NSWindow::backendScaleChanged(double scale) {
  // Written as a negation so that NaN is rejected along with zero and negative scales.
  if (!(scale > 0) || scale == scale_) return;
  scale_ = scale;
  // The screens' sizes in points change with the scale: a zoomed window takes the zoom
  // that fits them now, by the path a change of zoom takes (which tells the content).
  if (preferredZoom_ > 1 && fittingZoom(contentPointSize()) != zoom_ &&
      setContentPointSize(contentPointSize())) {
    return;
  }
  // Reached when the zoom stays or could not change. The size in points may be the same, but the
  // content must redraw at the new number of pixels per point.
  notifyContentResized();
}

void NSWindow::backendStatesChanged(WindowStates states) {
  states_ = states;
}

void NSWindow::backendFocusChanged(bool focused) {
  // Repeated reports are dropped, so the application hears only real changes.
  if (closed_ || key_ == focused) return;
  key_ = focused;
  NSApp().windowFocusChanged(*this, focused);
}

void NSWindow::backendCloseRequested() {
  close();
}

bool NSWindow::backendAcceptsFocus() {
  // The same condition by which makeKeyAndOrderFront decides to take the focus.
  return !closed_ && canBecomeKeyWindow();
}

NSWindow* NSPanel::initWithContentRect(NSRect contentRect, NSWindowStyleMask style,
                                       NSBackingStoreType backing, bool defer) {
  return NSWindow::initWithContentRect(contentRect, style, backing, defer);
}

Status NSPanel::setFloatingPanel(bool floating) {
  ensureInitialised();
  if (!backendWindow()) return Status::failure("the window is closed");
  Status status = backendWindow()->setFloatingPanel(floating);
  if (status) floatingPanel_ = floating;
  return status;
}

}  // namespace platform
