// A keyboard-like panel written against the engine as UI code would be: a title bar
// with a caption and two buttons over a grid of 24 keys with shadows and labels, each
// key hovering and pressing with an 80 ms animation. Used by the benchmark and the demo.
#pragma once

#include <array>
#include <string>

#include "engine/ui/ui.h"

namespace demo {

using namespace engine;
using namespace std::chrono_literals;

inline constexpr Size kKeySize{53.39512162875, 33};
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
  ViewPtr build() override {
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

inline std::unique_ptr<StateBase> DemoKey::createState() const {
  return std::make_unique<DemoKeyState>();
}

inline ViewPtr titleButton(std::string label, Color fill) {
  return Box({.size = {28, 22}, .fill = fill, .radius = 3, .alignment = Alignment::Center},
             Text(std::move(label), {.size = 13, .weight = 700, .color = 0xFFFFFFFF}));
}

inline ViewPtr panel() {
  static const std::array<std::array<const char*, 8>, 3> kRows{
      {{"Ɓ", "ɓ", "Ɗ", "ɗ", "À", "à", "Ñ", "ñ"},
       {"Ŋ", "ŋ", "Ã", "ã", "Ƴ", "ƴ", "É", "é"},
       {"Ë", "ë", "Ó", "ó", "Ŝ", "ŝ", "Ŧ", "ŧ"}}};
  std::vector<ViewPtr> rows;
  for (const auto& row : kRows) {
    std::vector<ViewPtr> keys;
    for (const char* label : row) keys.push_back(make<DemoKey>(label));
    rows.push_back(Row({.mainAxis = MainAxis::SpaceBetween}, std::move(keys)));
  }
  ViewPtr titleBar = PanArea(
      {}, Box({.height = 32, .fill = 0xFF444444, .padding = {10, 0, 10, 0}},
              Row({Spacer(),
                   Text("Kelvanu",
                        {.family = "Courier New", .size = 12, .weight = 700, .color = 0xFFDDDDDD}),
                   Expanded(Align(Alignment::CenterRight, Row({.mainAxisSize = MainAxisSize::Min},
                                                              {titleButton("?", 0xFF34495E), Gap(6),
                                                               titleButton("X", 0xFFC0392B)})))})));
  return App(
      {.title = "Kelvanu",
       .debugShowCheckedModeBanner = false,
       .home = Page({.background = 0xFF757575},
                    Column({titleBar, Expanded(Padding({10, 6, 10, 10},
                                                       Column({.mainAxis = MainAxis::SpaceEvenly},
                                                              std::move(rows))))}))});
}

}  // namespace demo
