// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/data_control_clipboard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

#include "platform/wayland/protocols/wlr-data-control-unstable-v1-client.h"

namespace platform::wayland {
namespace {

// UTF-8 text under every name that programs ask for it by; STRING, which is Latin-1 by
// X's definition, only for text that Latin-1 can hold, converted.
constexpr const char* kUtf8Types[] = {"text/plain;charset=utf-8", "UTF8_STRING", "TEXT"};
constexpr const char* kLatin1Type = "STRING";

// `utf8` in Latin-1, or nothing when a character is beyond it (or the text is not UTF-8).
std::optional<std::string> toLatin1(const std::string& utf8) {
  std::string latin1;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      latin1.push_back(static_cast<char>(lead));
      ++i;
    } else if ((lead == 0xc2 || lead == 0xc3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xc0) == 0x80) {
      // The lead byte gives the top two bits and the second byte the low six: é is c3 a9, so 0x03
      // << 6 is 0xc0, and 0x29 added to it makes 0xe9. A lead of c2 covers U+0080 to U+00BF, c3
      // covers U+00C0 to U+00FF.
      latin1.push_back(static_cast<char>(((lead & 0x1f) << 6) |
                                         (static_cast<unsigned char>(utf8[i + 1]) & 0x3f)));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  // Empty text ends here as an empty string, not as nothing, so STRING is still offered for it.
  return latin1;
}

const zwlr_data_control_source_v1_listener kSourceListener = {
    .send =
        [](void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd) {
          static_cast<DataControlClipboard*>(data)->sourceSend(source, mimeType, fd);
        },
    .cancelled =
        [](void* data, zwlr_data_control_source_v1* source) {
          static_cast<DataControlClipboard*>(data)->sourceCancelled(source);
        },
};

const zwlr_data_control_device_v1_listener kDeviceListener = {
    .data_offer =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
          static_cast<DataControlClipboard*>(data)->deviceOffer(offer);
        },
    .selection =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
          static_cast<DataControlClipboard*>(data)->deviceSelection(offer, false);
        },
    .finished =
        [](void* data, zwlr_data_control_device_v1*) {
          static_cast<DataControlClipboard*>(data)->deviceFinished();
        },
    .primary_selection =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
          static_cast<DataControlClipboard*>(data)->deviceSelection(offer, true);
        },
};

const wl_callback_listener kWriteDoneListener = {
    .done = [](void* data, wl_callback* callback,
               uint32_t) { static_cast<DataControlClipboard*>(data)->writeInPlace(callback); },
};

}  // namespace

DataControlClipboard::DataControlClipboard(wl_display* display,
                                           zwlr_data_control_manager_v1* manager, wl_seat* seat,
                                           std::function<void()> flush,
                                           std::function<bool()> canSend)
    : display_(display), manager_(manager), flush_(std::move(flush)), canSend_(std::move(canSend)) {
  // A reader that goes away while we write to it must not end the program.
  signal(SIGPIPE, SIG_IGN);
  // Without a manager or a seat `device_` stays null, and `write` then reports failure through its
  // callback.
  if (manager_ != nullptr && seat != nullptr) {
    device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat);
    zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
  }
}

// Writes still waiting or unconfirmed are dropped without their Done being called. Destroying the
// sync callbacks keeps their listener from running with a dangling `this`.
DataControlClipboard::~DataControlClipboard() {
  for (auto& [sync, done] : pendingWrites_) wl_callback_destroy(sync);
  pendingWrites_.clear();
  for (auto& [fd, transfer] : transfers_) {
    // The run loop may already be gone here, and a watch of 0 means that none was set.
    if (transfer.watch != 0 && hasRunLoop()) runLoop().unwatch(transfer.watch);
    close(fd);
  }
  transfers_.clear();
  for (auto& [source, text] : sources_) zwlr_data_control_source_v1_destroy(source);
  dropOffer(selectionOffer_);
  // One offer can sit in both slots; comparing the pointers keeps it from being destroyed twice.
  if (primaryOffer_ != selectionOffer_) dropOffer(primaryOffer_);
  if (device_ != nullptr) zwlr_data_control_device_v1_destroy(device_);
}

// With no device, `done` runs before this returns. Otherwise it runs from `writeInPlace`, or from
// `resume` if the device has gone by then.
void DataControlClipboard::write(std::string utf8, Done done) {
  if (device_ == nullptr) {
    done("the compositor gave no clipboard device for the seat");
    return;
  }
  waiting_.emplace_back(std::move(utf8), std::move(done));
  resume();
}

// Does nothing while a sync is outstanding or the connection is full. If A is in flight when B and
// C arrive, the reply to A leads back here, only C's text is sent, and the callbacks of B and C
// both wait on C's sync.
void DataControlClipboard::resume() {
  if (waiting_.empty() || !pendingWrites_.empty() || !canSend_()) return;
  std::vector<Done> dones;
  std::string newest;
  for (auto& [utf8, done] : waiting_) {
    newest = std::move(utf8);
    dones.push_back(std::move(done));
  }
  // Emptied before a Done can run, since one that calls `write` again may add to this queue.
  waiting_.clear();
  if (device_ == nullptr) {
    for (Done& done : dones) done("the compositor gave no clipboard device for the seat");
    return;
  }
  send(std::move(newest), std::move(dones));
}

// Offers the types before set_selection, as the protocol demands, and puts the sync after it, so
// that the reply shows the selection was handled. No event is dispatched in between, so `sources_`
// can be filled after the listener is set. The caller must have checked `device_`.
void DataControlClipboard::send(std::string utf8, std::vector<Done> done) {
  zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager_);
  zwlr_data_control_source_v1_add_listener(source, &kSourceListener, this);
  for (const char* type : kUtf8Types) zwlr_data_control_source_v1_offer(source, type);
  std::optional<std::string> latin1 = toLatin1(utf8);
  if (latin1) zwlr_data_control_source_v1_offer(source, kLatin1Type);
  zwlr_data_control_device_v1_set_selection(device_, source);
  // The old source is cancelled by the compositor; it stays until then so that requests
  // already on their way to it are still answered.
  Texts& texts = sources_[source];
  texts.utf8 = std::make_shared<const std::string>(std::move(utf8));
  if (latin1) texts.latin1 = std::make_shared<const std::string>(std::move(*latin1));
  wl_callback* sync = wl_display_sync(display_);
  wl_callback_add_listener(sync, &kWriteDoneListener, this);
  pendingWrites_[sync] = std::move(done);
  flush_();
}

void DataControlClipboard::writeInPlace(wl_callback* sync) {
  wl_callback_destroy(sync);
  const auto found = pendingWrites_.find(sync);
  if (found == pendingWrites_.end()) return;
  std::vector<Done> dones = std::move(found->second);
  // Erased before the callbacks run, so that a Done that calls `write` finds nothing in flight and
  // its text can go out at once. The `resume` below then takes up whatever still waits.
  pendingWrites_.erase(found);
  for (Done& done : dones) done(std::nullopt);
  resume();
}

void DataControlClipboard::sourceSend(zwlr_data_control_source_v1* source, const char* mimeType,
                                      int fd) {
  const auto found = sources_.find(source);
  // Any type other than STRING, a null one included, gets the UTF-8 text.
  const bool latin1 = mimeType != nullptr && std::strcmp(mimeType, kLatin1Type) == 0;
  if (found == sources_.end() || (latin1 && !found->second.latin1)) {
    close(fd);
    return;
  }
  // With a non-blocking descriptor a slow reader costs a wait on the run loop instead of stalling
  // it.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    close(fd);
    return;
  }
  transfers_[fd] = Transfer{.text = latin1 ? found->second.latin1 : found->second.utf8};
  serve(fd);
}

// Runs first from `sourceSend`, then from the run loop when `fd` turns writable, each time going
// on from `written`. If a pipe takes 65536 of 100000 bytes, the next write gives EAGAIN, a watch
// is set, and the later call starts at offset 65536 with 34464 left. Empty text skips the loop, so
// the reader just sees the end of the data.
void DataControlClipboard::serve(int fd) {
  const auto found = transfers_.find(fd);
  if (found == transfers_.end()) return;
  Transfer& transfer = found->second;
  const std::string& text = *transfer.text;
  while (transfer.written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + transfer.written, text.size() - transfer.written);
    if (n > 0) {
      transfer.written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (transfer.watch == 0)
        transfer.watch = runLoop().watchWritable(fd, [this, fd] { serve(fd); });
      return;
    }
    break;  // The reader went away.
  }
  // Finished transfers and lost readers both end here. The watch goes before the close, because
  // the system may give the same number to a new descriptor.
  if (transfer.watch != 0) runLoop().unwatch(transfer.watch);
  close(fd);
  transfers_.erase(found);
}

void DataControlClipboard::sourceCancelled(zwlr_data_control_source_v1* source) {
  // Another selection replaced this one; transfers under way finish with their own copy.
  sources_.erase(source);
  zwlr_data_control_source_v1_destroy(source);
  flush_();
}

void DataControlClipboard::deviceOffer(zwlr_data_control_offer_v1* offer) {
  // The offer is announced before the selection event that names it; it is kept and
  // dropped from there. Its mime types are of no interest: we never read the clipboard.
  (void)offer;
}

void DataControlClipboard::dropOffer(zwlr_data_control_offer_v1* offer) {
  if (offer != nullptr) zwlr_data_control_offer_v1_destroy(offer);
}

// `offer` is null when the selection is empty. The old offer is destroyed unless the event names
// it again or the other slot still holds it; in that last case it goes when the other slot moves
// on.
void DataControlClipboard::deviceSelection(zwlr_data_control_offer_v1* offer, bool primary) {
  zwlr_data_control_offer_v1*& slot = primary ? primaryOffer_ : selectionOffer_;
  zwlr_data_control_offer_v1* other = primary ? selectionOffer_ : primaryOffer_;
  if (slot != nullptr && slot != offer && slot != other) dropOffer(slot);
  slot = offer;
}

void DataControlClipboard::deviceFinished() {
  // The device is no longer valid (its seat went away).
  if (device_ != nullptr) zwlr_data_control_device_v1_destroy(device_);
  // Null makes later writes fail at once; those already waiting fail in the next `resume` that
  // gets past its checks.
  device_ = nullptr;
  flush_();
}

}  // namespace platform::wayland
