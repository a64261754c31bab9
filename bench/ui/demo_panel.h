// SPDX-License-Identifier: GPL-3.0-or-later
// A keyboard-like panel written against the engine as UI code would be: a title bar
// with a caption and two buttons over a grid of 24 keys with shadows and labels, each
// key hovering and pressing with an 80 ms animation. Used by the benchmark and the demo.
#pragma once

#include <array>
#include <string>

#include "engine/ui/ui.h"
#include "ui/panel_geometry.h"

namespace demo {

using namespace engine;
using namespace std::chrono_literals;

// Builds two view trees for the engine: a panel of 24 keys under a title bar, and a longer page
// whose middle part scrolls. panel() turns a table of labels into rows of DemoKey views. Each
// key's state object holds two flags, which the pointer callbacks change through setState, so the
// key is built again with another fill and shadow and AnimatedBox eases to them. The buttons in
// the title bar and on the page are plain boxes without callbacks, so they never react to the
// pointer.
inline constexpr Size kKeySize = app::kKeySize;
// Colours carry their alpha in the top byte: 0xDD is 221 of 255, so the labels are black at about
// 87 %.
inline const TextStyle kLabelStyle{
    .family = "Courier New", .size = 20, .weight = 600, .color = 0xDD000000};

class DemoKey : public StatefulView {
 public:
  explicit DemoKey(std::string label) : label(std::move(label)) {}
  std::unique_ptr<StateBase> createState() const override;
  std::string label;
};

class DemoKeyState : public State<DemoKey> {
 public:
  // The look follows from the two flags alone, with pressed tested before hovered: when both are
  // set the fill is 0xFF888888 and the shadow list is empty; hovered alone gives 0xFFE0E0E0 and
  // keeps the shadow.
  ViewPtr build() override {
    // Leaving the region clears pressed as well as hovered, so a key left with the button still
    // down returns to its resting look without waiting for a tap-up or a cancel.
    return PointerRegion(
        {.onEnter = [this] { setState([&] { hovered = true; }); },
         .onExit = [this] { setState([&] { hovered = pressed = false; }); }},
        TapArea(
            {.onTapDown = [this] { setState([&] { pressed = true; }); },
             .onTapUp = [this] { setState([&] { pressed = false; }); },
             .onTapCancel = [this] { setState([&] { pressed = false; }); }},
            AnimatedBox(
                {.size = kKeySize,
                 .fill = pressed   ? 0xFF888888
                         : hovered ? 0xFFE0E0E0
                                   : 0xFFCCCCCC,
                 .shadows = pressed ? Shadows{}
                                    : Shadows{{.color = 0x59000000, .offset = {0, 2}, .blur = 3}},
                 .radius = 4,
                 .alignment = Alignment::Center,
                 .duration = 80ms,
                 .curve = Curve::Linear},
                Text(view().label, kLabelStyle))));
  }
  bool hovered = false;
  bool pressed = false;
};

// Defined below DemoKeyState because make_unique needs the complete type; inline because the
// header may be included in several sources.
inline std::unique_ptr<StateBase> DemoKey::createState() const {
  return std::make_unique<DemoKeyState>();
}

inline ViewPtr titleButton(std::string label, Color fill) {
  return Box({.size = {28, 22}, .fill = fill, .radius = 3, .alignment = Alignment::Center},
             Text(std::move(label), {.size = 13, .weight = 700, .color = 0xFFFFFFFF}));
}

inline ViewPtr panel() {
  // Each row pairs a capital with its small letter. The sizes are fixed: a row given fewer than
  // eight labels would end in null pointers, from which DemoKey's std::string cannot be made.
  static const std::array<std::array<const char*, 8>, 3> kRows{
      {{"Ɓ", "ɓ", "Ɗ", "ɗ", "À", "à", "Ñ", "ñ"},
       {"Ŋ", "ŋ", "Ã", "ã", "Ƴ", "ƴ", "É", "é"},
       {"Ë", "ë", "Ó", "ó", "Ŝ", "ŝ", "Ŧ", "ŧ"}}};
  std::vector<ViewPtr> rows;
  for (const auto& row : kRows) {
    std::vector<ViewPtr> keys;
    for (const char* label : row) keys.push_back(make<DemoKey>(label));
    // The keys keep their fixed width, and the width they leave is shared among the seven gaps
    // between them, so the outer keys touch the padding.
    rows.push_back(Row({.mainAxis = MainAxis::SpaceBetween}, std::move(keys)));
  }
  // The inner row needs MainAxisSize::Min to be only as wide as its two buttons; if it filled the
  // Expanded part, Align would have no room in which to push them to the right.
  ViewPtr titleBar = PanArea(
      {}, Box({.height = 32, .fill = 0xFF444444, .padding = {10, 0, 10, 0}},
              Row({Spacer(),
                   Text("Kelvanu",
                        {.family = "Courier New", .size = 12, .weight = 700, .color = 0xFFDDDDDD}),
                   Expanded(Align(Alignment::CenterRight, Row({.mainAxisSize = MainAxisSize::Min},
                                                              {titleButton("?", 0xFF34495E), Gap(6),
                                                               titleButton("X", 0xFFC0392B)})))})));
  // The rows get the height left under the title bar. For a panel 185 high that is 185 - 32 - 6 -
  // 10 = 137; three rows of keys 33 high leave 38, which SpaceEvenly splits into four gaps of 9.5,
  // above, between and below the rows.
  return App(
      {.title = "Kelvanu",
       .debugShowCheckedModeBanner = false,
       .home = Page({.background = 0xFF757575},
                    Column({titleBar, Expanded(Padding({10, 6, 10, 10},
                                                       Column({.mainAxis = MainAxis::SpaceEvenly},
                                                              std::move(rows))))}))});
}

// A help-like page: bordered buttons, centred multi-line text, dividers and a scrolling
// column between fixed parts.
inline ViewPtr helpPage() {
  // Selection changes only the fill and the border's alpha, 0xB3 against 0x3D; the size stays the
  // same, so the layout does not depend on it.
  auto button = [](std::string text, bool selected) {
    return Box({.size = {92, 28},
                .fill = selected ? 0xFF5DADE2 : 0xFF34495E,
                .border = {.width = 1, .color = selected ? 0xB3FFFFFF : 0x3DFFFFFF},
                .radius = 4,
                .alignment = Alignment::Center},
               Text(std::move(text), {.size = 12, .weight = 700, .color = 0xFFFFFFFF}));
  };
  const TextStyle body{.size = 12, .color = 0xFFEEEEEE, .align = TextAlign::Center};
  const DividerOptions divider{.thickness = 1, .color = 0x3DFFFFFF, .height = 16};
  std::vector<ViewPtr> items{
      Text("Kelvanu", {.family = "Courier New", .size = 20, .weight = 700, .color = 0xFFFFFFFF}),
      Gap(4),
      Text("Éditeur de caractères spéciaux des langues sénégalaises", body),
      Gap(14),
      Box({.fill = 0x22FFFFFF, .radius = 6, .padding = EdgeInsets::all(10)},
          Text("Cliquez sur les boutons pour insérer les caractères spéciaux\ndirectement dans "
               "l'application active.",
               {.size = 13, .color = 0xFFCDE8FF, .height = 1.35, .align = TextAlign::Center})),
      Gap(16),
      Divider(divider),
      Gap(10)};
  // Twelve blocks make the column long enough to scroll: three lines of 12 × 1.4 = 16.8 and a
  // divider of 16 come to 66.4 a block, about 797 in all even without the names, more than a page
  // 640 high can show.
  for (int i = 0; i < 12; ++i) {
    items.push_back(
        Text("Auteur " + std::to_string(i + 1), {.size = 13, .weight = 700, .color = 0xFFFFFFFF}));
    items.push_back(
        Text("Université\nÉcole\nDépartement",
             {.size = 12, .color = 0xFFEEEEEE, .height = 1.4, .align = TextAlign::Center}));
    items.push_back(Divider(divider));
  }
  // Only the items scroll. Expanded gives ScrollColumn the height left between the language row
  // and the bottom button, which stay in place.
  return App(
      {.title = "Kelvanu",
       .home = Page(
           {.background = 0xFF757575},
           Padding(
               {18, 14, 18, 14},
               Column({Row({.mainAxis = MainAxis::Center},
                           {button("Français", true), Gap(8), button("English", false)}),
                       Gap(12), Expanded(ScrollColumn(std::move(items))), Gap(12),
                       Box({.size = {120, 30},
                            .fill = 0xFFC0392B,
                            .radius = 4,
                            .alignment = Alignment::Center},
                           Text("Fermer", {.size = 13, .weight = 700, .color = 0xFFFFFFFF}))})))});
}

}  // namespace demo
