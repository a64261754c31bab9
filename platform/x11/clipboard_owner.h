// SPDX-License-Identifier: GPL-3.0-or-later
// Puts plain text on the X CLIPBOARD selection and serves it to other clients.
//
// Promise: a write's `done` runs on the run loop, once: with no failure once the server
// has accepted this client's claim of CLIPBOARD with the new text (another client may
// take it a moment later: the last writer wins), or with a one-line failure when the
// server refused the claim. The text is served from a small unmapped window of its own until
// another client takes the selection. The owner routes every event of the display
// through `handleEvent`; it takes the selection events of its window.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

class ClipboardOwner {
 public:
  using Done = std::function<void(std::optional<std::string> failure)>;

  explicit ClipboardOwner(Display* display);
  // Gives up the selection and destroys the window. Call `handOverToManager` first to
  // keep the text on the clipboard after exit.
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // Replaces the clipboard's content with `utf8`. `timestamp` is the time of the user
  // event that caused the write; CurrentTime asks the server for its current time
  // instead (a blocking round trip). Fails for text that is not valid UTF-8.
  // `alongside`, when given, sends requests that go out in the same write as the claim
  // and its check (the question where a click's letter goes); it is called once, and not
  // at all for a write that fails before any claim.
  void write(std::string utf8, Time timestamp, Done done,
             const std::function<void()>& alongside = {});

  // Takes SelectionRequest, SelectionClear and SelectionNotify for this window and the
  // PropertyNotify of its own timestamp requests; false for every other event.
  bool handleEvent(const XEvent& event);

  bool isOwner() const { return owner_; }
  // The text being served (empty when not the owner).
  const std::string& text() const { return text_; }
  Window window() const { return window_; }

  // When a clipboard manager runs (an owner of CLIPBOARD_MANAGER) and this client owns
  // CLIPBOARD, asks it to save the text (SAVE_TARGETS) and serves its requests,
  // blocking for at most `timeout`. Returns whether the manager reported the text
  // saved. Events of other windows that arrive meanwhile are dropped: call it at exit.
  bool handOverToManager(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

 private:
  // Asks for CLIPBOARD at `time`; true when the server gave it to this client, even if
  // another client has taken it since. `serial` is set to the claim's request number.
  bool claimSelection(Time time, const std::function<void()>& alongside, unsigned long& serial);
  void answer(const XSelectionRequestEvent& request);
  // Writes the reply for `target` on the requestor's `property`; false to refuse.
  bool convert(Window requestor, Atom target, Atom property);
  std::vector<Atom> targets() const;
  Time serverTime();

  Display* display_;
  Window window_ = None;
  Atom clipboard_, targets_, timestamp_, utf8String_, textPlainUtf8_, textAtom_, manager_,
      saveTargets_, timestampProperty_, saveProperty_;
  bool owner_ = false;
  Time ownedSince_ = CurrentTime;
  // The time of the event that asked for the text held now. A claim the server refused at
  // that time was made again at its time then, so `ownedSince_` can be later.
  Time askedAt_ = CurrentTime;
  // The serial of the request that made this client the owner.
  unsigned long ownedSerial_ = 0;
  std::string text_;
  bool fitsLatin1_ = true;
};

}  // namespace platform::x11
