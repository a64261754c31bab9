// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory window system that tests run the platform on.
//
// It does what a desktop would (windows with a stacking order, a keyboard focus shared
// with other applications, a pointer with enter/leave and an implicit grab, displays,
// a clipboard, an accessibility trust) and records what was asked of it, so that a test
// can drive the program like a user and read what it did.
//
// Calls are recorded in order as readable strings. Window calls start with "#<id> ":
//   #1 create(0,0 460x560 style=0xf title="Kelvanu")   #1 destroy()
//   #1 setFrame(715,464 490x185)    #1 setTitle("Kelvanu")   #1 setStyleMask(0x8f)
//   #1 setTitleBarAppearance(transparent=true title=hidden buttons=visible)
//   #1 setLevel(3)   #1 setCollectionBehavior(257)   #1 setFloatingPanel(true)
//   #1 setHidesOnDeactivate(false)   #1 setSizeLimits(490x185 490x185)  (no limit: inf)
//   #1 setBackgroundColor(0x0 opaque=false)   #1 setSkipTaskbar(false)
//   #1 orderFront(focus)  #1 orderFront()  #1 orderOut()  #1 resignFocus()
//   #1 setZoomed(true)  #1 setMiniaturized(false)  #1 setFullScreen(true)  #1 beginDrag()
//   #1 setCursor(pointingHand)   (only when the shape changes)
// and application calls:
//   setActivationPolicy(0)   activate(#1)  activate()   deactivate()
//   createKeyEvent(down)  createKeyEvent(up) -> failed
//   postKeyEvent(down key=0 tap=1 units=[U+014B])   showTrustPrompt()
//   writeClipboard("ŋ")
// Presented frames, the pointer and screen queries are kept as state, not recorded.
//
// A drag started with `performWindowDrag` while the primary button is held moves the
// window with the pointer's later moves (no Move events reach the content meanwhile); the
// release ends it and is delivered as usual.
//
// `install()` makes a fresh headless backend the process's backend and resets the
// application first, so each test starts from a clean desktop: one 1920 × 1080 screen at
// scale 1 whose top 32 points are a bar (visible frame 0,32 1920×1048), the pointer at 0,0,
// the process trusted, no other application, an empty clipboard.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"

namespace platform {
class NSWindow;
}

namespace platform::headless {

struct Model;

// The last pixels a window presented.
struct PresentedFrame {
  int width = 0;
  int height = 0;
  double scale = 1.0;
  // Premultiplied ARGB32, row after row, `width` pixels per row.
  std::vector<std::uint32_t> pixels{};
  std::vector<PixelRect> damage{};

  std::uint32_t pixel(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  // The pixel under logical point `p` of the content.
  std::uint32_t pixelAtPoint(NSPoint p) const {
    return pixel(static_cast<int>(p.x * scale), static_cast<int>(p.y * scale));
  }
  Status savePng(const std::string& path) const;
};

class HeadlessWindow final : public BackendWindow {
 public:
  HeadlessWindow(std::weak_ptr<Model> model, WindowClient& client, int id,
                 const WindowDescription& description);
  ~HeadlessWindow() override;

  int id() const { return id_; }
  NSRect frame() const { return frame_; }
  const std::string& title() const { return title_; }
  NSWindowStyleMask styleMask() const { return styleMask_; }
  const TitleBarAppearance& titleBar() const { return titleBar_; }
  NSWindowLevel level() const { return level_; }
  NSWindowCollectionBehavior collectionBehavior() const { return collectionBehavior_; }
  bool isFloatingPanel() const { return floatingPanel_; }
  bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
  NSSize minSize() const { return minSize_; }
  NSSize maxSize() const { return maxSize_; }
  std::uint32_t backgroundColor() const { return backgroundColor_; }
  bool isOpaque() const { return opaque_; }
  bool skipsTaskbar() const { return skipTaskbar_; }
  bool isVisible() const { return visible_; }
  WindowStates states() const { return states_; }
  bool hasFocus() const;
  CursorShape cursor() const { return cursor_; }
  int dragsBegun() const { return dragsBegun_; }
  int presentCount() const { return presentCount_; }
  // Null until the window presents for the first time.
  const PresentedFrame* lastFrame() const { return lastFrame_ ? &*lastFrame_ : nullptr; }

  // BackendWindow
  Status setFrame(NSRect frame) override;
  Status setTitle(const std::string& title) override;
  Status setStyleMask(NSWindowStyleMask mask) override;
  Status setTitleBarAppearance(const TitleBarAppearance& appearance) override;
  Status setLevel(NSWindowLevel level) override;
  Status setCollectionBehavior(NSWindowCollectionBehavior behavior) override;
  Status setFloatingPanel(bool floating) override;
  Status setHidesOnDeactivate(bool hides) override;
  Status setSizeLimits(NSSize min, NSSize max) override;
  Status setBackgroundColor(std::uint32_t argb, bool opaque) override;
  Status setSkipTaskbar(bool skip) override;
  Status orderFront(bool takeFocus) override;
  Status orderOut() override;
  Status resignFocus() override;
  Status setZoomed(bool zoomed) override;
  Status setMiniaturized(bool miniaturized) override;
  Status setFullScreen(bool fullScreen) override;
  Status beginDrag() override;
  double scale() const override { return scale_; }
  void present(const PixelBuffer& pixels, std::span<const PixelRect> damage) override;
  void setCursor(CursorShape shape) override;

 private:
  friend struct Model;
  friend class HeadlessBackend;
  // Records the call and returns the failure the test set up for it, if any.
  std::optional<Status> begin(std::string_view operation, const std::string& arguments);
  void updateScale();
  void moveTo(NSRect frame);

  std::weak_ptr<Model> model_;
  WindowClient& client_;
  int id_;
  NSRect frame_;
  NSRect zoomRestoreFrame_;
  NSRect fullScreenRestoreFrame_;
  std::string title_;
  NSWindowStyleMask styleMask_;
  TitleBarAppearance titleBar_;
  NSWindowLevel level_ = kNSNormalWindowLevel;
  NSWindowCollectionBehavior collectionBehavior_ = 0;
  bool floatingPanel_ = false;
  bool hidesOnDeactivate_ = false;
  NSSize minSize_;
  NSSize maxSize_;
  std::uint32_t backgroundColor_ = 0;
  bool opaque_ = true;
  bool skipTaskbar_ = false;
  bool visible_ = false;
  WindowStates states_;
  double scale_ = 1.0;
  CursorShape cursor_ = CursorShape::Arrow;
  int dragsBegun_ = 0;
  int presentCount_ = 0;
  std::optional<PresentedFrame> lastFrame_;
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // Resets the application (NSApp().resetForTesting()), installs a new headless backend as
  // the process's backend and returns it.
  static HeadlessBackend& install();
  // The installed backend; asserts that it is a headless one.
  static HeadlessBackend& current();

  // What was asked, in order.
  const std::vector<std::string>& calls() const;
  // The calls made on `window`'s window-system window, without the "#<id> " prefix.
  std::vector<std::string> callsOf(const NSWindow& window) const;
  bool wasCalled(std::string_view call) const;
  void clearCalls();

  // The window-system side of a platform window; asserts that it has one.
  HeadlessWindow& windowOf(const NSWindow& window) const;

  // The keyboard focus. Another application is named by the test; ours are "#<id>".
  // Stands up another application with one window that takes the keyboard focus.
  void standUpApplication(std::string name);
  // The user clicks into another application's window: it takes the focus.
  void focusApplication(std::string_view name);
  // "" when nobody has the focus.
  std::string focusOwner() const;
  bool isActivated() const;
  std::optional<NSApplicationActivationPolicy> activationPolicy() const;

  // The pointer, in logical points. Window positions are relative to the window's content.
  // Every move reports Enter/Leave to the windows it crosses and Move to the one under it
  // (or, while a button is held, to the one that received the press).
  void movePointerTo(NSPoint screenPoint);
  void movePointer(const NSWindow& window, NSPoint point);
  void pressButton(int button = 1);
  void releaseButton(int button = 1);
  void press(const NSWindow& window, NSPoint point, int button = 1);
  void release(const NSWindow& window, NSPoint point, int button = 1);
  void click(const NSWindow& window, NSPoint point, int button = 1);
  // `modifiers`: the kPointerModifier bits of the keys held.
  void scroll(const NSWindow& window, NSPoint point, double deltaX, double deltaY,
              unsigned modifiers = 0);

  // The user acting through the window system.
  void moveResizeByUser(const NSWindow& window, NSRect frame);
  void closeByUser(const NSWindow& window);

  // Displays, the primary one first (at least one).
  void setScreens(std::vector<ScreenDescription> screens);

  // Keyboard events.
  const std::vector<KeyEventDescription>& postedKeyEvents() const;
  // Forgets the key events posted so far (for runs of many clicks).
  void clearPostedKeyEvents();
  // Makes creating key-down or key-up events fail (until called again with false).
  void failKeyEventCreation(KeyDirection direction, bool fail = true);

  // Accessibility trust.
  void setTrusted(bool trusted);
  int trustPromptsShown() const;

  // Clipboard.
  std::optional<std::string> clipboardText() const;
  // Makes clipboard writes fail with `reason` (nullopt: succeed again).
  void failClipboardWrites(std::optional<std::string> reason);

  // Makes every later call of `operation` (a name as recorded, e.g. "setFrame", "activate")
  // fail with `reason`, until clearFailures().
  void failOperation(std::string operation, std::string reason = "refused by the window system");
  void clearFailures();

  // Backend
  std::unique_ptr<BackendWindow> createWindow(WindowClient& client,
                                              const WindowDescription& description) override;
  Status setActivationPolicy(NSApplicationActivationPolicy policy) override;
  Status activate(BackendWindow* keyCandidate) override;
  Status deactivate() override;
  std::vector<ScreenDescription> screens() override;
  NSPoint pointerLocation() override;
  bool canCreateKeyEvent(KeyDirection direction) override;
  void postKeyEvent(const KeyEventDescription& event) override;
  bool isProcessTrusted() override;
  void showTrustPrompt() override;
  void writeClipboard(std::string utf8,
                      std::function<void(std::optional<std::string> failure)> done) override;

 private:
  std::shared_ptr<Model> model_;
};

// "U+014B U+0041": the code units of a key event's text, for messages.
std::string describeUnits(const std::u16string& units);

}  // namespace platform::headless
