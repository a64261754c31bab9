// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/headless/headless_backend.h"

#include <cairo.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/application.h"
#include "platform/run_loop.h"
#include "platform/window.h"

namespace platform::headless {
namespace {

// Simulates a window system in memory: windows, screens, pointer, focus, clipboard and key events
// live in one Model shared by the backend and its windows. The backend's input methods change the
// model, which delivers events to the windows' clients. Window requests pass through begin(),
// which records the call as text and returns a planned failure, so a request that fails changes no
// window state. The model holds plain pointers to windows and they hold it weakly, so a window's
// destructor must take it out with forget(). Clipboard writes are finished through the run loop.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string describe(NSRect rect) {
  return number(rect.origin.x) + "," + number(rect.origin.y) + " " + number(rect.size.width) + "x" +
         number(rect.size.height);
}

// A side at or above kNoSizeLimit is written as "inf": a width of 300 with no height limit gives
// "300xinf".
std::string describe(NSSize size) {
  auto limit = [](double value) {
    return value >= kNoSizeLimit ? std::string("inf") : number(value);
  };
  return limit(size.width) + "x" + limit(size.height);
}

std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// "#<id>", the name a window goes by in the recorded calls. (Built without `"#" + ...`:
// GCC 12 warns falsely about that in a Release build.)
std::string windowTag(int id) {
  std::string tag = std::to_string(id);
  tag.insert(tag.begin(), '#');
  return tag;
}

std::string boolean(bool value) {
  return value ? "true" : "false";
}

// The visible frame leaves out the top 32 points and still ends at the screen's bottom edge: 32 +
// 1048 = 1080.
const ScreenDescription kDefaultScreen{.frame = NSMakeRect(0, 0, 1920, 1080),
                                       .visibleFrame = NSMakeRect(0, 32, 1920, 1048),
                                       .scale = 1.0};

}  // namespace

// Lists UTF-16 units, not characters: "a" gives "U+0061", while the single character U+1F600 gives
// its surrogate pair, "U+D83D U+DE00".
std::string describeUnits(const std::u16string& units) {
  std::string text;
  for (char16_t unit : units) {
    char part[16];
    std::snprintf(part, sizeof part, "%sU+%04X", text.empty() ? "" : " ",
                  static_cast<unsigned>(unit));
    text += part;
  }
  return text;
}

// The window pointers here are not owned. Client callbacks can call back into the model, so
// methods settle the fields before calling out, and look again afterwards where a window may have
// gone.
struct Model {
  std::vector<std::string> calls;
  std::map<std::string, std::string, std::less<>> failures;
  // Bottom to top.
  std::vector<HeadlessWindow*> windows;
  // Only counts up, so a window's tag in the recorded calls is not used again after the window is
  // destroyed.
  int nextId = 1;
  // Holds at least one screen, which the front() calls of the scale lookup need; setScreens puts
  // the default back for an empty list.
  std::vector<ScreenDescription> screens{kDefaultScreen};

  NSPoint pointer;
  // Counts presses only while `grab` is set; a press that hits no window is not counted.
  int buttonsHeld = 0;
  HeadlessWindow* hover = nullptr;
  // The window that took the first press. Pointer events go to it until the last button is up,
  // even when the pointer is outside its frame.
  HeadlessWindow* grab = nullptr;
  bool grabInside = false;
  HeadlessWindow* dragging = nullptr;
  // Where the pointer was, measured from the frame's origin, when the drag began.
  NSPoint dragOffset;

  // At most one of focusedWindow and focusedForeign is set; when neither is, nobody has the focus.
  HeadlessWindow* focusedWindow = nullptr;
  std::string focusedForeign;
  // The application that last lost the focus to one of our windows, and gets it back if it is
  // still known.
  std::string previousForeign;
  std::vector<std::string> foreignApplications;
  bool activated = false;
  std::optional<NSApplicationActivationPolicy> policy;

  std::vector<KeyEventDescription> keyEvents;
  bool failKeyDown = false;
  bool failKeyUp = false;
  bool trusted = true;
  int prompts = 0;
  std::optional<std::string> clipboard;
  std::optional<std::string> clipboardFailure;

  // A nullopt means the operation may go on. A planned failure is not used up: it repeats until
  // clearFailures().
  std::optional<Status> failureOf(std::string_view operation) const {
    auto found = failures.find(operation);
    if (found == failures.end()) return std::nullopt;
    return Status::failure(found->second);
  }

  bool foreignExists(const std::string& name) const {
    return std::find(foreignApplications.begin(), foreignApplications.end(), name) !=
           foreignApplications.end();
  }

  void focusWindow(HeadlessWindow* window) {
    if (focusedWindow == window) return;
    HeadlessWindow* old = focusedWindow;
    // Remembered only when an application had the focus, so passing it between two of our windows
    // keeps the earlier name.
    if (!focusedForeign.empty()) previousForeign = focusedForeign;
    focusedForeign.clear();
    focusedWindow = window;
    // Both clients are told after the fields are settled, so one that asks hasFocus() in the
    // callback gets the new answer.
    if (old) old->client_.backendFocusChanged(false);
    window->client_.backendFocusChanged(true);
  }

  // Another application taking the focus also ends our activation, which giveFocusBack() leaves
  // alone.
  void focusForeign(const std::string& name) {
    HeadlessWindow* old = focusedWindow;
    focusedWindow = nullptr;
    focusedForeign = name;
    activated = false;
    if (old) old->client_.backendFocusChanged(false);
  }

  // Our focused window gives the focus back to the application that had it before.
  void giveFocusBack() {
    HeadlessWindow* old = focusedWindow;
    if (!old) return;
    focusedWindow = nullptr;
    // Without a known previous application the focus is left with nobody.
    if (foreignExists(previousForeign)) focusedForeign = previousForeign;
    old->client_.backendFocusChanged(false);
  }

  void raise(HeadlessWindow* window) {
    // Erased before it is added again, so that a window is listed once; the end of the list is the
    // top.
    std::erase(windows, window);
    windows.push_back(window);
  }

  // Clears the pointers to a window that is being destroyed. Unlike giveFocusBack(), it sends that
  // window's client no event.
  void forget(HeadlessWindow* window) {
    std::erase(windows, window);
    if (focusedWindow == window) {
      focusedWindow = nullptr;
      if (foreignExists(previousForeign)) focusedForeign = previousForeign;
    }
    if (hover == window) hover = nullptr;
    if (grab == window) {
      grab = nullptr;
      // releaseButton() ignores a release without a grab, so a count left at 1 would make the next
      // press 2, and one release would not end that grab.
      buttonsHeld = 0;
    }
    if (dragging == window) dragging = nullptr;
  }

  HeadlessWindow* windowAt(NSPoint point) const {
    HeadlessWindow* best = nullptr;
    for (auto* window : windows) {
      if (!window->visible_ || window->states_.miniaturized || !window->frame_.contains(point))
        continue;
      // The list runs bottom to top, and >= lets the later of two equal levels win: among levels
      // 0, 3, 3, 0 the third window is hit.
      if (!best || window->level_ >= best->level_) best = window;
    }
    return best;
  }

  void deliver(HeadlessWindow* window, PointerEvent::Phase phase, int button = 0, double dx = 0,
               double dy = 0, unsigned modifiers = 0) {
    // Positions are measured from the frame's origin: the pointer at (110, 60) over a frame at
    // (100, 50) gives (10, 10). During a grab they can be negative or beyond the size.
    PointerEvent event{
        .phase = phase,
        .position = {pointer.x - window->frame_.origin.x, pointer.y - window->frame_.origin.y},
        .button = button,
        .scrollDeltaX = dx,
        .scrollDeltaY = dy,
        .modifiers = modifiers};
    window->client_.backendPointerEvent(event);
  }

  // Enter/Leave for the window now under the pointer, when no button is held.
  void updateHover() {
    HeadlessWindow* hit = windowAt(pointer);
    if (hit == hover) return;
    if (HeadlessWindow* old = hover) {
      // Cleared before Leave is sent, so a callback that moves the pointer does not cause a second
      // Leave.
      hover = nullptr;
      deliver(old, PointerEvent::Phase::Leave);
    }
    // The Leave callback may have destroyed `hit`, so the pointer is compared with the live
    // windows before it is used.
    if (hit && std::find(windows.begin(), windows.end(), hit) != windows.end()) {
      hover = hit;
      deliver(hit, PointerEvent::Phase::Enter);
    }
  }

  void movePointer(NSPoint point) {
    pointer = point;
    if (dragging) {
      // Keeps the pointer at the same spot of the window: taken at (130, 120) on a frame at (100,
      // 100), the offset is (30, 20), and moving to (200, 150) puts the origin at (170, 130). The
      // client gets a frame change and no Move.
      dragging->moveTo({{point.x - dragOffset.x, point.y - dragOffset.y}, dragging->frame_.size});
      dragging->client_.backendFrameChanged(dragging->frame_);
      return;
    }
    if (HeadlessWindow* target = grab) {
      bool inside = target->frame_.contains(point);
      // Only crossing the grabbing window's edge sends Enter or Leave; other windows under the
      // pointer hear nothing until the grab ends.
      if (inside != grabInside) {
        grabInside = inside;
        hover = inside ? target : nullptr;
        deliver(target, inside ? PointerEvent::Phase::Enter : PointerEvent::Phase::Leave);
      }
      // `grab` is read again because the Enter or Leave callback may have destroyed the window,
      // and forget() then clears it.
      if (grab) deliver(grab, PointerEvent::Phase::Move);
      return;
    }
    updateHover();
    if (hover) deliver(hover, PointerEvent::Phase::Move);
  }

  void pressButton(int button) {
    // A further button during a grab goes to the same window and offers no focus again.
    HeadlessWindow* target = grab ? grab : windowAt(pointer);
    if (!target) return;
    if (!grab) {
      // A click offers the focus; a window that may not take it leaves the focus alone.
      if (target->client_.backendAcceptsFocus()) focusWindow(target);
      // The focus callbacks may have destroyed the window, which is then no longer listed and must
      // not be touched.
      if (std::find(windows.begin(), windows.end(), target) == windows.end()) return;
      grab = target;
      grabInside = true;
      // A window can come up under a resting pointer; this sends its Enter before the Down.
      if (hover != target) updateHover();
    }
    ++buttonsHeld;
    deliver(target, PointerEvent::Phase::Down, button);
  }

  void releaseButton(int button) {
    if (!grab || buttonsHeld == 0) return;
    HeadlessWindow* target = grab;
    // Only the last button ends the grab: with two held, the first release leaves the count at 1.
    // Grab and drag are cleared before Up is delivered, so its callback already finds them ended.
    if (--buttonsHeld == 0) {
      grab = nullptr;
      dragging = nullptr;
    }
    deliver(target, PointerEvent::Phase::Up, button);
    // The pointer may have left the window during the grab, so the window now under it gets its
    // Enter here.
    if (!grab) updateHover();
  }
};

// ---- HeadlessWindow

HeadlessWindow::HeadlessWindow(std::weak_ptr<Model> model, WindowClient& client, int id,
                               const WindowDescription& description)
    : model_(std::move(model)),
      client_(client),
      id_(id),
      frame_(description.frame),
      title_(description.title),
      styleMask_(description.styleMask),
      minSize_(description.minSize),
      maxSize_(description.maxSize) {
  // Picks the scale by the rule of updateScale(), but without telling the client, since this is
  // the starting value and not a change.
  if (auto model = model_.lock()) {
    scale_ = model->screens.front().scale;
    double bestArea = 0;
    for (const auto& screen : model->screens) {
      double area = intersectionArea(screen.frame, frame_);
      if (area > bestArea) {
        bestArea = area;
        scale_ = screen.scale;
      }
    }
  }
}

// A window may outlive the backend; with the model gone there is nothing to record or to leave.
HeadlessWindow::~HeadlessWindow() {
  if (auto model = model_.lock()) {
    model->calls.push_back(windowTag(id_) + " destroy()");
    model->forget(this);
  }
}

// The call is recorded even when it then fails. A nullopt also tells the caller that the model is
// alive, which is why the requests below use model_.lock() without a check of their own.
std::optional<Status> HeadlessWindow::begin(std::string_view operation,
                                            const std::string& arguments) {
  auto model = model_.lock();
  if (!model) return Status::failure("the window system is gone");
  model->calls.push_back(windowTag(id_) + " " + std::string(operation) + "(" + arguments + ")");
  return model->failureOf(operation);
}

void HeadlessWindow::updateScale() {
  auto model = model_.lock();
  if (!model) return;
  const ScreenDescription* best = &model->screens.front();
  double bestArea = 0;
  for (const auto& screen : model->screens) {
    double area = intersectionArea(screen.frame, frame_);
    // The largest shared area wins and the earlier screen wins a tie. A window that overlaps no
    // screen takes the first screen's scale.
    if (area > bestArea) {
      bestArea = area;
      best = &screen;
    }
  }
  if (best->scale != scale_) {
    scale_ = best->scale;
    client_.backendScaleChanged(scale_);
  }
}

// Tells the client only of a changed scale. Callers that move the window on someone else's behalf
// send backendFrameChanged themselves.
void HeadlessWindow::moveTo(NSRect frame) {
  frame_ = frame;
  updateScale();
}

bool HeadlessWindow::hasFocus() const {
  auto model = model_.lock();
  return model && model->focusedWindow == this;
}

Status HeadlessWindow::setFrame(NSRect frame) {
  if (auto failure = begin("setFrame", describe(frame))) return *failure;
  // The client asked for this frame, so it is not reported back to it as a change.
  moveTo(frame);
  return Status::success();
}

Status HeadlessWindow::setTitle(const std::string& title) {
  if (auto failure = begin("setTitle", "\"" + title + "\"")) return *failure;
  title_ = title;
  return Status::success();
}

Status HeadlessWindow::setStyleMask(NSWindowStyleMask mask) {
  // The mask is recorded in hexadecimal, so 15 reads "setStyleMask(0xf)".
  if (auto failure = begin("setStyleMask", hex(mask))) return *failure;
  styleMask_ = mask;
  return Status::success();
}

Status HeadlessWindow::setTitleBarAppearance(const TitleBarAppearance& appearance) {
  // Recorded as, for example, "transparent=true title=hidden buttons=visible".
  std::string arguments =
      "transparent=" + boolean(appearance.transparent) +
      " title=" + (appearance.titleVisibility == NSWindowTitleHidden ? "hidden" : "visible") +
      " buttons=" + (appearance.standardButtonsHidden ? "hidden" : "visible");
  if (auto failure = begin("setTitleBarAppearance", arguments)) return *failure;
  titleBar_ = appearance;
  return Status::success();
}

Status HeadlessWindow::setLevel(NSWindowLevel level) {
  if (auto failure = begin("setLevel", std::to_string(level))) return *failure;
  // Counts from the next pointer hit, as windowAt() compares levels; the order of the window list
  // stays the same.
  level_ = level;
  return Status::success();
}

Status HeadlessWindow::setCollectionBehavior(NSWindowCollectionBehavior behavior) {
  if (auto failure = begin("setCollectionBehavior", std::to_string(behavior))) return *failure;
  collectionBehavior_ = behavior;
  return Status::success();
}

Status HeadlessWindow::setFloatingPanel(bool floating) {
  if (auto failure = begin("setFloatingPanel", boolean(floating))) return *failure;
  floatingPanel_ = floating;
  return Status::success();
}

Status HeadlessWindow::setHidesOnDeactivate(bool hides) {
  if (auto failure = begin("setHidesOnDeactivate", boolean(hides))) return *failure;
  // Kept as a value only: deactivate() leaves the window visible whatever this says.
  hidesOnDeactivate_ = hides;
  return Status::success();
}

Status HeadlessWindow::setSizeLimits(NSSize min, NSSize max) {
  if (auto failure = begin("setSizeLimits", describe(min) + " " + describe(max))) return *failure;
  // The limits are stored and not applied: setFrame() and moveResizeByUser() accept a frame
  // outside them.
  minSize_ = min;
  maxSize_ = max;
  return Status::success();
}

Status HeadlessWindow::setBackgroundColor(std::uint32_t argb, bool opaque) {
  if (auto failure = begin("setBackgroundColor", hex(argb) + " opaque=" + boolean(opaque)))
    return *failure;
  backgroundColor_ = argb;
  opaque_ = opaque;
  return Status::success();
}

Status HeadlessWindow::setSkipTaskbar(bool skip) {
  if (auto failure = begin("setSkipTaskbar", boolean(skip))) return *failure;
  skipTaskbar_ = skip;
  return Status::success();
}

Status HeadlessWindow::orderFront(bool takeFocus) {
  if (auto failure = begin("orderFront", takeFocus ? "focus" : "")) return *failure;
  auto model = model_.lock();
  visible_ = true;
  // Shown and raised before the focus moves, so the focus callbacks find the window already in
  // place. Without `takeFocus` the focus stays where it was.
  model->raise(this);
  if (takeFocus) model->focusWindow(this);
  return Status::success();
}

Status HeadlessWindow::orderOut() {
  if (auto failure = begin("orderOut", "")) return *failure;
  auto model = model_.lock();
  // The window stays in the model's list, where windowAt() passes over it, and orderFront() brings
  // it back.
  visible_ = false;
  if (model->hover == this) model->hover = nullptr;
  if (model->focusedWindow == this) model->giveFocusBack();
  return Status::success();
}

Status HeadlessWindow::resignFocus() {
  if (auto failure = begin("resignFocus", "")) return *failure;
  auto model = model_.lock();
  // The window stays visible and keeps its place in the stack; one without the focus changes
  // nothing.
  if (model->focusedWindow == this) model->giveFocusBack();
  return Status::success();
}

Status HeadlessWindow::setZoomed(bool zoomed) {
  if (auto failure = begin("setZoomed", boolean(zoomed))) return *failure;
  // A repeated request must stop here, or the zoomed frame would overwrite the one kept for
  // restoring.
  if (zoomed == states_.zoomed) return Status::success();
  states_.zoomed = zoomed;
  if (zoomed) {
    zoomRestoreFrame_ = frame_;
    moveTo(NSScreen::screenHolding(frame_).visibleFrame());
  } else {
    moveTo(zoomRestoreFrame_);
  }
  // The new frame was chosen here and not by the client, so it has to be told.
  client_.backendFrameChanged(frame_);
  return Status::success();
}

Status HeadlessWindow::setMiniaturized(bool miniaturized) {
  if (auto failure = begin("setMiniaturized", boolean(miniaturized))) return *failure;
  // `visible_` is left alone; windowAt() skips the window by this flag. Coming back from
  // miniaturized does not take the focus again.
  states_.miniaturized = miniaturized;
  auto model = model_.lock();
  if (miniaturized && model->focusedWindow == this) model->giveFocusBack();
  return Status::success();
}

Status HeadlessWindow::setFullScreen(bool fullScreen) {
  if (auto failure = begin("setFullScreen", boolean(fullScreen))) return *failure;
  if (fullScreen == states_.fullScreen) return Status::success();
  states_.fullScreen = fullScreen;
  if (fullScreen) {
    // Kept apart from the zoom's restore frame, so a zoomed window that enters and leaves full
    // screen returns to its zoomed frame.
    fullScreenRestoreFrame_ = frame_;
    // Covers the whole screen, while zooming keeps to its visible frame: 1080 points high against
    // 1048 on the default screen.
    moveTo(NSScreen::screenHolding(frame_).frame());
  } else {
    moveTo(fullScreenRestoreFrame_);
  }
  client_.backendFrameChanged(frame_);
  return Status::success();
}

Status HeadlessWindow::beginDrag() {
  if (auto failure = begin("beginDrag", "")) return *failure;
  // Counts requests, including those made with no button held, which start no move.
  ++dragsBegun_;
  auto model = model_.lock();
  // Like a window manager's move, the drag needs the button that pressed on the window.
  if (model->grab == this && model->buttonsHeld > 0) {
    model->dragging = this;
    model->dragOffset = {model->pointer.x - frame_.origin.x, model->pointer.y - frame_.origin.y};
  }
  return Status::success();
}

void HeadlessWindow::present(const PixelBuffer& pixels, std::span<const PixelRect> damage) {
  if (pixels.width < 0 || pixels.height < 0 || pixels.stride < 4 * pixels.width) return;
  // The last row needs only its own pixels and not a full stride: 10 by 3 pixels with a stride of
  // 64 need 64 * 2 + 4 * 10 = 168 bytes. A buffer with less is dropped, and the last frame stays.
  std::size_t needed = pixels.height == 0
                           ? 0
                           : static_cast<std::size_t>(pixels.stride) * (pixels.height - 1) +
                                 4 * static_cast<std::size_t>(pixels.width);
  if (pixels.data.size() < needed) return;
  // The last frame's storage is reused: a frame is a few hundred kilobytes, and the
  // benchmarks present thousands of them.
  PresentedFrame frame{
      .width = pixels.width,
      .height = pixels.height,
      .scale = pixels.scale,
      .pixels = lastFrame_ ? std::move(lastFrame_->pixels) : std::vector<std::uint32_t>{},
      .damage = {damage.begin(), damage.end()}};
  const auto width = static_cast<std::size_t>(pixels.width);
  // Rows are packed without the source's padding, so pixel (x, y) is at y * width + x, which
  // savePng() relies on.
  frame.pixels.resize(width * static_cast<std::size_t>(pixels.height));
  for (int y = 0; y < pixels.height; ++y)
    std::memcpy(frame.pixels.data() + static_cast<std::size_t>(y) * width,
                pixels.data.data() + static_cast<std::size_t>(y) * pixels.stride, 4 * width);
  lastFrame_ = std::move(frame);
  ++presentCount_;
}

void HeadlessWindow::setCursor(CursorShape shape) {
  // Setting the same shape again is not recorded, so the calls show only real changes.
  if (shape == cursor_) return;
  (void)begin("setCursor", shape == CursorShape::PointingHand ? "pointingHand" : "arrow");
  // There is no Status to return, so the shape is kept even when a failure is planned.
  cursor_ = shape;
}

Status PresentedFrame::savePng(const std::string& path) const {
  if (width <= 0 || height <= 0) return Status::failure("the frame is empty");
  // Cairo sets the stride and may pad a row beyond 4 * width bytes, so the rows are copied one at
  // a time.
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  std::vector<unsigned char> data(static_cast<std::size_t>(stride) * height);
  for (int y = 0; y < height; ++y)
    std::copy_n(
        reinterpret_cast<const unsigned char*>(&pixels[static_cast<std::size_t>(y) * width]),
        4 * static_cast<std::size_t>(width), &data[static_cast<std::size_t>(y) * stride]);
  // The surface uses `data` in place without copying it, so the vector must live until the surface
  // is destroyed.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(data.data(), CAIRO_FORMAT_ARGB32, width, height, stride);
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    return Status::failure(path + ": " + cairo_status_to_string(status));
  return Status::success();
}

// ---- HeadlessBackend

HeadlessBackend::HeadlessBackend() : model_(std::make_shared<Model>()) {}

HeadlessBackend::~HeadlessBackend() = default;

HeadlessBackend& HeadlessBackend::install() {
  NSApp().resetForTesting();
  auto backend = std::make_unique<HeadlessBackend>();
  // Taken before the pointer is moved away; the move hands over ownership and leaves the object
  // where it is.
  HeadlessBackend& installed = *backend;
  installBackend(std::move(backend));
  return installed;
}

HeadlessBackend& HeadlessBackend::current() {
  auto* headless = hasBackend() ? dynamic_cast<HeadlessBackend*>(&backend()) : nullptr;
  assert(headless &&
         "the installed backend is not the headless one: call HeadlessBackend::install()");
  return *headless;
}

const std::vector<std::string>& HeadlessBackend::calls() const {
  return model_->calls;
}

std::vector<std::string> HeadlessBackend::callsOf(const NSWindow& window) const {
  // The space after the tag keeps "#1" from matching the calls of "#12". It is cut off with the
  // tag, leaving text such as "setLevel(3)".
  std::string prefix = windowTag(windowOf(window).id()) + " ";
  std::vector<std::string> result;
  for (const auto& call : model_->calls)
    if (call.starts_with(prefix)) result.push_back(call.substr(prefix.size()));
  return result;
}

bool HeadlessBackend::wasCalled(std::string_view call) const {
  // Compares the whole recorded text, window tag included, as in "#1 orderFront(focus)".
  return std::find(model_->calls.begin(), model_->calls.end(), call) != model_->calls.end();
}

void HeadlessBackend::clearCalls() {
  model_->calls.clear();
}

HeadlessWindow& HeadlessBackend::windowOf(const NSWindow& window) const {
  auto* headless = dynamic_cast<HeadlessWindow*>(window.backendWindow());
  assert(headless &&
         "the window has no headless window: it is closed or was made on another backend");
  return *headless;
}

void HeadlessBackend::standUpApplication(std::string name) {
  // Naming a known application again adds no second entry and only gives it the focus.
  if (!model_->foreignExists(name)) model_->foreignApplications.push_back(name);
  model_->focusForeign(name);
}

void HeadlessBackend::focusApplication(std::string_view name) {
  std::string application(name);
  assert(model_->foreignExists(application) && "no such application: stand it up first");
  model_->focusForeign(application);
}

std::string HeadlessBackend::focusOwner() const {
  // Our window answers with its tag, such as "#2"; otherwise it is the application's name, or
  // empty when nobody has the focus.
  if (model_->focusedWindow) return windowTag(model_->focusedWindow->id());
  return model_->focusedForeign;
}

bool HeadlessBackend::isActivated() const {
  return model_->activated;
}

std::optional<NSApplicationActivationPolicy> HeadlessBackend::activationPolicy() const {
  return model_->policy;
}

void HeadlessBackend::movePointerTo(NSPoint screenPoint) {
  model_->movePointer(screenPoint);
}

void HeadlessBackend::movePointer(const NSWindow& window, NSPoint point) {
  NSRect frame = windowOf(window).frame();
  // `point` is measured from the window's frame: (10, 10) in a frame at (100, 50) is (110, 60) on
  // the screen.
  model_->movePointer({frame.origin.x + point.x, frame.origin.y + point.y});
}

void HeadlessBackend::pressButton(int button) {
  model_->pressButton(button);
}

void HeadlessBackend::releaseButton(int button) {
  model_->releaseButton(button);
}

void HeadlessBackend::press(const NSWindow& window, NSPoint point, int button) {
  // Moving first lets Enter and Move come before Down. The press goes to whatever window is
  // topmost at that point, or holds the grab, which need not be `window`.
  movePointer(window, point);
  pressButton(button);
}

void HeadlessBackend::release(const NSWindow& window, NSPoint point, int button) {
  movePointer(window, point);
  releaseButton(button);
}

void HeadlessBackend::click(const NSWindow& window, NSPoint point, int button) {
  press(window, point, button);
  releaseButton(button);
}

void HeadlessBackend::scroll(const NSWindow& window, NSPoint point, double deltaX, double deltaY,
                             unsigned modifiers) {
  movePointer(window, point);
  // Follows the grab like other pointer events, but a scroll neither starts a grab nor moves the
  // focus.
  HeadlessWindow* target = model_->grab ? model_->grab : model_->windowAt(model_->pointer);
  if (target) model_->deliver(target, PointerEvent::Phase::Scroll, 0, deltaX, deltaY, modifiers);
}

void HeadlessBackend::moveResizeByUser(const NSWindow& window, NSRect frame) {
  HeadlessWindow& headless = windowOf(window);
  // Not recorded, as it is the user's doing and no request. A changed scale reaches the client
  // before the new frame does.
  headless.moveTo(frame);
  headless.client_.backendFrameChanged(frame);
}

void HeadlessBackend::closeByUser(const NSWindow& window) {
  // Only asks: whether the window closes is up to its client.
  windowOf(window).client_.backendCloseRequested();
}

void HeadlessBackend::setScreens(std::vector<ScreenDescription> screens) {
  model_->screens =
      screens.empty() ? std::vector<ScreenDescription>{kDefaultScreen} : std::move(screens);
  // Walks a copy, because a client told of a new scale may raise a window and so reorder the
  // model's list.
  auto windows = model_->windows;
  for (auto* window : windows) window->updateScale();
}

const std::vector<KeyEventDescription>& HeadlessBackend::postedKeyEvents() const {
  return model_->keyEvents;
}

void HeadlessBackend::clearPostedKeyEvents() {
  model_->keyEvents.clear();
}

void HeadlessBackend::failKeyEventCreation(KeyDirection direction, bool fail) {
  (direction == KeyDirection::Down ? model_->failKeyDown : model_->failKeyUp) = fail;
}

void HeadlessBackend::setTrusted(bool trusted) {
  model_->trusted = trusted;
}

int HeadlessBackend::trustPromptsShown() const {
  return model_->prompts;
}

std::optional<std::string> HeadlessBackend::clipboardText() const {
  // Stays nullopt until the run loop has carried out a first successful write.
  return model_->clipboard;
}

void HeadlessBackend::failClipboardWrites(std::optional<std::string> reason) {
  // A nullopt lets writes succeed again. Writes already asked for keep the outcome they were given
  // then.
  model_->clipboardFailure = std::move(reason);
}

void HeadlessBackend::failOperation(std::string operation, std::string reason) {
  // The name is the bare operation, such as "orderFront" or "activate", and for a window request
  // it applies to all windows. Planning it again replaces the reason.
  model_->failures.insert_or_assign(std::move(operation), std::move(reason));
}

void HeadlessBackend::clearFailures() {
  model_->failures.clear();
}

std::unique_ptr<BackendWindow> HeadlessBackend::createWindow(WindowClient& client,
                                                             const WindowDescription& description) {
  int id = model_->nextId++;
  model_->calls.push_back(windowTag(id) + " create(" + describe(description.frame) + " style=" +
                          hex(description.styleMask) + " title=\"" + description.title + "\")");
  auto window = std::make_unique<HeadlessWindow>(model_, client, id, description);
  // Goes in at the bottom of the stack; orderFront() raises it and makes it visible. The caller
  // owns the window and the model only points to it.
  model_->windows.insert(model_->windows.begin(), window.get());
  return window;
}

Status HeadlessBackend::setActivationPolicy(NSApplicationActivationPolicy policy) {
  model_->calls.push_back("setActivationPolicy(" + std::to_string(static_cast<int>(policy)) + ")");
  if (auto failure = model_->failureOf("setActivationPolicy")) return *failure;
  model_->policy = policy;
  return Status::success();
}

Status HeadlessBackend::activate(BackendWindow* keyCandidate) {
  // A null candidate stays null through the cast: the call is recorded as "activate()", and the
  // application becomes active without the focus moving.
  auto* candidate = dynamic_cast<HeadlessWindow*>(keyCandidate);
  model_->calls.push_back("activate(" + (candidate ? windowTag(candidate->id()) : "") + ")");
  if (auto failure = model_->failureOf("activate")) return *failure;
  model_->activated = true;
  if (candidate) model_->focusWindow(candidate);
  return Status::success();
}

Status HeadlessBackend::deactivate() {
  model_->calls.push_back("deactivate()");
  if (auto failure = model_->failureOf("deactivate")) return *failure;
  model_->activated = false;
  // Does nothing when none of our windows has the focus.
  model_->giveFocusBack();
  return Status::success();
}

std::vector<ScreenDescription> HeadlessBackend::screens() {
  return model_->screens;
}

NSPoint HeadlessBackend::pointerLocation() {
  return model_->pointer;
}

bool HeadlessBackend::canCreateKeyEvent(KeyDirection direction) {
  bool down = direction == KeyDirection::Down;
  bool fails = down ? model_->failKeyDown : model_->failKeyUp;
  // Recorded whatever the answer, as "createKeyEvent(down)" or "createKeyEvent(down) -> failed".
  model_->calls.push_back(std::string("createKeyEvent(") + (down ? "down" : "up") + ")" +
                          (fails ? " -> failed" : ""));
  return !fails;
}

void HeadlessBackend::postKeyEvent(const KeyEventDescription& event) {
  // Typing "a" with key 0 and tap 0 is recorded as "postKeyEvent(down key=0 tap=0
  // units=[U+0061])".
  model_->calls.push_back(std::string("postKeyEvent(") + (event.keyDown ? "down" : "up") +
                          " key=" + std::to_string(event.virtualKey) +
                          " tap=" + std::to_string(event.tapLocation) + " units=[" +
                          describeUnits(event.units) + "])");
  model_->keyEvents.push_back(event);
}

bool HeadlessBackend::isProcessTrusted() {
  return model_->trusted;
}

void HeadlessBackend::showTrustPrompt() {
  model_->calls.push_back("showTrustPrompt()");
  // Only counts the prompt; trust changes through setTrusted() alone.
  ++model_->prompts;
}

void HeadlessBackend::writeClipboard(std::string utf8,
                                     std::function<void(std::optional<std::string> failure)> done) {
  model_->calls.push_back("writeClipboard(\"" + utf8 + "\")");
  // Held weakly, so a write still waiting in the run loop does not keep the model alive after the
  // backend has gone.
  std::weak_ptr<Model> weak = model_;
  // Copied now, so a later failClipboardWrites() does not alter this write.
  std::optional<std::string> failure = model_->clipboardFailure;
  runLoop().post([weak, failure, text = std::move(utf8), done = std::move(done)]() mutable {
    if (auto model = weak.lock(); model && !failure) model->clipboard = std::move(text);
    // Runs even when the model has gone, with the outcome fixed at the call.
    if (done) done(failure);
  });
}

}  // namespace platform::headless
