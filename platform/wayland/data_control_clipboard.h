// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard through the wlr data-control protocol, which sets the selection without a
// surface and without the keyboard focus.
//
// Promise: a write completes once the compositor has the new selection (the reply to a
// sync sent after it); the text is then served, as text/plain;charset=utf-8, UTF8_STRING
// or TEXT, and as STRING (Latin-1) when Latin-1 holds it, to every client that asks, from
// the run loop with non-blocking writes, for as long as the selection stays ours. One write
// is in flight at a time: those made meanwhile wait, and the next selection set holds the
// newest of them (the ones before it would be replaced at once), completing them all, in
// order. Each selection costs the compositor a source, an offer and their events; a burst
// of them, one per click, would have it give up on the connection.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/run_loop.h"

struct wl_callback;
struct wl_display;
struct wl_seat;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace platform::wayland {

class DataControlClipboard {
 public:
  using Done = std::function<void(std::optional<std::string> failure)>;

  // `flush` sends the requests made so far to the compositor; `canSend` says whether the
  // connection takes more now.
  DataControlClipboard(wl_display* display, zwlr_data_control_manager_v1* manager, wl_seat* seat,
                       std::function<void()> flush, std::function<bool()> canSend);
  ~DataControlClipboard();
  DataControlClipboard(const DataControlClipboard&) = delete;
  DataControlClipboard& operator=(const DataControlClipboard&) = delete;

  // Writes wait, in order, while another is in flight or the connection takes nothing more.
  void write(std::string utf8, Done done);
  // Makes the writes that waited, once the connection takes more again.
  void resume();

  // Protocol callbacks.
  void writeInPlace(wl_callback* sync);
  void sourceSend(zwlr_data_control_source_v1* source, const char* mimeType, int fd);
  void sourceCancelled(zwlr_data_control_source_v1* source);
  void deviceOffer(zwlr_data_control_offer_v1* offer);
  void deviceSelection(zwlr_data_control_offer_v1* offer, bool primary);
  void deviceFinished();

 private:
  struct Transfer {
    std::shared_ptr<const std::string> text;
    std::size_t written = 0;
    RunLoop::Id watch = 0;
  };

  void serve(int fd);
  void send(std::string utf8, std::vector<Done> done);
  void dropOffer(zwlr_data_control_offer_v1* offer);

  wl_display* display_;
  zwlr_data_control_manager_v1* manager_;
  zwlr_data_control_device_v1* device_ = nullptr;
  std::function<void()> flush_;
  std::function<bool()> canSend_;
  std::deque<std::pair<std::string, Done>> waiting_;
  // Our sources that the compositor has not cancelled yet, each with its text (shared
  // with transfers under way): a request may still reach one that a newer write replaced.
  struct Texts {
    std::shared_ptr<const std::string> utf8;
    std::shared_ptr<const std::string> latin1;
  };
  std::map<zwlr_data_control_source_v1*, Texts> sources_;
  // Offers the compositor announced, for the selection and the primary selection.
  zwlr_data_control_offer_v1* selectionOffer_ = nullptr;
  zwlr_data_control_offer_v1* primaryOffer_ = nullptr;
  std::map<int, Transfer> transfers_;
  // Writes waiting for the compositor's answer to the sync sent after them.
  std::map<wl_callback*, std::vector<Done>> pendingWrites_;
};

}  // namespace platform::wayland
