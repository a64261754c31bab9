// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/panel_zoom.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/command_line.h"
#include "host/user_files.h"
#include "platform/file_bytes.h"
#include "platform/translation.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kHeader[] = "# Kelvanu: how many times its size the panel is drawn\n";
constexpr std::uintmax_t kMaxFileSize = 4096;
constexpr auto kSaveDelay = 500ms;
// The sizes Ctrl and the wheel go through.
constexpr std::array kSteps{0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

}  // namespace

PanelZoom::PanelZoom(fs::path file) : file_(std::move(file)) {}

PanelZoom::~PanelZoom() {
  if (saveTimer_ != 0 && platform::hasRunLoop()) platform::runLoop().cancelTimer(saveTimer_);
  if (waiting_) save(*waiting_);
}

std::optional<fs::path> PanelZoom::defaultFile() {
  auto state = xdgFolder("XDG_STATE_HOME", ".local/state");
  if (!state) return std::nullopt;
  return *state / "kelvanu" / "zoom";
}

std::string PanelZoom::format(double zoom) {
  char number[32];
  auto [end, error] = std::to_chars(number, number + sizeof number, zoom);
  (void)error;
  return std::string(kHeader) + "zoom=" + std::string(number, end) + "\n";
}

std::optional<double> PanelZoom::parse(const std::string& text) {
  if (!text.starts_with(kHeader) || !text.ends_with("\n")) return std::nullopt;
  std::string_view line(text);
  line.remove_prefix(std::string_view(kHeader).size());
  line.remove_suffix(1);
  if (!line.starts_with("zoom=")) return std::nullopt;
  line.remove_prefix(5);
  double zoom = 0;
  auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), zoom);
  if (line.empty() || error != std::errc() || end != line.data() + line.size() ||
      !std::isfinite(zoom) || zoom < kMinZoom || zoom > kMaxZoom)
    return std::nullopt;
  return zoom;
}

double PanelZoom::load() {
  std::error_code error;
  auto status = fs::symlink_status(file_, error);
  if (error || status.type() == fs::file_type::not_found) return 1.0;
  auto ignore = [&](const char* why) {
    std::fprintf(stderr, "kelvanu: %s: %s\n", file_.string().c_str(),
                 platform::fillIn(_("%s; the panel has its own size"), {why}).c_str());
    return 1.0;
  };
  if (status.type() != fs::file_type::regular) return ignore(_("not a regular file"));
  auto size = fs::file_size(file_, error);
  if (error || size > kMaxFileSize) return ignore(_("not a zoom this program wrote"));
  auto text = platform::readFileBytes(file_.string(), kMaxFileSize);
  if (!text) return ignore(_("cannot be read"));
  auto zoom = parse(*text);
  if (!zoom) return ignore(_("not a zoom this program wrote"));
  return *zoom;
}

void PanelZoom::save(double zoom) {
  waiting_.reset();
  platform::Status written = writeFileAtomically(file_, format(zoom), 0600);
  if (!written && !reportedWriteFailure_) {
    reportedWriteFailure_ = true;
    std::fprintf(
        stderr, "kelvanu: %s\n",
        platform::fillIn(_("cannot keep the panel's zoom: %s"), {written.error()}).c_str());
  }
}

void PanelZoom::saveSoon(double zoom) {
  waiting_ = zoom;
  if (!platform::hasRunLoop()) return save(zoom);
  if (saveTimer_ != 0) platform::runLoop().cancelTimer(saveTimer_);
  saveTimer_ = platform::runLoop().addTimer(kSaveDelay, [this] {
    saveTimer_ = 0;
    if (waiting_) save(*waiting_);
  });
}

double PanelZoom::step(double zoom, bool larger) {
  // A zoom between two steps goes to the nearer one in the asked direction.
  constexpr double kSlack = 1e-9;
  if (larger) {
    for (double next : kSteps)
      if (next > zoom + kSlack) return next;
    return std::min(zoom, kMaxZoom);
  }
  for (auto next = kSteps.rbegin(); next != kSteps.rend(); ++next)
    if (*next < zoom - kSlack) return *next;
  return std::max(zoom, kMinZoom);
}

}  // namespace host
