// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/keyboard_window.h"

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/ui/ui.h"
#include "plugins/window_service/window_service.h"
#include "ui/tiko_key_button.h"
#include "ui/window_mode.h"

namespace app {
namespace {

using engine::Alignment;
using engine::Color;
using engine::CrossAxis;
using engine::EdgeInsets;
using engine::MainAxis;
using engine::TextStyle;
using engine::ViewPtr;
using namespace std::chrono_literals;

KeyEntry key(std::string character) {
  return {{kLabelKey, character}, {kCharKey, character}};
}

// ---- The panel (its sizes and insets are in ui/panel_geometry.h).

constexpr Color kPanelBackground = 0xFF757575;

// ---- The title bar.

constexpr Color kTitleBarColour = 0xFF444444;
constexpr char kCaption[] = "Kelvanu";
constexpr double kTitleButtonRadius = 3;
constexpr auto kTitleButtonColourChange = 120ms;
constexpr Color kCloseColour = 0xFFC0392B;
constexpr Color kCloseHoveredColour = 0xFFE74C3C;
constexpr Color kHelpColour = 0xFF34495E;
constexpr Color kHelpHoveredColour = 0xFF5DADE2;
constexpr Color kWhite = 0xFFFFFFFF;

const TextStyle kCaptionStyle{
    .family = "Courier New", .size = 12, .weight = 700, .color = 0xFFDDDDDD};
const TextStyle kCloseMarkStyle{.size = 13, .weight = 700, .color = kWhite};
const TextStyle kHelpMarkStyle{.size = 14, .weight = 700, .color = kWhite};

// ---- Help mode and the help page (sizes in ui/panel_geometry.h).

constexpr double kLangButtonGap = 8;
constexpr double kSectionGap = 12;
constexpr engine::Size kLangButtonSize{92, 28};
constexpr double kLangButtonRadius = 4;
constexpr Color kLangSelectedFill = 0xFF5DADE2;
constexpr Color kLangFill = 0xFF34495E;
constexpr Color kLangSelectedBorder = 0xB3FFFFFF;
constexpr Color kLangBorder = 0x3DFFFFFF;
constexpr double kCloseHelpRadius = 4;
constexpr Color kCloseHelpColour = 0xFFC0392B;
constexpr Color kInstructionFill = 0x22FFFFFF;
constexpr double kInstructionRadius = 6;
constexpr double kInstructionInset = 10;
constexpr Color kDividerColour = 0x3DFFFFFF;
constexpr Color kLightText = 0xFFEEEEEE;

const TextStyle kLangCaptionStyle{.size = 12, .weight = 700, .color = kWhite};
const TextStyle kCloseHelpCaptionStyle{.size = 13, .weight = 700, .color = kWhite};
const TextStyle kTitleStyle{.family = "Courier New", .size = 20, .weight = 700, .color = kWhite};
const TextStyle kSubtitleStyle{.size = 12, .color = kLightText, .align = engine::TextAlign::Center};
const TextStyle kInstructionStyle{
    .size = 13, .color = 0xFFCDE8FF, .height = 1.35, .align = engine::TextAlign::Center};
const TextStyle kHeadingStyle{.size = 13, .weight = 700, .color = kWhite};
const TextStyle kDetailStyle{.size = 12, .color = kLightText};
const TextStyle kAuthorStyle{.size = 13, .weight = 700, .color = kWhite};
const TextStyle kAffiliationStyle{
    .size = 12, .color = kLightText, .height = 1.4, .align = engine::TextAlign::Center};
const TextStyle kDateStyle{.size = 12, .color = 0xFFCCCCCC};

constexpr char kFrenchCaption[] = "Français";
constexpr char kEnglishCaption[] = "English";

// The texts of the help page that follow its language.
struct HelpTexts {
  const char* subtitle;
  const char* instructions;
  const char* supportHeading;
  const char* authorHeading;
  const char* coAuthorHeading;
  const char* closeCaption;
};

constexpr HelpTexts kFrench{
    .subtitle = "Éditeur de caractères spéciaux des langues sénégalaises",
    .instructions =
        "Cliquez sur les boutons pour insérer les caractères spéciaux des langues "
        "sénégalaises directement dans l'application active (éditeur, navigateur, "
        "messagerie, etc.).",
    .supportHeading = "Contacter le support",
    .authorHeading = "Auteur",
    .coAuthorHeading = "Co-auteur",
    .closeCaption = "Fermer",
};

constexpr HelpTexts kEnglish{
    .subtitle = "Special character editor for Senegalese languages",
    .instructions =
        "Click the buttons to insert special characters used in Senegalese languages "
        "directly into the active application (editor, browser, messaging app, etc.).",
    .supportHeading = "Support",
    .authorHeading = "Author",
    .coAuthorHeading = "Co-author",
    .closeCaption = "Close",
};

// The same in both languages.
constexpr char kProductName[] = "Kelvanu";
constexpr char kSupportAddress[] = "support@kelvanu.org";
constexpr char kAuthorName[] = "Équipe Kelvanu";
constexpr char kAuthorAffiliation[] =
    "Projet Kelvanu\nClavier des langues sénégalaises\nLogiciel libre";
constexpr char kAuthorEmail[] = "e-mail : equipe@kelvanu.org";
constexpr char kDate[] = "décembre 2026";
constexpr char kCoAuthorName[] = "Contributeurs de Kelvanu";
constexpr char kCoAuthorEmail[] = "contributeurs@kelvanu.org";

// ---- Views private to the panel.

// The bar across the top: drags the window, shows the caption, and holds the help and
// close buttons.
class TitleBar : public engine::StatefulView {
 public:
  explicit TitleBar(std::function<void()> onHelp) : onHelp(std::move(onHelp)) {}
  std::unique_ptr<engine::StateBase> createState() const override;

  // Starts help mode; the bar does not wait for it.
  std::function<void()> onHelp;
};

class TitleBarState : public engine::State<TitleBar> {
 public:
  ViewPtr build() override {
    return engine::PanArea(
        {.onPanStart = [] { engine::spawn(plugins::windowManager().startDragging()); }},
        engine::Box(
            {.height = kTitleBarHeight, .fill = kTitleBarColour, .padding = kTitleBarInsets},
            engine::Row(
                {.crossAxis = CrossAxis::Center},
                {
                    engine::Spacer(),
                    engine::Text(kCaption, kCaptionStyle),
                    engine::Expanded(engine::Align(
                        Alignment::CenterRight,
                        engine::Row({.mainAxisSize = engine::MainAxisSize::Min},
                                    {helpButton(), engine::Gap(kButtonGap), closeButton()}))),
                })));
  }

 private:
  ViewPtr helpButton() {
    return engine::PointerRegion(
        {.onEnter = [this] { setState([this] { helpHovered = true; }); },
         .onExit = [this] { setState([this] { helpHovered = false; }); }},
        engine::TapArea({.onTap = [this] { view().onHelp(); }},
                        engine::AnimatedBox({.size = kTitleButtonSize,
                                             .fill = helpHovered ? kHelpHoveredColour : kHelpColour,
                                             .radius = kTitleButtonRadius,
                                             .alignment = Alignment::Center,
                                             .duration = kTitleButtonColourChange,
                                             .curve = engine::Curve::Linear},
                                            engine::Text("?", kHelpMarkStyle))));
  }

  ViewPtr closeButton() {
    return engine::PointerRegion(
        {.onEnter = [this] { setState([this] { closeHovered = true; }); },
         .onExit = [this] { setState([this] { closeHovered = false; }); }},
        engine::TapArea(
            {.onTap = [] { engine::spawn(plugins::windowManager().close()); }},
            engine::AnimatedBox({.size = kTitleButtonSize,
                                 .fill = closeHovered ? kCloseHoveredColour : kCloseColour,
                                 .radius = kTitleButtonRadius,
                                 .alignment = Alignment::Center,
                                 .duration = kTitleButtonColourChange},
                                engine::Text("X", kCloseMarkStyle))));
  }

  bool closeHovered = false;
  bool helpHovered = false;
};

std::unique_ptr<engine::StateBase> TitleBar::createState() const {
  return std::make_unique<TitleBarState>();
}

// One of the two buttons that choose the help page's language.
class LangButton : public engine::StatelessView {
 public:
  LangButton(std::string text, bool selected, std::function<void()> onTap)
      : text(std::move(text)), selected(selected), onTap(std::move(onTap)) {}

  ViewPtr build() const override {
    return engine::PointerRegion(
        {.cursor = engine::Cursor::Click},
        engine::TapArea(
            {.onTap = onTap},
            engine::Box(
                {.size = kLangButtonSize,
                 .fill = selected ? kLangSelectedFill : kLangFill,
                 .border = {.width = 1, .color = selected ? kLangSelectedBorder : kLangBorder},
                 .radius = kLangButtonRadius,
                 .alignment = Alignment::Center},
                engine::Text(text, kLangCaptionStyle))));
  }

  std::string text;
  bool selected;
  std::function<void()> onTap;
};

// The help page: language buttons, the scrolling help text and credits, and the button
// that goes back to the keys.
class HelpView : public engine::StatefulView {
 public:
  explicit HelpView(std::function<void()> onClose) : onClose(std::move(onClose)) {}
  std::unique_ptr<engine::StateBase> createState() const override;

  // Starts keyboard mode again; the page does not wait for it.
  std::function<void()> onClose;
};

class HelpViewState : public engine::State<HelpView> {
 public:
  ViewPtr build() override {
    const HelpTexts& texts = isEnglish ? kEnglish : kFrench;
    return engine::Box({.fill = kPanelBackground, .padding = kHelpInsets},
                       engine::Column({.crossAxis = CrossAxis::Center},
                                      {
                                          languageRow(),
                                          engine::Gap(kSectionGap),
                                          engine::Expanded(engine::ScrollColumn(content(texts))),
                                          engine::Gap(kSectionGap),
                                          closeButton(texts),
                                      }));
  }

 private:
  ViewPtr languageRow() {
    return engine::Row(
        {.mainAxis = MainAxis::Center},
        {
            engine::make<LangButton>(kFrenchCaption, !isEnglish,
                                     [this] { setState([this] { isEnglish = false; }); }),
            engine::Gap(kLangButtonGap),
            engine::make<LangButton>(kEnglishCaption, isEnglish,
                                     [this] { setState([this] { isEnglish = true; }); }),
        });
  }

  static ViewPtr divider() {
    return engine::Divider({.thickness = 1, .color = kDividerColour, .height = 16});
  }

  static std::vector<ViewPtr> content(const HelpTexts& texts) {
    using engine::Gap;
    using engine::Text;
    return {
        Text(kProductName, kTitleStyle),
        Gap(4),
        Text(texts.subtitle, kSubtitleStyle),
        Gap(14),
        engine::Box({.fill = kInstructionFill,
                     .radius = kInstructionRadius,
                     .padding = EdgeInsets::all(kInstructionInset)},
                    Text(texts.instructions, kInstructionStyle)),
        Gap(16),
        divider(),
        Gap(10),
        Text(texts.supportHeading, kHeadingStyle),
        Gap(6),
        Text(kSupportAddress, kDetailStyle),
        Gap(14),
        divider(),
        Gap(10),
        Text(texts.authorHeading, kHeadingStyle),
        Gap(6),
        Text(kAuthorName, kAuthorStyle),
        Gap(6),
        Text(kAuthorAffiliation, kAffiliationStyle),
        Gap(6),
        Text(kAuthorEmail, kDetailStyle),
        Gap(6),
        Text(kDate, kDateStyle),
        Gap(14),
        divider(),
        Gap(10),
        Text(texts.coAuthorHeading, kHeadingStyle),
        Gap(6),
        Text(kCoAuthorName, kDetailStyle),
        Gap(4),
        Text(kCoAuthorEmail, kDetailStyle),
    };
  }

  ViewPtr closeButton(const HelpTexts& texts) {
    return engine::PointerRegion(
        {.cursor = engine::Cursor::Click},
        engine::TapArea({.onTap = [this] { view().onClose(); }},
                        engine::Box({.size = kCloseHelpSize,
                                     .fill = kCloseHelpColour,
                                     .radius = kCloseHelpRadius,
                                     .alignment = Alignment::Center},
                                    engine::Text(texts.closeCaption, kCloseHelpCaptionStyle))));
  }

  // The page shows its English texts; a new page always starts in French.
  bool isEnglish = false;
};

std::unique_ptr<engine::StateBase> HelpView::createState() const {
  return std::make_unique<HelpViewState>();
}

ViewPtr keyRow(const std::array<KeyEntry, kKeysPerRow>& entries) {
  std::vector<ViewPtr> keys;
  keys.reserve(entries.size());
  for (const KeyEntry& entry : entries)
    keys.push_back(engine::make<TikoKeyButton>(entry.at(kLabelKey), entry.at(kCharKey)));
  // The first key touches the left inset and the last the right one.
  return engine::Row({.mainAxis = MainAxis::SpaceBetween}, std::move(keys));
}

ViewPtr keyGrid() {
  std::vector<ViewPtr> rows;
  rows.reserve(kKeyTable.size());
  for (const auto& entries : kKeyTable) rows.push_back(keyRow(entries));
  return engine::Padding(kGridInsets, engine::Column({.mainAxis = MainAxis::SpaceEvenly,
                                                      .crossAxis = CrossAxis::Stretch},
                                                     std::move(rows)));
}

}  // namespace

const KeyTable kKeyTable{{
    {key("\u0181"), key("\u0253"), key("\u018A"), key("\u0257"),   // Ɓ ɓ Ɗ ɗ
     key("\u00C0"), key("\u00E0"), key("\u00D1"), key("\u00F1")},  // À à Ñ ñ
    {key("\u014A"), key("\u014B"), key("\u00C3"), key("\u00E3"),   // Ŋ ŋ Ã ã
     key("\u01B3"), key("\u01B4"), key("\u00C9"), key("\u00E9")},  // Ƴ ƴ É é
    {key("\u00CB"), key("\u00EB"), key("\u00D3"), key("\u00F3"),   // Ë ë Ó ó
     key("\u015C"), key("\u015D"), key("\u0166"), key("\u0167")},  // Ŝ ŝ Ŧ ŧ
}};

std::unique_ptr<engine::StateBase> KeyboardWindow::createState() const {
  return std::make_unique<KeyboardWindowState>();
}

ViewPtr KeyboardWindowState::build() {
  ViewPtr body = showHelp ? engine::make<HelpView>([this] { spawn(_closeHelp()); }) : keyGrid();
  return engine::Page({.background = kPanelBackground},
                      engine::Column({.crossAxis = CrossAxis::Stretch},
                                     {
                                         engine::make<TitleBar>([this] { spawn(_openHelp()); }),
                                         engine::Expanded(std::move(body)),
                                     }));
}

engine::Task<> KeyboardWindowState::_openHelp() {
  setState([this] { showHelp = true; });
  auto& window = plugins::windowManager();
  // Growing: the maximum goes up before the minimum, so the minimum never passes it.
  co_await window.setResizable(true);
  co_await window.setMaximumSize(kHelpSize);
  co_await window.setMinimumSize(kHelpSize);
  co_await window.setSize(kHelpSize);
  co_await window.setResizable(false);
}

engine::Task<> KeyboardWindowState::_closeHelp() {
  setState([this] { showHelp = false; });
  auto& window = plugins::windowManager();
  // Shrinking: the minimum goes down before the maximum.
  co_await window.setResizable(true);
  co_await window.setMinimumSize(kKeyboardSize);
  co_await window.setMaximumSize(kKeyboardSize);
  co_await window.setSize(kKeyboardSize);
  co_await window.setResizable(false);
}

}  // namespace app
