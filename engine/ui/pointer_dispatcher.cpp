// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/pointer_dispatcher.h"

#include <algorithm>

#include "engine/ui/gesture_constants.h"
#include "engine/ui/scroll_column.h"

namespace engine {
namespace {

// Routes pointer events to the elements under the pointer, remembering between events its
// position, the hovered regions and the press under way. Hit paths run from the deepest element
// outwards, which decides who wins a tap, a pan, a scroll or the cursor. Handlers may remove
// elements halfway through a step, so elementRemoved() has to be told of each removal: it clears
// the stored pointers, and the steps check them again after a handler has run.
template <typename T>
T* deepest(const HitTestResult& hits) {
  for (Element* e : hits.path)
    if (auto* found = dynamic_cast<T*>(e)) return found;
  return nullptr;
}

// Copies the handler first: running it may replace the view that holds it.
template <typename F, typename... Args>
void run(const F& handler, Args&&... args) {
  if (F copy = handler) copy(std::forward<Args>(args)...);
}

}  // namespace

PointerDispatcher::PointerDispatcher(std::function<void(CursorShape)> setCursor)
    : setCursor_(std::move(setCursor)) {}

HitTestResult PointerDispatcher::hitTest(Element* root, Point position) const {
  HitTestResult result;
  // Between a change and the next frame this answers from the last layout.
  if (root) root->hitTest(result, position);
  return result;
}

void PointerDispatcher::handle(const PointerEvent& event, Element* root) {
  switch (event.phase) {
    case PointerPhase::Enter:
    case PointerPhase::Move:
      position_ = event.position;
      updateHover(root);
      if (press_) pressMove(event.position);
      break;
    case PointerPhase::Leave:
      position_.reset();
      updateHover(root);
      break;
    case PointerPhase::Down:
      position_ = event.position;
      updateHover(root);
      if (event.button == kPrimaryButton) pressDown(root, event.position);
      break;
    case PointerPhase::Up:
      position_ = event.position;
      if (event.button == kPrimaryButton && press_) {
        // The release point counts as a last move, so a release beyond the slop ends as a pan or a
        // cancelled tap even if no Move event came before it.
        pressMove(event.position);
        pressUp();
      }
      updateHover(root);
      break;
    case PointerPhase::Scroll: {
      HitTestResult hits = hitTest(root, event.position);
      // The innermost scroll column that can still move takes the event. One already at its end
      // returns false, and the next one outwards gets its turn.
      for (Element* e : hits.path) {
        auto* scroll = dynamic_cast<ScrollColumnElement*>(e);
        if (scroll && scroll->scrollBy(event.scrollDelta.y)) break;
      }
      break;
    }
  }
}

void PointerDispatcher::afterFrame(Element* root) {
  if (position_) updateHover(root);
}

void PointerDispatcher::updateHover(Element* root) {
  std::vector<PointerRegionElement*> now;
  // Without a position `now` stays empty, so each hovered region gets its exit.
  if (position_) {
    HitTestResult hits = hitTest(root, *position_);
    for (auto it = hits.path.rbegin(); it != hits.path.rend(); ++it)
      if (auto* region = dynamic_cast<PointerRegionElement*>(*it)) now.push_back(region);
  }

  CursorShape cursor = CursorShape::Arrow;
  // Walking `now` backwards starts at the innermost region, and the first that does not defer
  // decides. A Defer region inside a Click region therefore shows the pointing hand.
  for (auto it = now.rbegin(); it != now.rend(); ++it) {
    Cursor c = (*it)->options().cursor;
    if (c == Cursor::Defer) continue;
    cursor = c == Cursor::Click ? CursorShape::PointingHand : CursorShape::Arrow;
    break;
  }
  if (position_ && cursor != cursor_) {
    cursor_ = cursor;
    setCursor_(cursor);
  }

  auto contains = [](const std::vector<PointerRegionElement*>& list, PointerRegionElement* e) {
    return std::find(list.begin(), list.end(), e) != list.end();
  };
  // Exits first, deepest first; then enters, outermost first. A region removed by a
  // handler on the way is skipped (elementRemoved clears it from `pending_`).
  pending_.clear();
  // With hovered_ [A, B] and now [A, C], pending_ becomes [B, C] and `exits` is 1: B gets onExit,
  // C gets onEnter, and A hears nothing.
  for (auto it = hovered_.rbegin(); it != hovered_.rend(); ++it)
    if (!contains(now, *it)) pending_.push_back(*it);
  // hovered_ takes its new value before any handler runs, so a removal during a handler is cleared
  // from the new list.
  std::vector<PointerRegionElement*> before = std::exchange(hovered_, now);
  size_t exits = pending_.size();
  for (PointerRegionElement* e : now)
    if (!contains(before, e)) pending_.push_back(e);
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (!pending_[i]) continue;
    if (i < exits)
      run(pending_[i]->options().onExit);
    else
      run(pending_[i]->options().onEnter);
  }
  pending_.clear();
}

void PointerDispatcher::pressDown(Element* root, Point position) {
  // A primary button down during an earlier press cancels that press's tap before it is replaced.
  if (press_) cancelTap();
  HitTestResult hits = hitTest(root, position);
  press_ = Press{.down = position,
                 .last = position,
                 .tap = deepest<TapAreaElement>(hits),
                 .pan = deepest<PanAreaElement>(hits)};
  if (press_->tap) run(press_->tap->options().onTapDown);
}

void PointerDispatcher::pressMove(Point position) {
  Point delta = position - press_->last;
  press_->last = position;
  if (press_->panning) {
    // Updates begin with the move after the one that started the pan; the distance covered up to
    // the start is reported in none of them.
    if (press_->pan) run(press_->pan->options().onPanUpdate, delta);
    return;
  }
  double moved = (position - press_->down).distance();
  if (press_->pan && moved > kPanSlop) {
    press_->panning = true;
    cancelTap();
    // The cancel handler may have removed the pan area or ended the press, so both are checked
    // again.
    if (press_ && press_->pan) run(press_->pan->options().onPanStart);
  } else if (!press_->pan && moved > kTapTolerance) {
    cancelTap();
  }
}

void PointerDispatcher::pressUp() {
  // The press is over before its handlers run, and the tap's options are copied because onTapUp
  // may remove the area before onTap is due. Starting a pan clears the tap, so a press reports
  // either a tap or a pan end, not both.
  Press press = *press_;
  press_.reset();
  if (press.tap) {
    TapAreaOptions handlers = press.tap->options();
    run(handlers.onTapUp);
    run(handlers.onTap);
  }
  if (press.panning && press.pan) run(press.pan->options().onPanEnd);
}

void PointerDispatcher::cancelTap() {
  if (!press_ || !press_->tap) return;
  // Clearing the tap first makes the cancel a single report and keeps pressUp() from ending this
  // press as a tap.
  TapAreaElement* tap = std::exchange(press_->tap, nullptr);
  run(tap->options().onTapCancel);
}

void PointerDispatcher::forgetPointer(Element* root) {
  // cancelTap() needs the press, so it comes before the reset; the position is cleared before
  // updateHover() so that the hovered regions get their exits.
  cancelTap();
  press_.reset();
  position_.reset();
  updateHover(root);
  cursor_ = CursorShape::Arrow;
}

void PointerDispatcher::elementRemoved(const Element& element) {
  auto same = [&](const Element* e) { return e == &element; };
  std::erase_if(hovered_, same);
  // Entries become null instead of being erased, which keeps the index and the `exits` boundary of
  // the loop in updateHover() valid.
  std::replace_if(pending_.begin(), pending_.end(), same, nullptr);
  if (press_) {
    if (same(press_->tap)) press_->tap = nullptr;
    if (same(press_->pan)) press_->pan = nullptr;
  }
}

}  // namespace engine
