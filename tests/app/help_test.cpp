// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/ui/gesture_constants.h"
#include "tests/app/app_test_support.h"

namespace app::testing {
namespace {

// Drives the help page the way a user would, by tapping captions, then compares the texts, looks,
// pixels and window calls that result. The two lists below hold the calls expected for opening and
// for closing. The fixture starts the app before each test. Its open and close helpers note how
// many calls are recorded, tap, and return what came after, so a test sees just the calls of one
// mode change. A new page opens in French, and closing needs the caption of the language then
// shown.
const std::vector<std::string> kOpenCalls = {
    "setResizable(true)", "setMaximumSize(520x640)", "setMinimumSize(520x640)",
    "setSize(520x640)",   "setResizable(false)",
};
// Mirrors the order above: growing raises the maximum before the minimum, shrinking lowers the
// minimum before the maximum, so the minimum does not exceed the maximum at any step. With the
// maximum still at 490x185, raising the minimum to 520x640 first would break that.
const std::vector<std::string> kCloseCalls = {
    "setResizable(true)", "setMinimumSize(490x185)", "setMaximumSize(490x185)",
    "setSize(490x185)",   "setResizable(false)",
};

// Position carries the meaning, since pageTexts and the style checks pick entries by index: 0 the
// subtitle, 1 the boxed instructions, 2 the support heading, 3 and 4 the author headings, 5 the
// close caption. kEnglish has to keep the same order, or the comparison after a language switch
// pairs the wrong texts.
const std::vector<std::string> kFrench = {
    "Éditeur de caractères spéciaux des langues sénégalaises",
    "Cliquez sur les boutons pour insérer les caractères spéciaux des langues sénégalaises "
    "directement "
    "dans l'application active (éditeur, navigateur, messagerie, etc.).",
    "Contacter le support",
    "Auteur",
    "Co-auteur",
    "Fermer",
};
const std::vector<std::string> kEnglish = {
    "Special character editor for Senegalese languages",
    "Click the buttons to insert special characters used in Senegalese languages directly into the "
    "active application (editor, browser, messaging app, etc.).",
    "Support",
    "Author",
    "Co-author",
    "Close",
};

// What the page shows, top to bottom, below the title bar's "Kelvanu", "?" and "X".
std::vector<std::string> pageTexts(const std::vector<std::string>& language) {
  // Sixteen texts, six taken from the given language and ten alike in both. Comparing the whole
  // list catches a missing, extra, reordered or untranslated text.
  return {
      "Français",
      "English",
      "Kelvanu",
      language[0],
      language[1],
      language[2],
      "support@kelvanu.org",
      language[3],
      "Équipe Kelvanu",
      "Projet Kelvanu\nClavier des langues sénégalaises\nLogiciel libre",
      "e-mail : equipe@kelvanu.org",
      "décembre 2026",
      language[4],
      "Contributeurs de Kelvanu",
      "contributeurs@kelvanu.org",
      language[5],
  };
}

class HelpTest : public AppTest {
 protected:
  void SetUp() override { start(); }

  // Opens help with the "?" button and returns the calls it made.
  std::vector<std::string> openHelp() {
    // The list already holds what start-up and earlier steps recorded, so its length before the
    // tap marks where this opening begins.
    std::size_t mark = calls.size();
    tap("?");
    return callsSince(mark);
  }
  // The caption is what gets tapped, so a test that switched to English has to pass "Close"; the
  // default fits a page in French.
  std::vector<std::string> closeHelp(const std::string& caption = "Fermer") {
    std::size_t mark = calls.size();
    tap(caption);
    return callsSince(mark);
  }

  // Checks the three title bar texts and then drops them, so that the result lines up with
  // pageTexts, which begins at the language buttons.
  std::vector<std::string> shownOnPage() {
    std::vector<std::string> shown = texts();
    EXPECT_GE(shown.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3),
              (std::vector<std::string>{"Kelvanu", "?", "X"}));
    return {shown.begin() + 3, shown.end()};
  }

  engine::ScrollColumnElement& content() {
    auto found = all<engine::ScrollColumnElement>();
    EXPECT_EQ(found.size(), 1u);
    return *found.at(0);
  }
};

TEST_F(HelpTest, OpeningGrowsTheWindowMaximumFirstAndClosingShrinksItMinimumFirst) {
  // Taken before opening, because the page both resizes and shifts the panel, and the frame after
  // closing is compared with this one.
  const platform::NSRect centred = panel->frame();
  EXPECT_EQ(openHelp(), kOpenCalls);
  EXPECT_EQ(windowSize(), (platform::NSSize{520, 640}));
  // Resizing is switched on for the change and off again at its end, so this bit must be clear in
  // help mode and, further down, in keyboard mode too.
  EXPECT_EQ(panel->styleMask() & platform::NSWindowStyleMaskResizable, 0u);
  EXPECT_TRUE(keys().empty());
  // Grown from the centred panel, the page would end below the screen: it is moved up,
  // just enough to keep its close button in reach.
  const platform::NSRect visible = panel->screen().visibleFrame();
  EXPECT_LE(panel->frame().maxY(), visible.maxY());
  EXPECT_GE(panel->frame().minY(), visible.minY());
  // Shows that the page really was moved. Without that, finding the panel in its old place after
  // closing would prove little.
  EXPECT_NE(panel->frame().origin, centred.origin);

  EXPECT_EQ(closeHelp(), kCloseCalls);
  EXPECT_EQ(keys().size(), 24u);
  EXPECT_EQ(panel->frame(), centred) << "the panel goes back where it was before the page moved";
  EXPECT_EQ(panel->styleMask() & platform::NSWindowStyleMaskResizable, 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(HelpTest, APageMovedToFitThenDraggedStaysWhereTheUserPutIt) {
  openHelp();
  const platform::NSRect page = panel->frame();
  // Shifts the origin by 200 and 20 and keeps the size, so this is a pure move made after the page
  // was fitted to the screen.
  desk.moveResizeByUser(*panel, platform::NSMakeRect(page.minX() - 200, page.minY() - 20,
                                                     page.size.width, page.size.height));
  const platform::NSPoint dragged = panel->frame().origin;
  closeHelp();
  // The user's move wins over the remembered place: the origin stays where the page was dropped,
  // and only the size goes back to 490x185.
  EXPECT_EQ(panel->frame(), platform::NSMakeRect(dragged.x, dragged.y, 490, 185));

  // Opened and closed again from there, with the page moved to fit once more: back to
  // the place the user chose.
  openHelp();
  closeHelp();
  // The place to return to is the one held at this second opening. One kept from the first opening
  // would send the panel back to the centre.
  EXPECT_EQ(panel->frame(), platform::NSMakeRect(dragged.x, dragged.y, 490, 185));
}

TEST_F(HelpTest, AfterHelpTheKeyboardIsBackAsKeyboardModeLeftIt) {
  // Another application owns the focus from here on, so the focus check after closing can tell
  // whether tapping through help took it away.
  desk.standUpApplication("editor");
  // Dragged away from the centre, to a place where the help page fits below.
  desk.moveResizeByUser(*panel, platform::NSMakeRect(100, 100, 490, 185));
  const platform::NSRect before = panel->frame();
  // A key is hovered just before help opens, so a look carried over from that moment would show up
  // in the loop over the keys.
  moveTo(centreOf(key("ŋ")));
  openHelp();
  closeHelp();

  ASSERT_EQ(keys().size(), 24u);
  for (auto* k : keys()) {
    EXPECT_EQ(k->look().fill, engine::Color(0xFFCCCCCC)) << labelOf(k);
    EXPECT_EQ(k->look().shadows.size(), 1u) << labelOf(k);
  }
  EXPECT_EQ(panel->frame(), before) << "neither moved nor re-centred";
  EXPECT_EQ(panel->level(), platform::kNSFloatingWindowLevel) << "still on top";
  EXPECT_NE(panel->styleMask() & platform::NSWindowStyleMaskNonactivatingPanel, 0u)
      << "still not focusable";
  EXPECT_EQ(desk.focusOwner(), "editor");

  // Neither mode change asks for on-top, centring or focus: these come from start-up
  // and keyboard mode only.
  const std::vector<std::pair<std::string, long>> perRun = {
      {"setAlwaysOnTop", 1}, {"setFocalisable", 1}, {"getBounds", 2}, {"setPosition", 2}};
  // The totals cover the whole run, start-up included, because the full list is counted and not
  // just the part after a mark. If opening help asked for on-top again, setAlwaysOnTop would count
  // 2 instead of 1.
  for (const auto& [method, times] : perRun)
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [&](const auto& c) { return c.method == method; }),
              times)
        << method;
}

TEST_F(HelpTest, ThePageShowsItsItemsVerbatimInFrenchThenInEnglish) {
  openHelp();
  EXPECT_EQ(shownOnPage(), pageTexts(kFrench));
  savePng("help-french");

  tap("English");
  EXPECT_EQ(shownOnPage(), pageTexts(kEnglish))
      << "every language-dependent text switches, the rest stays";
  savePng("help-english");

  // Switching back must restore each of the six French texts and leave no English one behind.
  tap("Français");
  EXPECT_EQ(shownOnPage(), pageTexts(kFrench));
}

TEST_F(HelpTest, OpensInFrenchEveryTimeAndKeepsEnglishAcrossAnotherTapOnHelp) {
  openHelp();
  EXPECT_TRUE(shows("Fermer"));
  tap("English");
  EXPECT_TRUE(shows("Close"));

  // The page is already open here, and the window already has its size, yet the tap sends all five
  // calls again. It must not build a new page, as that would reset the language.
  EXPECT_EQ(openHelp(), kOpenCalls) << "the help geometry runs once more";
  EXPECT_TRUE(shows("Close")) << "the page stays in English";
  EXPECT_FALSE(shows("Fermer"));

  EXPECT_EQ(closeHelp("Close"), kCloseCalls);
  EXPECT_EQ(keys().size(), 24u);
  // The chosen language lasts for one showing of the page: closing drops it, while the repeated
  // tap on "?" above did not.
  openHelp();
  EXPECT_TRUE(shows("Fermer")) << "a new page starts in French";
  EXPECT_FALSE(shows("Close"));
}

// Each item's style: size, weight (when it has one of its own), colour, line height.
struct StyleCase {
  std::string text;
  // Empty here, or in height or align, means that the item sets nothing of its own, and the value
  // of kDefaultBodyTextStyle is expected instead.
  std::optional<std::string> family;
  double size;
  // Not optional, so a case without its own weight has to be given the default one, which the
  // table does through regular.
  int weight;
  engine::Color color;
  std::optional<double> height;
  std::optional<engine::TextAlign> align;
};

TEST_F(HelpTest, EachItemHasItsStyle) {
  openHelp();
  // The dereference relies on the default body style having a weight.
  const int regular = *engine::kDefaultBodyTextStyle.weight;
  const auto centred = engine::TextAlign::Center;
  const std::vector<StyleCase> cases = {
      {"Français", {}, 12, 700, 0xFFFFFFFF, {}, {}},
      {"Kelvanu", "Courier New", 20, 700, 0xFFFFFFFF, {}, {}},
      {kFrench[0], {}, 12, regular, 0xFFEEEEEE, {}, centred},
      {kFrench[1], {}, 13, regular, 0xFFCDE8FF, 1.35, centred},
      {kFrench[2], {}, 13, 700, 0xFFFFFFFF, {}, {}},
      {"support@kelvanu.org", {}, 12, regular, 0xFFEEEEEE, {}, {}},
      {"Équipe Kelvanu", {}, 13, 700, 0xFFFFFFFF, {}, {}},
      {"Projet Kelvanu\nClavier des langues sénégalaises\nLogiciel libre",
       {},
       12,
       regular,
       0xFFEEEEEE,
       1.4,
       centred},
      {"e-mail : equipe@kelvanu.org", {}, 12, regular, 0xFFEEEEEE, {}, {}},
      {"décembre 2026", {}, 12, regular, 0xFFCCCCCC, {}, {}},
      {"Contributeurs de Kelvanu", {}, 12, regular, 0xFFEEEEEE, {}, {}},
      {"contributeurs@kelvanu.org", {}, 12, regular, 0xFFEEEEEE, {}, {}},
      {"Fermer", {}, 13, 700, 0xFFFFFFFF, {}, {}},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The page's "Kelvanu" is the second one; the first is the title bar's caption.
    engine::TextElement* element = nullptr;
    // There is no break, so the last match wins. That is what picks the page's "Kelvanu" over the
    // caption, which comes earlier in the title bar.
    for (auto* t : all<engine::TextElement>())
      if (static_cast<const engine::TextView&>(t->view()).text == c.text) element = t;
    // Has to be fatal, as the lines below dereference the element.
    ASSERT_NE(element, nullptr);
    const engine::TextStyle& style = element->resolvedStyle();
    EXPECT_EQ(style.family, c.family ? c.family : engine::kDefaultBodyTextStyle.family);
    EXPECT_EQ(style.size, c.size);
    EXPECT_EQ(style.weight, c.weight);
    EXPECT_EQ(style.color, c.color);
    EXPECT_EQ(style.height, c.height ? c.height : engine::kDefaultBodyTextStyle.height);
    EXPECT_EQ(style.align, c.align ? c.align : engine::kDefaultBodyTextStyle.align);
    // The language buttons are centred as a pair, not one by one. With two widths of 92 and a gap
    // of 8, the middle of "Français" lies at 260 - 4 - 46 = 210, so the check against 260, half of
    // the page's 520, leaves it out.
    if (c.text != "Français") {
      engine::Rect r = element->globalBounds();
      EXPECT_NEAR(r.x + r.width / 2, 260, 0.5) << "centred across the page";
    }
  }
}

TEST_F(HelpTest, TheContentIsThe31ItemsWithTheirGapsAndDividers) {
  openHelp();
  Element* column = nullptr;
  // The scroll column wraps a single column, and the items are the children of that inner one, so
  // two visits are needed to reach them.
  content().visitChildren([&](Element& child) { column = &child; });
  ASSERT_NE(column, nullptr);
  std::vector<Element*> items;
  column->visitChildren([&](Element& child) { items.push_back(&child); });
  // Has to be fatal, because the loops below index as far as items[30].
  ASSERT_EQ(items.size(), 31u);

  // Heights of the gaps and dividers by their place in the column (1-based); the other
  // items are texts and the instruction box.
  const std::map<int, double> fixedHeights = {
      {2, 4},  {4, 14}, {6, 16}, {7, 16}, {8, 10},  {10, 6},  {12, 14}, {13, 16}, {14, 10},
      {16, 6}, {18, 6}, {20, 6}, {22, 6}, {24, 14}, {25, 16}, {26, 10}, {28, 6},  {30, 4},
  };
  // Places count from 1 and the vector from 0, so the divider at place 7 is items[6].
  for (const auto& [place, height] : fixedHeights)
    EXPECT_DOUBLE_EQ(items[place - 1]->size().height, height) << "item " << place;
  // Each item must start where the one above it ends, so the listed gaps are the only space
  // between items. The first has nothing above it, hence the start at 1.
  for (int i = 1; i < 31; ++i)
    EXPECT_NEAR(items[i]->globalBounds().y, items[i - 1]->globalBounds().bottom(), 1e-9)
        << "item " << i + 1;
  for (int divider : {7, 13, 25}) {
    // The page width less an inset of 18 on both sides, 484, which is also the width of the
    // scrolling area.
    EXPECT_DOUBLE_EQ(items[divider - 1]->size().width, 520 - 36) << "across the full width";
    // One point of white at 24 % over the page, in the middle of the band: summed over
    // the pixel rows it is smoothed across, as much light as one full row.
    engine::Rect r = items[divider - 1]->globalBounds();
    // One full row of the line adds (255 - 117) * 61 / 255, about 33. If the line falls evenly
    // across two rows, each adds about 16.5 and the sum stays the same, while rows of bare page
    // add 0.
    int light = 0;
    for (int row = static_cast<int>(r.y); row < static_cast<int>(r.bottom()); ++row) {
      // Red alone is enough, since the page is grey and the line white. Adding 0.5 samples the
      // middle of the pixel row.
      int red = engine::Color(pixel({r.x + 100, row + 0.5})).red();
      light += red - 0x75;
    }
    EXPECT_NEAR(light, (0xFF - 0x75) * 0x3D / 255.0, 2) << "divider " << divider;
  }
  engine::BoxElement* instructions = boxAround(text(kFrench[1]));
  EXPECT_EQ(instructions->look().fill, engine::Color(0x22FFFFFF));
  EXPECT_EQ(instructions->look().radius, engine::BorderRadius(6));
  EXPECT_DOUBLE_EQ(text(kFrench[1])->globalBounds().x - instructions->globalBounds().x, 10);
  EXPECT_DOUBLE_EQ(text(kFrench[1])->globalBounds().y - instructions->globalBounds().y, 10);
}

TEST_F(HelpTest, TheSelectedLanguageButtonIsFilledAndBordered) {
  openHelp();
  struct Looks {
    engine::Color fill;
    engine::Border border;
  };
  const Looks selected{0xFF5DADE2, {1, 0xB3FFFFFF}};
  const Looks other{0xFF34495E, {1, 0x3DFFFFFF}};
  // Compares the button's stored look and also one painted pixel, so a right look that is not
  // drawn still fails. The point lies 6 across and 4 down from the corner, past the border of
  // width 1.
  auto expectLooks = [&](const std::string& caption, const Looks& looks) {
    const engine::BoxLook& look = button(caption)->look();
    EXPECT_EQ(look.fill, looks.fill) << caption;
    EXPECT_EQ(look.border, looks.border) << caption;
    EXPECT_EQ(button(caption)->globalBounds().size(), (engine::Size{92, 28}));
    engine::Rect r = button(caption)->globalBounds();
    EXPECT_EQ(pixel({r.x + 6, r.y + 4}), looks.fill.argb) << caption;
  };
  expectLooks("Français", selected);
  expectLooks("English", other);
  // Tapping the language that is already selected must change nothing; a button that toggled would
  // lose its filled look here.
  tap("Français");
  expectLooks("Français", selected);
  expectLooks("English", other);
  tap("English");
  expectLooks("Français", other);
  expectLooks("English", selected);

  engine::Rect fr = button("Français")->globalBounds(), en = button("English")->globalBounds();
  // The pair takes 92 + 8 + 92 = 192 of the 520, so it runs from 164 to 356 with its middle at
  // 260. Its top is 14 below the title bar of 32.
  EXPECT_DOUBLE_EQ(en.x - fr.right(), 8);
  EXPECT_NEAR((fr.x + en.right()) / 2, 260, 1e-9) << "centred as a pair";
  EXPECT_DOUBLE_EQ(fr.y, 32 + 14);
}

TEST_F(HelpTest, TheButtonsOfThePageShowTheClickCursorAndTheHelpButtonTheArrow) {
  openHelp();
  for (const char* caption : {"Français", "English", "Fermer"}) {
    moveTo(centreOf(button(caption)));
    EXPECT_EQ(desk.windowOf(*panel).cursor(), platform::CursorShape::PointingHand) << caption;
  }
  // The pointer arrives from "Fermer", where the hand was showing, so the arrow here also proves
  // that the hand is taken back.
  moveTo(centreOf(button("?")));
  EXPECT_EQ(desk.windowOf(*panel).cursor(), platform::CursorShape::Arrow);
  moveTo(centreOf(text("décembre 2026")));
  EXPECT_EQ(desk.windowOf(*panel).cursor(), platform::CursorShape::Arrow);
}

TEST_F(HelpTest, TheCloseButtonSitsAtTheBottomWithoutAHoverLook) {
  openHelp();
  engine::BoxElement* close = button("Fermer");
  engine::Rect r = close->globalBounds();
  EXPECT_EQ(r.size(), (engine::Size{120, 30}));
  // In a page of 520x640 the button covers 200 to 320 across and 596 to 626 down.
  EXPECT_DOUBLE_EQ(r.bottom(), 640 - 14);
  EXPECT_DOUBLE_EQ(r.x + r.width / 2, 260);
  EXPECT_EQ(pixel({r.x + 6, r.y + 4}), 0xFFC0392Bu);
  // Settling lets a fade run out, so a hover colour, if the button had one, would have arrived by
  // the time the fill is read.
  moveTo(centreOf(close));
  settle();
  EXPECT_EQ(close->look().fill, engine::Color(0xFFC0392B));
  EXPECT_EQ(pixel({r.x + 6, r.y + 4}), 0xFFC0392Bu);
  // This point is below the title bar, which ends at 32, above the language buttons, which start
  // at 46, and left of the inset of 18, so only the page itself is painted there.
  EXPECT_EQ(pixel({4, 40}), 0xFF757575u) << "the page's background";
}

TEST_F(HelpTest, TheContentScrollsWhileTheButtonsStayInPlace) {
  openHelp();
  engine::ScrollColumnElement& scroll = content();
  const engine::Rect viewport = scroll.globalBounds();
  // The scrolling area gets what the fixed parts leave over: from 86, under the language buttons,
  // to 584, above the close button, each with a gap of 12.
  EXPECT_DOUBLE_EQ(viewport.y, 32 + 14 + 28 + 12);
  EXPECT_DOUBLE_EQ(viewport.bottom(), 640 - 14 - 30 - 12);
  EXPECT_DOUBLE_EQ(viewport.x, 18);
  EXPECT_DOUBLE_EQ(viewport.width, 520 - 36);

  // Has to be fatal: with nothing to scroll, the offset checks below would hold at 0 without
  // proving anything.
  ASSERT_GT(scroll.maxScrollOffset(), 0) << "the content is taller than its space";
  const engine::Rect french = button("Français")->globalBounds();
  const engine::Rect close = button("Fermer")->globalBounds();
  const double dateTop = text("décembre 2026")->globalBounds().y;

  // Asks for a long scroll of 1000, and the offset must stop at its maximum. The date then stands
  // higher by exactly that offset, while the buttons, being outside the column, keep their frames.
  desk.scroll(*panel, centreOf(&scroll), 0, 1000);
  settle();
  EXPECT_DOUBLE_EQ(scroll.scrollOffset(), scroll.maxScrollOffset());
  EXPECT_DOUBLE_EQ(text("décembre 2026")->globalBounds().y, dateTop - scroll.maxScrollOffset());
  EXPECT_EQ(button("Français")->globalBounds(), french);
  EXPECT_EQ(button("Fermer")->globalBounds(), close);
  EXPECT_EQ(pixel({close.x + 6, close.y + 4}), 0xFFC0392Bu) << "drawn over nothing of the content";
  savePng("help-scrolled");
}

TEST_F(HelpTest, TheHelpButtonLightsUpWhileHoveredOver120Milliseconds) {
  engine::BoxElement* help = button("?");
  EXPECT_EQ(help->look().fill, engine::Color(0xFF34495E));
  EXPECT_EQ(help->globalBounds().size(), (engine::Size{28, 22}));
  const NSPoint corner{help->globalBounds().x + 3, help->globalBounds().y + 3};
  EXPECT_EQ(pixel(corner), 0xFF34495Eu);

  moveTo(centreOf(help));
  // Just over half of the fade has passed, so red must lie strictly between its ends, 0x34 and
  // 0x5D. A colour that jumped at once would fail here.
  loop.advance(64ms);
  const engine::Color midway = help->look().fill;
  EXPECT_GT(midway.red(), 0x34);
  EXPECT_LT(midway.red(), 0x5D);
  // Brings the total to 128 ms, past the 120 of the fade, so the final colour is expected exactly.
  loop.advance(64ms);
  EXPECT_EQ(help->look().fill, engine::Color(0xFF5DADE2));
  EXPECT_EQ(pixel(corner), 0xFF5DADE2u);
  EXPECT_EQ(desk.windowOf(*panel).cursor(), platform::CursorShape::Arrow);
  EXPECT_EQ(button("X")->look().fill, engine::Color(0xFFC0392B))
      << "the close button did not change";

  moveTo({245, 100});
  settle();
  EXPECT_EQ(help->look().fill, engine::Color(0xFF34495E));
  const auto& mark = text("?")->resolvedStyle();
  EXPECT_EQ(mark.size, 14);
  EXPECT_EQ(mark.weight, 700);
  EXPECT_EQ(mark.color, engine::Color(0xFFFFFFFF));
}

TEST_F(HelpTest, ThePressOnHelpDraggedPastTheSlopDragsTheWindowAndDoesNotOpenHelp) {
  const std::size_t mark = calls.size();
  const NSPoint from = centreOf(button("?"));
  press(from);
  // Goes 4 beyond the slop, which turns the press into a drag. The release at the same point must
  // then not count as a tap on "?".
  moveTo({from.x - engine::kPanSlop - 4, from.y});
  settle();
  release({from.x - engine::kPanSlop - 4, from.y});
  settle();

  EXPECT_EQ(desk.windowOf(*panel).dragsBegun(), 1);
  EXPECT_EQ(callsSince(mark), std::vector<std::string>{"startDragging"});
  EXPECT_EQ(keys().size(), 24u);
  EXPECT_FALSE(shows("Fermer"));
}

TEST_F(HelpTest, TheTitleBarWorksInHelpMode) {
  openHelp();
  press(centreOf(text("Kelvanu")));
  moveTo({centreOf(text("Kelvanu")).x + 10, 16});
  settle();
  release({centreOf(text("Kelvanu")).x + 10, 16});
  EXPECT_EQ(desk.windowOf(*panel).dragsBegun(), 1);

  // This closes the panel itself, whereas "Fermer" only leaves the page.
  click(centreOf(button("X")));
  settle();
  EXPECT_TRUE(panel->isClosed());
}

TEST_F(HelpTest, TheModeFlagChangesBeforeTheFirstWindowStep) {
  // With the very first step refused, each change still shows its own body: the flag
  // changed before any request was sent.
  failingWindowMethods = {"setResizable"};
  // The refusal ends the sequence at its first call, so setSize is not reached and the page
  // appears in a window that still has the keyboard's size.
  EXPECT_EQ(openHelp(), (std::vector<std::string>{"setResizable(true)"}));
  EXPECT_TRUE(shows("Fermer"));
  EXPECT_EQ(closeHelp(), (std::vector<std::string>{"setResizable(true)"}));
  EXPECT_EQ(keys().size(), 24u);
  EXPECT_EQ(log.lines().size(), 2u) << "each refusal is reported as unhandled";
}

TEST_F(HelpTest, AFailingStepEndsTheChangeThereAndIsReportedAsUnhandled) {
  failingWindowMethods = {"setMinimumSize"};
  // The third of five calls is refused, so neither setSize nor the closing setResizable(false) is
  // sent.
  EXPECT_EQ(openHelp(), (std::vector<std::string>{"setResizable(true)", "setMaximumSize(520x640)",
                                                  "setMinimumSize(520x640)"}));
  EXPECT_TRUE(shows("Fermer")) << "the page is shown in whatever geometry the window has";
  ASSERT_EQ(log.lines().size(), 1u);
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for the prefix.
  EXPECT_EQ(log.lines().front().rfind("Unhandled asynchronous error: ", 0), 0u);

  failingWindowMethods.clear();
  // Though the opening broke off midway, closing neither resumes it nor skips steps, and the
  // window ends at its proper size.
  EXPECT_EQ(closeHelp(), kCloseCalls) << "the next change runs its full sequence";
  EXPECT_EQ(windowSize(), (platform::NSSize{490, 185}));
}

}  // namespace
}  // namespace app::testing
