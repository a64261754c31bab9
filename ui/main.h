// SPDX-License-Identifier: GPL-3.0-or-later
// The UI library's entry routine and its root views.
//
// `main` runs once, when the engine starts the library: it prepares and shows the window
// through the window service and then runs `TikoKeyboardApp`. If a window-service step
// fails, the root view never starts. `KeyboardHome` shows a plain waiting page until
// keyboard mode is in place, and the keyboard panel from then on.
#pragma once

#include <memory>
#include <string>

#include "engine/core/task.h"
#include "engine/ui/view.h"

namespace app {

engine::Task<> main();

// The text of all the keys of `kKeyTable`, in its order: what they show, and what they
// type. The library names both to the host that loads it.
std::string shownKeyText();
std::string typedKeyText();

// The application shell around `KeyboardHome`. Built once; it never changes.
class TikoKeyboardApp : public engine::StatelessView {
 public:
  engine::ViewPtr build() const override;
};

class KeyboardHome : public engine::StatefulView {
 public:
  std::unique_ptr<engine::StateBase> createState() const override;
};

class KeyboardHomeState : public engine::State<KeyboardHome> {
 public:
  void initState() override;
  engine::ViewPtr build() override;

 private:
  engine::Task<> _enterKeyboardMode();

  // Keyboard mode has been applied; the panel is shown. Goes true once, never back.
  bool keyboardReady = false;
};

}  // namespace app
