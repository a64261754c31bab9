// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/ui/gesture_constants.h"
#include "tests/app/app_test_support.h"

namespace app::testing {
namespace {

constexpr engine::Color kResting = 0xFFCCCCCC;
constexpr engine::Color kHovered = 0xFFE0E0E0;
constexpr engine::Color kPressed = 0xFF888888;
const engine::BoxShadow kShadow{.color = 0x59000000, .offset = {0, 2}, .blur = 3, .spread = 0};

class KeyButtonTest : public AppTest {
 protected:
  void SetUp() override { start(); }

  NSPoint centreOfKey(const std::string& label) { return centreOf(key(label)); }

  // The key's look once its animation has ended.
  struct Look {
    engine::Color fill;
    bool raised;
    friend bool operator==(const Look&, const Look&) = default;
  };
  Look lookOf(const std::string& label) {
    const engine::BoxLook& look = key(label)->look();
    EXPECT_TRUE(look.shadows.empty() || look.shadows == engine::Shadows{kShadow});
    return {look.fill, !look.shadows.empty()};
  }
  // Every key other than `label` is at rest.
  void expectOthersAtRest(const std::string& label) {
    for (auto* k : keys()) {
      if (labelOf(k) == label) continue;
      EXPECT_EQ(k->look().fill, kResting) << labelOf(k);
      EXPECT_EQ(k->look().shadows, engine::Shadows{kShadow}) << labelOf(k);
    }
  }

  std::vector<std::string> logLines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : log.lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

// The key's look after each pointer event, as the flags give it: pressed first, then
// hovered, then at rest.
struct PointerStep {
  const char* what;
  std::function<void(KeyButtonTest&, NSPoint centre)> act;
  engine::Color fill;
  bool raised;
  int insertionsSoFar;
};

// The key is 53.4 × 33: its edge is 26.7 points right of the centre.
constexpr double kToRightEdge = 26.7;

TEST_F(KeyButtonTest, LookFollowsThePointerOnTheTouchedKeyOnly) {
  const std::vector<PointerStep> steps = {
      {"at rest", [](KeyButtonTest&, NSPoint) {}, kResting, true, 0},
      {"hover", [](KeyButtonTest& t, NSPoint c) { t.moveTo(c); }, kHovered, true, 0},
      {"press", [](KeyButtonTest& t, NSPoint c) { t.press(c); }, kPressed, false, 0},
      {"release over the key", [](KeyButtonTest& t, NSPoint c) { t.release(c); }, kHovered, true,
       1},
      {"press near the edge",
       [](KeyButtonTest& t, NSPoint c) {
         t.press({c.x + kToRightEdge - 2, c.y});
       },
       kPressed, false, 1},
      {"leave while pressed",
       [](KeyButtonTest& t, NSPoint c) {
         t.moveTo({c.x + kToRightEdge + 3, c.y});
       },
       kResting, true, 1},
      {"return while pressed",
       [](KeyButtonTest& t, NSPoint c) {
         t.moveTo({c.x + kToRightEdge - 2, c.y});
       },
       kHovered, true, 1},
      {"release within the tap tolerance",
       [](KeyButtonTest& t, NSPoint c) {
         t.release({c.x + kToRightEdge - 2, c.y});
       },
       kHovered, true, 2},
      {"press at the left edge",
       [](KeyButtonTest& t, NSPoint c) {
         t.press({c.x - kToRightEdge + 2, c.y});
       },
       kPressed, false, 2},
      {"drag past the tap tolerance, still over the key",
       [](KeyButtonTest& t, NSPoint c) {
         t.moveTo({c.x + kToRightEdge - 2, c.y});
       },
       kHovered, true, 2},
      {"release after the cancel",
       [](KeyButtonTest& t, NSPoint c) {
         t.release({c.x + kToRightEdge - 2, c.y});
       },
       kHovered, true, 2},
      {"leave to the gap below",
       [](KeyButtonTest& t, NSPoint c) {
         t.moveTo({c.x, c.y + 21});
       },
       kResting, true, 2},
  };
  static_assert(2 * kToRightEdge - 4 > engine::kTapTolerance,
                "the drag must leave the tap tolerance");

  const NSPoint centre = centreOfKey("ŋ");
  for (const PointerStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(*this, centre);
    settle();
    EXPECT_EQ(lookOf("ŋ"), (Look{step.fill, step.raised}));
    EXPECT_EQ(static_cast<int>(pastes().size()), step.insertionsSoFar);
    expectOthersAtRest("ŋ");
  }
}

TEST_F(KeyButtonTest, LooksArePaintedAndChangeLinearlyOver80Milliseconds) {
  AnimatedBoxElement* box = key("ŋ");
  // Inside the rounded box, clear of the label.
  const NSPoint inside{box->globalBounds().x + 6, box->globalBounds().y + 5};
  EXPECT_EQ(pixel(inside), kResting);

  moveTo(centreOf(box));
  loop.advance(48ms);
  engine::Color midway = box->look().fill;
  EXPECT_GT(midway.red(), kResting.red());
  EXPECT_LT(midway.red(), kHovered.red());
  loop.advance(48ms);
  EXPECT_EQ(box->look().fill, kHovered);
  EXPECT_EQ(pixel(inside), kHovered);

  press(centreOf(box));
  settle();
  EXPECT_EQ(pixel(inside), kPressed);
  // A pressed key has no shadow: just below it, the panel shows plain.
  EXPECT_EQ(pixel({inside.x, box->globalBounds().bottom() + 1}), 0xFF757575u);
  release(centreOf(box));
  settle();
  EXPECT_NE(pixel({inside.x, box->globalBounds().bottom() + 1}), 0xFF757575u)
      << "the shadow is back";
}

TEST_F(KeyButtonTest, AClickWritesTheClipboardThenSendsOnePaste) {
  click(key("ŋ"));
  settle();

  EXPECT_EQ(clipboardWrites(), 1);
  ASSERT_EQ(pastes().size(), 1u);
  const Value arguments = pastes().front();
  EXPECT_EQ(arguments, Value::map({{"isMac", true}, {"char", "ŋ"}}));
  ASSERT_TRUE(arguments.isMap());
  ASSERT_EQ(arguments.asMap().size(), 2u);
  EXPECT_EQ(arguments.asMap()[0].first, Value("isMac")) << "isMac first, then char";
  EXPECT_EQ(clipboardAtPaste.front(), "ŋ") << "the write is done before the request is sent";
  EXPECT_EQ(desk.clipboardText(), "ŋ");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(KeyButtonTest, EveryKeyInsertsTheCharacterItShows) {
  std::vector<std::string> labels;
  for (auto* k : keys()) {
    labels.push_back(labelOf(k));
    click(k);
    settle();
  }
  ASSERT_EQ(labels.size(), 24u);
  std::vector<std::string> sent;
  for (const Value& p : pastes()) sent.push_back(p.find("char")->asString());
  EXPECT_EQ(sent, labels);
  EXPECT_EQ(clipboardAtPaste.back(), labels.back());
}

TEST_F(KeyButtonTest, ADoubleClickInsertsTwice) {
  const NSPoint centre = centreOfKey("Ŝ");
  desk.click(*panel, centre);
  desk.click(*panel, centre);
  settle();

  ASSERT_EQ(pastes().size(), 2u);
  EXPECT_EQ(pastes()[0], pastes()[1]);
  EXPECT_EQ(pastes()[1].find("char")->asString(), "Ŝ");
  EXPECT_EQ(clipboardWrites(), 2);
}

TEST_F(KeyButtonTest, AHeldPressInsertsNothingUntilRelease) {
  press(centreOfKey("é"));
  loop.advance(3s);
  EXPECT_TRUE(pastes().empty());
  EXPECT_EQ(clipboardWrites(), 0);

  release(centreOfKey("é"));
  settle();
  EXPECT_EQ(pastes().size(), 1u);
}

TEST_F(KeyButtonTest, APressDraggedBeyondTheTapToleranceInsertsNothing) {
  click(key("Ɓ"));
  settle();

  const NSPoint centre = centreOfKey("ŋ");
  press(centre);
  moveTo({centre.x, centre.y + engine::kTapTolerance + 5});
  release({centre.x, centre.y + engine::kTapTolerance + 5});
  settle();

  EXPECT_EQ(pastes().size(), 1u);
  EXPECT_EQ(clipboardWrites(), 1);
  EXPECT_EQ(desk.clipboardText(), "Ɓ") << "the clipboard is as it was";
}

TEST_F(KeyButtonTest, AFailedClipboardWriteSendsNothingAndIsReportedAsUnhandled) {
  desk.failClipboardWrites("the clipboard is locked");
  click(key("ŋ"));
  settle();

  EXPECT_TRUE(pastes().empty());
  EXPECT_TRUE(logLines("Erreur: ").empty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(logLines("Unhandled asynchronous error: ").size(), 1u);
  EXPECT_NE(log.lines().front().find("the clipboard is locked"), std::string::npos);
  EXPECT_EQ(lookOf("ŋ"), (Look{kHovered, true}));
}

// How the host's answer to "paste" shows: failures are logged, a null reply is not.
class PasteAnswerTest : public KeyButtonTest, public ::testing::WithParamInterface<HostAnswer> {
 protected:
  void SetUp() override {
    simulateAnswer = GetParam();
    start();
  }
};

TEST_P(PasteAnswerTest, AFailedRequestIsLoggedAndLaterClicksBehaveTheSame) {
  click(key("ŋ"));
  settle();
  EXPECT_EQ(desk.clipboardText(), "ŋ");
  click(key("Ɗ"));
  settle();
  EXPECT_EQ(desk.clipboardText(), "Ɗ");
  EXPECT_EQ(clipboardWrites(), 2);

  const bool fails = GetParam() != HostAnswer::Null;
  EXPECT_EQ(logLines("Erreur: ").size(), fails ? 2u : 0u);
  EXPECT_EQ(log.lines().size(), fails ? 2u : 0u) << "nothing else is logged";
  if (fails) {
    EXPECT_GT(log.lines().front().size(), std::string("Erreur: ").size())
        << "with the error's text";
  }
  EXPECT_EQ(lookOf("Ɗ"), (Look{kHovered, true})) << "the key keeps working";
}

INSTANTIATE_TEST_SUITE_P(HostAnswers, PasteAnswerTest,
                         ::testing::Values(HostAnswer::Absent, HostAnswer::NotImplemented,
                                           HostAnswer::Error, HostAnswer::Null),
                         [](const auto& info) { return std::string(describe(info.param)); });

}  // namespace
}  // namespace app::testing
