// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/keyboard_events.h"
#include "platform/pasteboard.h"
#include "platform/window.h"
#include "tests/platform/platform_test_support.h"

namespace platform::testing {
namespace {

using ::testing::ElementsAre;

// Input tests drive the headless desk and check what reaches the content; output tests call the
// platform's functions and read back what the desk kept. Pointer and resize callbacks become short
// strings, so comparing a whole list also catches an extra, missing or misplaced event. Window
// tests share one content object, which showWindow attaches, while key events, the trust prompt
// and the clipboard run as tables of cases.
class RecordingContent : public NSViewController {
 public:
  void pointerEvent(const PointerEvent& event) override {
    // Indexed by the phase's number, so the order must match the enum's, and a phase added there
    // needs an entry here.
    static const char* kPhases[] = {"enter", "leave", "move", "down", "up", "scroll"};
    events.push_back(std::string(kPhases[static_cast<int>(event.phase)]) + " " +
                     std::to_string(int(event.position.x)) + "," +
                     std::to_string(int(event.position.y)));
  }
  // The scale is cut to a whole number: 1.25 would be recorded as "@1".
  void viewDidResize(Size logical, double scale) override {
    sizes.push_back(std::to_string(int(logical.width)) + "x" + std::to_string(int(logical.height)) +
                    "@" + std::to_string(int(scale)));
  }
  std::vector<std::string> events;
  std::vector<std::string> sizes;
};

class InputOutputTest : public PlatformTest {
 protected:
  // Attaches whatever the fixture's content is at the time of the call, so a test that wants
  // another kind must replace it first. The content goes in before the window is shown.
  std::shared_ptr<NSWindow> showWindow(NSRect frame) {
    auto window = std::make_shared<NSWindow>();
    window->initWithContentRect(frame, NSWindowStyleMaskTitled, NSBackingStoreBuffered, false);
    window->setContentViewController(content);
    (void)window->orderFront(nullptr);
    return window;
  }
  std::shared_ptr<RecordingContent> content = std::make_shared<RecordingContent>();
};

TEST_F(InputOutputTest, PointerEnterMoveLeaveAndAnImplicitGrabWhileTheButtonIsHeld) {
  auto window = showWindow(NSMakeRect(100, 100, 200, 100));
  desk.movePointer(*window, {10, 10});
  desk.press(*window, {20, 10});
  // The window starts at 100,100, so this is 400,400 in its coordinates. The leave is reported at
  // once, yet the move and the later release still arrive.
  desk.movePointerTo({500, 500});  // outside, button held: still ours
  desk.releaseButton();
  desk.movePointer(*window, {5, 5});
  // A scroll first places the pointer, which gives the second "move 5,5" although the position is
  // unchanged.
  desk.scroll(*window, {5, 5}, 0, 30);
  // With no button held, only the leave is reported, at 0 - 100 = -100 on both axes.
  desk.movePointerTo({0, 0});

  EXPECT_THAT(content->events,
              ElementsAre("enter 10,10", "move 10,10", "move 20,10", "down 20,10", "leave 400,400",
                          "move 400,400", "up 400,400", "enter 5,5", "move 5,5", "move 5,5",
                          "scroll 5,5", "leave -100,-100"));
}

TEST_F(InputOutputTest, ContentLearnsItsSizeAndScaleAndThePresentedPixelsAreKept) {
  // Set before the window is shown, so the first reported size already has scale 2.
  desk.setScreens({{NSMakeRect(0, 0, 1000, 800), NSMakeRect(0, 0, 1000, 800), 2}});
  auto window = showWindow(NSMakeRect(0, 0, 3, 2));
  std::vector<std::uint32_t> pixels(6 * 4, 0xFF00FF00);
  // Row 1, column 5 of the 6 by 4 pixels. At scale 2 the point 2.5,0.5 falls on pixel 5,1, which
  // is this one.
  pixels[1 * 6 + 5] = 0xFFFF0000;
  (void)window->setContentSize({4, 2});
  window->present(
      {.width = 6,
       .height = 4,
       .stride = 24,
       .scale = 2,
       .data = {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4}},
      {});

  EXPECT_THAT(content->sizes, ElementsAre("3x2@2", "4x2@2"));
  const auto* frame = desk.windowOf(*window).lastFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pixelAtPoint({2.5, 0.5}), 0xFFFF0000u);
  EXPECT_EQ(frame->pixel(0, 0), 0xFF00FF00u);

  auto png = std::filesystem::temp_directory_path() / "kelvanu-platform-present.png";
  ASSERT_TRUE(frame->savePng(png.string()).ok());
  cairo_surface_t* read = cairo_image_surface_create_from_png(png.c_str());
  // Cairo returns an error surface of width 0 when it cannot read the file, so this also catches a
  // failed read.
  EXPECT_EQ(cairo_image_surface_get_width(read), 6);
  cairo_surface_destroy(read);
  std::filesystem::remove(png);
}

TEST_F(InputOutputTest, AZoomedContentSeesItsOwnPointsAtAHigherScaleAndKeepsItsLimits) {
  auto window = showWindow(NSMakeRect(100, 100, 200, 100));
  ASSERT_TRUE(window->setContentMinSize({200, 100}).ok());
  ASSERT_TRUE(window->setContentMaxSize({200, 100}).ok());
  ASSERT_TRUE(window->setPreferredContentZoom(2).ok());

  // The window doubles from its top-left corner; the content keeps its size in its points.
  EXPECT_EQ(window->frame(), NSMakeRect(100, 100, 400, 200));
  // The limits were set as 200 by 100 in the content's points but are read back in the window's,
  // hence doubled.
  EXPECT_EQ(window->minSize(), (NSSize{400, 200}));
  EXPECT_EQ(window->maxSize(), (NSSize{400, 200}));
  EXPECT_EQ(content->sizes.back(), "200x100@2");
  // Pointer positions and scrolls come in the content's points.
  content->events.clear();
  // Divided by the zoom of 2, 300,150 becomes 150,75 for the content.
  desk.movePointer(*window, {300, 150});
  desk.scroll(*window, {300, 150}, 0, 40);
  EXPECT_THAT(content->events,
              ElementsAre("enter 150,75", "move 150,75", "move 150,75", "scroll 150,75"));
  // Pixels drawn at the zoomed scale are shown at the window system's own.
  std::vector<std::uint32_t> pixels(400 * 200, 0xFF00FF00);
  window->present(
      {.width = 400,
       .height = 200,
       .stride = 1600,
       .scale = 2,
       .data = {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4}},
      {});
  ASSERT_TRUE(desk.windowOf(*window).lastFrame());
  // The picture's scale of 2 divided by the zoom of 2 gives the screen's 1.
  EXPECT_EQ(desk.windowOf(*window).lastFrame()->scale, 1);

  // Zooms that make fractional sizes give whole points, and back again nothing drifts.
  for (double zoom : {1.25, 1.5, 1.75, 1.25, 1.0}) {
    // Each zoom applies to the original 200 by 100, not to the size before it: 1.5 after 1.25
    // gives 300 by 150, not 375 by 188.
    ASSERT_TRUE(window->setPreferredContentZoom(zoom).ok()) << zoom;
    EXPECT_EQ(window->frame().size, (NSSize{std::round(200 * zoom), std::round(100 * zoom)}))
        << zoom;
    EXPECT_EQ(window->minSize(), window->frame().size) << zoom;
  }
  EXPECT_EQ(window->frame(), NSMakeRect(100, 100, 200, 100));
}

class DraggingContent : public RecordingContent {
 public:
  void pointerEvent(const PointerEvent& event) override {
    RecordingContent::pointerEvent(event);
    // The drag starts inside the handling of the press, after the event has been recorded.
    if (event.phase == PointerEvent::Phase::Down) (void)window()->performWindowDrag();
  }
};

TEST_F(InputOutputTest, DragStartedOnPressMovesTheWindowWithThePointerUntilRelease) {
  content = std::make_shared<DraggingContent>();
  auto window = showWindow(NSMakeRect(100, 100, 200, 100));
  desk.press(*window, {10, 10});
  // The pointer keeps its place 10,10 inside the window, so the window goes to 150,120 here and to
  // 300,400 at the next move. The content gets no move events meanwhile.
  desk.movePointerTo({160, 130});
  desk.movePointerTo({310, 410});
  desk.releaseButton();
  // The drag is over: the window stays, and the content sees an ordinary move at 320 - 300 = 20.
  desk.movePointerTo({320, 420});

  EXPECT_EQ(window->frame(), NSMakeRect(300, 400, 200, 100));
  EXPECT_EQ(desk.windowOf(*window).frame(), window->frame());
  EXPECT_THAT(content->events,
              ElementsAre("enter 10,10", "move 10,10", "down 10,10", "up 10,10", "move 20,20"));
}

struct KeyCase {
  const char* name;
  bool failDown;
  bool failUp;
  bool downMade;
  bool upMade;
};

class KeyEventTest : public PlatformTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyEventTest, EventsCarryTheirUnitsAndFailuresAreSeparatePerDirection) {
  desk.failKeyEventCreation(KeyDirection::Down, GetParam().failDown);
  desk.failKeyEventCreation(KeyDirection::Up, GetParam().failUp);
  // Three UTF-16 units: one for the first character and a surrogate pair for the second.
  const std::u16string text = u"\u014B\U0001F600";

  CGEventSourceRef source = CGEventSourceCreate(kCGEventSourceStateCombinedSessionState);
  CGEventRef down = CGEventCreateKeyboardEvent(source, 0, true);
  // Made without a source, so its recorded source state must be empty, unlike the key down's.
  CGEventRef up = CGEventCreateKeyboardEvent(nullptr, 0, false);
  EXPECT_EQ(down != nullptr, GetParam().downMade);
  EXPECT_EQ(up != nullptr, GetParam().upMade);
  // In the failing cases one event is null and still goes through setting, posting and releasing;
  // the counts below check that it leaves no trace.
  CGEventKeyboardSetUnicodeString(down, text.size(), text.data());
  CGEventKeyboardSetUnicodeString(up, text.size(), text.data());
  CGEventPost(kCGSessionEventTap, down);
  CGEventPost(kCGSessionEventTap, up);
  CFRelease(down);
  CFRelease(up);
  CFRelease(source);

  EXPECT_EQ(CFLiveObjectCount(), 0u);
  // Read after the releases, so the desk's records must not depend on the events still being
  // alive.
  const auto& posted = desk.postedKeyEvents();
  ASSERT_EQ(posted.size(), std::size_t(GetParam().downMade) + std::size_t(GetParam().upMade));
  for (const auto& event : posted) {
    EXPECT_EQ(event.units, text);
    EXPECT_EQ(event.tapLocation, kCGSessionEventTap);
  }
  if (GetParam().downMade) {
    EXPECT_TRUE(posted.front().keyDown);
    EXPECT_EQ(posted.front().sourceState, kCGEventSourceStateCombinedSessionState);
  }
  if (GetParam().upMade) {
    EXPECT_EQ(posted.back().sourceState, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyEventTest,
                         ::testing::Values(KeyCase{"BothMade", false, false, true, true},
                                           KeyCase{"KeyDownFails", true, false, false, true},
                                           KeyCase{"KeyUpFails", false, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TrustCase {
  const char* name;
  bool trusted;
  bool askToPrompt;
  int prompts;
};

class TrustTest : public PlatformTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(TrustTest, PromptShowsOnlyWhenAskedAndNotTrusted) {
  desk.setTrusted(GetParam().trusted);
  EXPECT_EQ(AXIsProcessTrustedWithOptions({{kAXTrustedCheckOptionPrompt, GetParam().askToPrompt}}),
            GetParam().trusted);
  // Asking without options must not prompt either; the count is read after both calls.
  EXPECT_EQ(AXIsProcessTrusted(), GetParam().trusted);
  EXPECT_EQ(desk.trustPromptsShown(), GetParam().prompts);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrustTest,
                         ::testing::Values(TrustCase{"TrustedNoPrompt", true, true, 0},
                                           TrustCase{"UntrustedPrompts", false, true, 1},
                                           TrustCase{"UntrustedNotAsked", false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ClipboardCase {
  const char* name;
  std::string text;
  // The reason the desk refuses with; empty lets the write go through.
  std::optional<std::string> systemFailure;
  std::optional<std::string> reported;
  std::optional<std::string> onClipboard;
};

class ClipboardTest : public PlatformTest, public ::testing::WithParamInterface<ClipboardCase> {};

TEST_P(ClipboardTest, WriteCompletesLaterWithTheOutcome) {
  desk.failClipboardWrites(GetParam().systemFailure);
  int calls = 0;
  std::optional<std::string> reported;
  // The callback holds references to the locals above, so the loop has to run before the test
  // returns.
  NSPasteboard::generalPasteboard().writeString(GetParam().text, [&](auto failure) {
    ++calls;
    reported = failure;
  });
  EXPECT_EQ(calls, 0) << "never inside the call";
  loop.runUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(reported, GetParam().reported);
  EXPECT_EQ(desk.clipboardText(), GetParam().onClipboard);
}

// The bytes C5 8B form one two-byte character; C5 alone lacks its second byte. That text is
// rejected with no system failure set, and the report still comes only once the loop runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardTest,
    ::testing::Values(ClipboardCase{"Written", "\xC5\x8B", std::nullopt, std::nullopt, "\xC5\x8B"},
                      ClipboardCase{"SystemRefuses", "a", "no owner", "no owner", std::nullopt},
                      ClipboardCase{"InvalidUtf8", "\xC5", std::nullopt,
                                    "the text is not valid UTF-8", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::testing
