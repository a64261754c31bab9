// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/panel_place.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/user_files.h"
#include "platform/file_bytes.h"
#include "platform/translation.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::NSPoint;
using platform::NSRect;
using platform::NSSize;

constexpr char kHeader[] = "# Kelvanu: where the panel was when it last ran\n";
// The file is a few dozen bytes; anything larger is not ours.
constexpr std::uintmax_t kMaxFileSize = 4096;
// Coordinates are whole points within what any set of screens can span.
constexpr long kMaxCoordinate = 1 << 20;
constexpr auto kSaveDelay = 500ms;

std::optional<long> coordinate(std::string_view line, std::string_view key) {
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=')
    return std::nullopt;
  std::string_view digits = line.substr(key.size() + 1);
  long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < -kMaxCoordinate || value > kMaxCoordinate) return std::nullopt;
  return value;
}

bool inside(NSPoint origin, NSSize size, const NSRect& screen) {
  return origin.x >= screen.minX() && origin.y >= screen.minY() &&
         origin.x + size.width <= screen.maxX() && origin.y + size.height <= screen.maxY();
}

}  // namespace

PanelPlace::PanelPlace(fs::path file) : file_(std::move(file)) {}

PanelPlace::~PanelPlace() {
  if (saveTimer_ != 0 && platform::hasRunLoop()) platform::runLoop().cancelTimer(saveTimer_);
}

std::optional<fs::path> PanelPlace::defaultFile() {
  auto state = xdgFolder("XDG_STATE_HOME", ".local/state");
  if (!state) return std::nullopt;
  return *state / "kelvanu" / "place";
}

std::string PanelPlace::format(NSPoint origin) {
  return std::string(kHeader) + "x=" + std::to_string(std::lround(origin.x)) +
         "\ny=" + std::to_string(std::lround(origin.y)) + "\n";
}

std::optional<NSPoint> PanelPlace::parse(const std::string& text) {
  if (!text.starts_with(kHeader)) return std::nullopt;
  // Exactly two lines after the header, each ended by a newline.
  std::string_view body = std::string_view(text).substr(std::string_view(kHeader).size());
  auto endOfX = body.find('\n');
  if (endOfX == std::string_view::npos) return std::nullopt;
  std::string_view x = body.substr(0, endOfX), rest = body.substr(endOfX + 1);
  auto endOfY = rest.find('\n');
  if (endOfY == std::string_view::npos || endOfY + 1 != rest.size()) return std::nullopt;
  std::string_view y = rest.substr(0, endOfY);
  auto left = coordinate(x, "x"), top = coordinate(y, "y");
  if (!left || !top) return std::nullopt;
  return NSPoint{static_cast<double>(*left), static_cast<double>(*top)};
}

void PanelPlace::load() {
  remembered_.reset();
  std::error_code error;
  auto status = fs::symlink_status(file_, error);
  if (error || status.type() == fs::file_type::not_found) return;  // A first run.
  auto ignore = [&](const std::string& why) {
    std::fprintf(stderr, "kelvanu: %s: %s\n", file_.string().c_str(),
                 platform::fillIn(_("%s; the panel starts centred"), {why}).c_str());
  };
  if (status.type() != fs::file_type::regular) return ignore(_("not a regular file"));
  auto size = fs::file_size(file_, error);
  if (error || size > kMaxFileSize) return ignore(_("not a place this program wrote"));
  auto text = platform::readFileBytes(file_.string(), kMaxFileSize);
  if (!text) return ignore(_("cannot be read"));
  remembered_ = parse(*text);
  if (!remembered_) return ignore(_("not a place this program wrote"));
  current_ = remembered_;
}

std::optional<NSPoint> PanelPlace::originFor(NSSize size,
                                             const std::vector<NSRect>& screens) const {
  if (!remembered_) return std::nullopt;
  for (const NSRect& screen : screens)
    if (inside(*remembered_, size, screen)) return remembered_;
  return std::nullopt;
}

void PanelPlace::panelMoved(NSPoint origin) {
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
  NSPoint whole{std::round(origin.x), std::round(origin.y)};
  if (current_ && *current_ == whole) return;
  current_ = whole;
  changed_ = true;
  if (!platform::hasRunLoop()) return;
  if (saveTimer_ != 0) platform::runLoop().cancelTimer(saveTimer_);
  saveTimer_ = platform::runLoop().addTimer(kSaveDelay, [this] {
    saveTimer_ = 0;
    saveIfChanged();
  });
}

void PanelPlace::panelPlaced(NSPoint origin) {
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
  current_ = NSPoint{std::round(origin.x), std::round(origin.y)};
}

void PanelPlace::saveIfChanged() {
  if (!changed_ || !current_) return;
  changed_ = false;
  platform::Status written = writeFileAtomically(file_, format(*current_), 0600);
  if (!written && !reportedWriteFailure_) {
    reportedWriteFailure_ = true;
    std::fprintf(
        stderr, "kelvanu: %s\n",
        platform::fillIn(_("cannot keep the panel's place: %s"), {written.error()}).c_str());
  }
}

}  // namespace host
