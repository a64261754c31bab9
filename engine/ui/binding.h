// SPDX-License-Identifier: GPL-3.0-or-later
// The binding joins the element tree to the event loop and a surface: it runs the frame
// pipeline (animations tick, marked views rebuild, layout, paint, present) and feeds
// pointer events to the tree.
//
// A frame runs only when something asked for it: a state change, a new root, a new or
// resized surface, a scroll, or a running animation (which asks again, until it ends: when
// the surface signals that the display wants its next frame, or one frame interval later
// on a surface that gives no such signal). An idle tree leaves no timer and no task on the
// loop.
// Frames triggered by a change run as the next task of the loop; the state changes of
// one handler are drawn together.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "engine/core/event_loop.h"
#include "engine/ui/element.h"
#include "engine/ui/pointer_dispatcher.h"
#include "engine/ui/pointer_event.h"
#include "engine/ui/surface.h"

namespace engine {

// Time between two frames of a running animation: 60 frames a second, rounded to a whole
// millisecond.
inline constexpr std::chrono::milliseconds kFrameInterval{16};

// Something that changes with each frame while it runs, like an animation.
class FrameTicker {
 public:
  virtual ~FrameTicker() = default;
  virtual void tick(TimePoint frameTime) = 0;
};

class Binding {
 public:
  // Runs on whichever loop is the current one (`EventLoop::current()`) at each step, so
  // one binding outlives the loops of successive tests; a frame asked for on a loop that
  // ends before running it is asked for again on the next request.
  Binding();
  ~Binding();
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  // The binding `ensureInitialized` created. Asserts when there is none.
  static Binding& instance();

  // Places `root` at the top of the tree (keeping the state below when it has the same
  // type as the root before), and draws it at the next frame. Null removes the tree, with
  // every state object in it.
  void setRoot(ViewPtr root);
  Element* rootElement() const;

  // The surface frames are drawn to (null detaches). Not owned. A new surface starts
  // with the pointer outside it: regions hovered on the old one get their exit.
  void attachSurface(Surface* surface);
  Surface* surface() const { return surface_; }
  // The surface's size or scale changed: lay out again at the new size.
  void surfaceResized();

  void handlePointerEvent(const PointerEvent& event);

  // Asks for a frame as the loop's next task.
  void scheduleFrame();
  bool hasScheduledFrame() const { return postedRequest_ || timerRequest_ || pacedRequest_; }
  // The time of the frame being drawn (or the last one drawn).
  TimePoint frameTime() const { return frameTime_; }
  // The loop's time now.
  TimePoint now() const { return EventLoop::current().now(); }

  // For elements.
  void scheduleBuild(ComponentElement& element);
  void cancelBuild(ComponentElement& element);
  void addDamage(const Rect& rect);
  void startTicking(FrameTicker& ticker);
  void stopTicking(FrameTicker& ticker);
  void elementRemoved(const Element& element);
  // An element was placed somewhere else: the pointer regions are collected again, and
  // the pointer's place is tested again for what it is over.
  void elementMoved() { regionsMayHaveMoved_ = hoverMayHaveMoved_ = true; }

 private:
  class RootElement;
  class FrameRequest;

  void drawFrame();
  void buildDirtyElements();
  void paintFrame();
  // Tells the surface where the pointer regions are, when that changed.
  void sendPointerRegions(double scale, const IntRect& frame);
  void scheduleFrameAfter(Duration delay);
  // The next frame of a running animation: when the surface signals it, or after a frame
  // interval.
  void scheduleAnimationFrame();

  std::unique_ptr<RootElement> root_;
  Surface* surface_ = nullptr;
  PointerDispatcher pointer_;
  std::vector<ComponentElement*> dirty_;
  std::vector<FrameTicker*> tickers_;
  std::vector<Rect> damage_;
  bool fullDamage_ = true;
  FrameRequest* postedRequest_ = nullptr;
  FrameRequest* timerRequest_ = nullptr;
  FrameRequest* pacedRequest_ = nullptr;
  bool inFrame_ = false;
  EventLoop::Id frameTimer_ = 0;
  TimePoint frameTime_{};
  cairo_surface_t* frameImage_ = nullptr;
  Size laidOutSize_{-1, -1};
  std::vector<IntRect> pointerRegions_;
  // The pointer regions are collected again after a frame only when an element was built,
  // laid out, moved or removed since they last were, or the surface changed: a frame that
  // only animates a look leaves them where they are.
  bool regionsMayHaveMoved_ = true;
  // The same for what lies under a pointer that stays still: after a frame that only
  // animated a look, it is what it was, and no hit test runs.
  bool hoverMayHaveMoved_ = true;
  IntRect regionsFrame_{};
  double regionsScale_ = 0;
  // Posted frames check this is still alive before touching the binding.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Creates the process's binding if there is none yet, on the current event loop, so that
// channels, plug-ins and views can be used. Returns it.
Binding& ensureInitialized();

// Makes `root` the root view of the process's binding (initialising it if needed).
void runApp(ViewPtr root);

}  // namespace engine
