// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's remembered place: where the keyboard panel was when the program last ran,
// kept in $XDG_STATE_HOME/kelvanu/place (by default ~/.local/state/kelvanu/place).
//
// Promise: a state file that cannot be read as one this program wrote is ignored with one
// line on standard error, never more; a place is used only when the whole panel would lie
// on one of the current screens; writes are atomic, and a failed write is reported once
// per run on standard error and changes nothing else.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/run_loop.h"
#include "platform/status.h"

namespace host {

class PanelPlace {
 public:
  explicit PanelPlace(std::filesystem::path file);
  ~PanelPlace();
  PanelPlace(const PanelPlace&) = delete;
  PanelPlace& operator=(const PanelPlace&) = delete;

  // The state file of this user; nullopt without XDG_STATE_HOME and HOME.
  static std::optional<std::filesystem::path> defaultFile();

  const std::filesystem::path& file() const { return file_; }

  // Reads the state file. No file is a first run; a damaged one is reported and ignored.
  void load();
  std::optional<platform::NSPoint> remembered() const { return remembered_; }
  // The remembered origin, when a panel of `size` there lies wholly inside one of
  // `screens` (their frames).
  std::optional<platform::NSPoint> originFor(platform::NSSize size,
                                             const std::vector<platform::NSRect>& screens) const;

  // The panel is now at `origin`; the place is written a moment after the last move, so
  // that a drag writes it once.
  void panelMoved(platform::NSPoint origin);
  // The program put the panel at `origin` on its own (centred, since the place kept does
  // not fit the screens of this start): that is where it is, but the place the user chose
  // stays the one kept until the panel is moved.
  void panelPlaced(platform::NSPoint origin);
  // Writes the place now if it changed since the last write.
  void saveIfChanged();

  // The file's text for `origin`, and the origin in a file's text (nullopt when it is not
  // a file this program writes).
  static std::string format(platform::NSPoint origin);
  static std::optional<platform::NSPoint> parse(const std::string& text);

 private:
  std::filesystem::path file_;
  std::optional<platform::NSPoint> remembered_;
  std::optional<platform::NSPoint> current_;
  bool changed_ = false;
  bool reportedWriteFailure_ = false;
  platform::RunLoop::Id saveTimer_ = 0;
};

}  // namespace host
