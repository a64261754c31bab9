// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard panel: the whole content of the window once the UI has started. A title
// bar (drag area, caption, help and close buttons) above either the grid of the 24 keys
// of `kKeyTable` or, in help mode, the help page.
//
// Switching modes changes the body first and then the window's geometry through the
// window service; the title bar keeps its state across the switch, while the keys and
// the help page start afresh each time they are shown (the page always in French).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include "engine/core/task.h"
#include "engine/ui/view.h"
#include "ui/panel_geometry.h"

namespace app {

// The keys of `KeyEntry`: the text drawn on the key, and the text it inserts.
inline constexpr char kLabelKey[] = "label";
inline constexpr char kCharKey[] = "char";

// One key: a map with exactly the two entries "label" and "char".
using KeyEntry = std::map<std::string, std::string, std::less<>>;
// Three rows of eight keys, top to bottom and left to right, each capital letter directly
// left of its small letter. Every character is one precomposed code point.
using KeyTable = std::array<std::array<KeyEntry, kKeysPerRow>, kKeyRows>;

extern const KeyTable kKeyTable;

class KeyboardWindow : public engine::StatefulView {
 public:
  std::unique_ptr<engine::StateBase> createState() const override;
};

class KeyboardWindowState : public engine::State<KeyboardWindow> {
 public:
  engine::ViewPtr build() override;

 private:
  // Help mode: the help page, then the help size.
  engine::Task<> _openHelp();
  // Keyboard mode again: the key grid, then the keyboard size.
  engine::Task<> _closeHelp();

  // The help page is shown instead of the key grid.
  bool showHelp = false;
};

}  // namespace app
