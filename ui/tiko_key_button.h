// SPDX-License-Identifier: GPL-3.0-or-later
// One key of the on-screen keyboard: a grey box with its label that follows hover and
// press, and inserts its character when clicked.
//
// A click writes `character` to the clipboard and then asks the host, with "paste" on the
// simulate channel, to type it into the application that has the keyboard focus. The key
// only ever draws `label` and only ever inserts `character`. Each click inserts once,
// without queueing behind earlier clicks; a failed request is written to the debug log.
#pragma once

#include <memory>
#include <string>

#include "engine/core/task.h"
#include "engine/ui/view.h"

namespace app {

class TikoKeyButton : public engine::StatefulView {
 public:
  TikoKeyButton(std::string label, std::string character)
      : label(std::move(label)), character(std::move(character)) {}
  std::unique_ptr<engine::StateBase> createState() const override;

  std::string label;
  std::string character;
};

class TikoKeyButtonState : public engine::State<TikoKeyButton> {
 public:
  engine::ViewPtr build() override;

 private:
  void onPointerEnter();
  void onPointerExit();
  void onTapDown();
  void onTapUp();
  void onTapCancel();

  engine::Task<> _insertCharacter();
  // Sent as "isMac" with every request; the same for every key.
  static bool _isMac();

  bool hovered = false;
  bool pressed = false;
};

}  // namespace app
