// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's zoom: how many times its size the user wants the panel drawn, kept beside
// its place in $XDG_STATE_HOME/kelvanu/zoom (by default ~/.local/state/kelvanu/zoom).
//
// Promise: a file that cannot be read as one this program wrote is ignored with one line on
// standard error (the panel then has its own size); writes are atomic; a failed write is
// reported once per run and changes nothing else.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/run_loop.h"

namespace host {

class PanelZoom {
 public:
  explicit PanelZoom(std::filesystem::path file);
  ~PanelZoom();
  PanelZoom(const PanelZoom&) = delete;
  PanelZoom& operator=(const PanelZoom&) = delete;

  // The state file of this user; nullopt without XDG_STATE_HOME and HOME.
  static std::optional<std::filesystem::path> defaultFile();

  // Reads the state file: the zoom kept there, 1 when there is none (or a damaged one).
  double load();
  // Keeps `zoom` now.
  void save(double zoom);
  // Keeps `zoom` a moment after the last change, so that a turn of the wheel writes once;
  // the destructor writes what is still waiting.
  void saveSoon(double zoom);

  // The next zoom step from `zoom`, larger (`larger`) or smaller, within kMinZoom and
  // kMaxZoom; `zoom` itself at either end.
  static double step(double zoom, bool larger);

  static std::string format(double zoom);
  static std::optional<double> parse(const std::string& text);

 private:
  std::filesystem::path file_;
  std::optional<double> waiting_;
  bool reportedWriteFailure_ = false;
  platform::RunLoop::Id saveTimer_ = 0;
};

}  // namespace host
