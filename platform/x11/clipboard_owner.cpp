// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/clipboard_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "platform/run_loop.h"
#include "platform/x11/error_trap.h"

namespace platform::x11 {
namespace {

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// Returns false when `utf8` is not valid; otherwise fills `codePoints`.
bool decodeUtf8(const std::string& utf8, std::vector<char32_t>& codePoints) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    unsigned char lead = *p++;
    char32_t c;
    int more;
    if (lead < 0x80) {
      c = lead;
      more = 0;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      c = lead & 0x1f;
      more = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      c = lead & 0x0f;
      more = 2;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      c = lead & 0x07;
      more = 3;
    } else {
      return false;
    }
    if (end - p < more) return false;
    for (int i = 0; i < more; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      c = (c << 6) | (p[i] & 0x3f);
    }
    p += more;
    if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10ffff)) ||
        (c >= 0xd800 && c <= 0xdfff)) {
      return false;
    }
    codePoints.push_back(c);
  }
  return true;
}

std::string toLatin1(const std::string& utf8) {
  std::vector<char32_t> codePoints;
  decodeUtf8(utf8, codePoints);
  std::string latin1;
  latin1.reserve(codePoints.size());
  for (char32_t c : codePoints) latin1.push_back(static_cast<char>(c));
  return latin1;
}

void post(ClipboardOwner::Done done, std::optional<std::string> failure) {
  if (!done) return;
  runLoop().post([done = std::move(done), failure = std::move(failure)] { done(failure); });
}

}  // namespace

ClipboardOwner::ClipboardOwner(Display* display) : display_(display) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, InputOnly,
                          CopyFromParent, CWEventMask, &attributes);
  std::array<char*, 10> names = {const_cast<char*>("CLIPBOARD"),
                                 const_cast<char*>("TARGETS"),
                                 const_cast<char*>("TIMESTAMP"),
                                 const_cast<char*>("UTF8_STRING"),
                                 const_cast<char*>("text/plain;charset=utf-8"),
                                 const_cast<char*>("TEXT"),
                                 const_cast<char*>("CLIPBOARD_MANAGER"),
                                 const_cast<char*>("SAVE_TARGETS"),
                                 const_cast<char*>("_KELVANU_TIMESTAMP"),
                                 const_cast<char*>("_KELVANU_SAVE_TARGETS")};
  std::array<Atom, 10> atoms{};
  XInternAtoms(display_, names.data(), static_cast<int>(names.size()), False, atoms.data());
  clipboard_ = atoms[0];
  targets_ = atoms[1];
  timestamp_ = atoms[2];
  utf8String_ = atoms[3];
  textPlainUtf8_ = atoms[4];
  textAtom_ = atoms[5];
  manager_ = atoms[6];
  saveTargets_ = atoms[7];
  timestampProperty_ = atoms[8];
  saveProperty_ = atoms[9];
}

ClipboardOwner::~ClipboardOwner() {
  // Destroying the window gives the selection up.
  XDestroyWindow(display_, window_);
  XFlush(display_);
}

void ClipboardOwner::write(std::string utf8, Time timestamp, Done done,
                           const std::function<void()>& alongside) {
  std::vector<char32_t> codePoints;
  if (!decodeUtf8(utf8, codePoints)) {
    post(std::move(done), "clipboard text is not valid UTF-8");
    return;
  }
  Time time = timestamp == CurrentTime ? serverTime() : timestamp;
  const Time askedAt = time;
  // The server ignores a time older than the selection's last change without a word;
  // while this client stays the owner, asking who owns it would not show that.
  if (owner_ && time < ownedSince_) {
    if (time < askedAt_) {
      post(std::move(done), "the clipboard was changed after the event that caused this write");
      return;
    }
    // The last change was this client's own, claimed again at the server's time after
    // another client had taken the selection (KWin's XWayland takes it back and forth
    // while an X11 window has the focus), and that time can be later than this event:
    // clicks that come fast are answered in their order, so this text is the newer.
    // Claimed at that same time, it is accepted while this client is still the owner,
    // and refused (then claimed again below) when another has taken it since.
    time = ownedSince_;
  }
  // A claim that the server accepted is a finished write, even when another client takes
  // the selection a moment later (the last writer wins). Only a refused claim fails: the
  // server refuses a time older than the selection's last change, which another client
  // may have made after the user's event but before this request; then the claim is
  // made again at the server's time now.
  constexpr int kClaims = 4;
  bool accepted = false;
  unsigned long claimSerial = 0;
  for (int claim = 0; claim < kClaims && !accepted; ++claim) {
    if (claim > 0) time = serverTime();
    accepted = claimSelection(time, claim == 0 ? alongside : std::function<void()>{}, claimSerial);
  }
  if (!accepted) {
    // Whatever this client served before stays as it was.
    post(std::move(done), "the X server did not give the CLIPBOARD selection to this client");
    return;
  }
  owner_ = true;
  ownedSince_ = time;
  askedAt_ = askedAt;
  ownedSerial_ = claimSerial;
  text_ = std::move(utf8);
  fitsLatin1_ = true;
  for (char32_t c : codePoints) fitsLatin1_ = fitsLatin1_ && c <= 0xff;
  post(std::move(done), std::nullopt);
}

bool ClipboardOwner::handleEvent(const XEvent& event) {
  switch (event.type) {
    case SelectionRequest:
      if (event.xselectionrequest.owner != window_) return false;
      answer(event.xselectionrequest);
      return true;
    case SelectionClear:
      if (event.xselectionclear.window != window_) return false;
      // Believed only from the server (any client can send a made-up one), and only for
      // the current ownership: a clear of an earlier one has an older serial.
      if (event.xselectionclear.selection == clipboard_ && event.xany.send_event == False &&
          owner_ && event.xany.serial >= ownedSerial_) {
        owner_ = false;
        text_.clear();
      }
      return true;
    case SelectionNotify:
      return event.xselection.requestor == window_;
    case PropertyNotify:
      return event.xproperty.window == window_;
    default:
      return false;
  }
}

bool ClipboardOwner::claimSelection(Time time, const std::function<void()>& alongside,
                                    unsigned long& serial) {
  // Through XCB, beneath Xlib on the same connection: the claim, what goes along with it
  // and the check leave in one write, where Xlib would flush its requests as XCB's join
  // them. Their errors still reach Xlib's handler.
  xcb_connection_t* connection = XGetXCBConnection(display_);
  const unsigned long claimSerial =
      xcb_set_selection_owner(connection, static_cast<xcb_window_t>(window_),
                              static_cast<xcb_atom_t>(clipboard_),
                              static_cast<xcb_timestamp_t>(time))
          .sequence;
  serial = claimSerial;
  if (alongside) alongside();
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, static_cast<xcb_atom_t>(clipboard_)),
      nullptr);
  const bool owner = reply != nullptr && reply->owner == static_cast<xcb_window_t>(window_);
  std::free(reply);
  if (owner) return true;
  // Another client owns it now. If the server gave it to us first, it told us of the
  // loss with a SelectionClear made after our request (its serial is at least the
  // request's), which the owner query's reply has brought into Xlib's queue; a clear
  // of an earlier ownership has an older serial.
  struct Match {
    Window window;
    Atom selection;
    unsigned long serial;
    bool found;
  } match{window_, clipboard_, claimSerial, false};
  XEvent ignored;
  XCheckIfEvent(
      display_, &ignored,
      [](Display*, XEvent* e, XPointer arg) -> Bool {
        auto* m = reinterpret_cast<Match*>(arg);
        if (e->type == SelectionClear && e->xselectionclear.window == m->window &&
            e->xselectionclear.selection == m->selection && e->xany.serial >= m->serial) {
          m->found = true;
        }
        // Only looked at: the clear is handled in its turn, and ends the ownership.
        return False;
      },
      reinterpret_cast<XPointer>(&match));
  return match.found;
}

void ClipboardOwner::answer(const XSelectionRequestEvent& request) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display_;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  if (request.requestor == None) return;

  // A request from before this client took the selection is for an older owner.
  const bool current = owner_ && request.selection == clipboard_ &&
                       (request.time == CurrentTime || request.time >= ownedSince_);
  // Old clients leave the property None and mean the target's name.
  const Atom property = request.property == None ? request.target : request.property;

  // The requestor is another client: its window may be gone by now.
  ErrorTrap trap(display_);
  if (current && convert(request.requestor, request.target, property)) {
    reply.xselection.property = property;
  }
  XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
  trap.failed();
}

std::vector<Atom> ClipboardOwner::targets() const {
  std::vector<Atom> list = {targets_, timestamp_, utf8String_, textPlainUtf8_, textAtom_};
  if (fitsLatin1_) list.push_back(XA_STRING);
  return list;
}

bool ClipboardOwner::convert(Window requestor, Atom target, Atom property) {
  if (target == targets_) {
    std::vector<Atom> list = targets();
    XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()),
                    static_cast<int>(list.size()));
    return true;
  }
  if (target == timestamp_) {
    long time = static_cast<long>(ownedSince_);
    XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
    return true;
  }

  Atom type;
  std::string data;
  if (target == utf8String_ || target == textAtom_) {
    type = utf8String_;
    data = text_;
  } else if (target == textPlainUtf8_) {
    type = textPlainUtf8_;
    data = text_;
  } else if (target == XA_STRING && fitsLatin1_) {
    type = XA_STRING;
    data = toLatin1(text_);
  } else {
    return false;
  }
  // Text too long for one request would need the INCR protocol, which is not spoken
  // here: refuse it rather than send part of it.
  long maxRequest = XExtendedMaxRequestSize(display_);
  if (maxRequest == 0) maxRequest = XMaxRequestSize(display_);
  if (static_cast<long>(data.size()) > maxRequest * 4 - 64) return false;
  XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()),
                  static_cast<int>(data.size()));
  return true;
}

Time ClipboardOwner::serverTime() {
  // A zero-length append changes nothing but makes the server report the time.
  XChangeProperty(display_, window_, timestampProperty_, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  struct Match {
    Window window;
    Atom atom;
  } match{window_, timestampProperty_};
  XEvent event;
  XIfEvent(
      display_, &event,
      [](Display*, XEvent* e, XPointer arg) -> Bool {
        const auto* m = reinterpret_cast<const Match*>(arg);
        return e->type == PropertyNotify && e->xproperty.window == m->window &&
               e->xproperty.atom == m->atom;
      },
      reinterpret_cast<XPointer>(&match));
  return event.xproperty.time;
}

bool ClipboardOwner::handOverToManager(std::chrono::milliseconds timeout) {
  if (!owner_ || XGetSelectionOwner(display_, manager_) == None) return false;
  std::vector<Atom> saved = {utf8String_, textPlainUtf8_};
  if (fitsLatin1_) saved.push_back(XA_STRING);
  XChangeProperty(display_, window_, saveProperty_, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(saved.data()),
                  static_cast<int>(saved.size()));
  XConvertSelection(display_, manager_, saveTargets_, saveProperty_, window_, serverTime());
  XFlush(display_);

  const auto deadline = Clock::now() + timeout;
  while (true) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == SelectionNotify && event.xselection.requestor == window_ &&
          event.xselection.selection == manager_) {
        return event.xselection.property != None;
      }
      handleEvent(event);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return false;
    pollfd descriptor{.fd = ConnectionNumber(display_), .events = POLLIN, .revents = 0};
    poll(&descriptor, 1, static_cast<int>(left.count()) + 1);
  }
}

}  // namespace platform::x11
