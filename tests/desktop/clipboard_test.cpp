// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest comes before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "platform/x11/clipboard_owner.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "tests/desktop/desktop_session.h"

namespace {

using namespace desktop_test;
using platform::x11::ClipboardOwner;

// The clipboard-manager test runs a second client on a thread of its own.
const bool kXlibThreads = XInitThreads() != 0;

// Exercises ClipboardOwner against a real X server by playing the other clients. The fixture holds
// two connections: the session's, on which the owner claims the clipboard and answers, and a
// reader's, which asks for the selection or takes it away. The test thread drives both, so writing
// and requesting run the session's loop until the report or answer arrives; a blocking wait on the
// reader would keep the owner from answering. An answer is condensed into a Reply, which counts as
// refused until the answer names a property.
struct Reply {
  bool refused = true;
  std::string type;
  int format = 0;
  std::string bytes;
  std::vector<std::string> atoms;
};

class ClipboardOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onOwnServer()) << "These tests change the clipboard: run them through "
                                  "tests/desktop/with-xvfb (ctest does).";
    session_ = std::make_unique<Session>();
    owner_ = std::make_unique<ClipboardOwner>(session_->display());
    // The owner learns of requests and of lost ownership through this handler, so it reacts only
    // while the session dispatches events.
    session_->addHandler([this](const XEvent& event) { return owner_->handleEvent(event); });
    reader_ = XOpenDisplay(nullptr);
    ASSERT_NE(reader_, nullptr);
    readerWindow_ = XCreateSimpleWindow(reader_, DefaultRootWindow(reader_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(reader_, "CLIPBOARD", False);
  }

  // GoogleTest calls this even after a failed assertion in SetUp, hence the null check on the
  // reader. The owner goes before the session, which closes the display the owner was built on.
  void TearDown() override {
    if (reader_ != nullptr) XCloseDisplay(reader_);
    owner_.reset();
    session_.reset();
  }

  Atom atom(const char* name) { return XInternAtom(reader_, name, False); }

  // Writes and waits for the write's report.
  std::optional<std::string> write(const std::string& text, Time time = CurrentTime) {
    bool reported = false;
    std::optional<std::string> failure;
    owner_->write(text, time, [&](std::optional<std::string> result) {
      reported = true;
      failure = std::move(result);
    });
    EXPECT_FALSE(reported) << "the report must come from the loop, not from inside write";
    EXPECT_TRUE(session_->runUntil([&] { return reported; }));
    return failure;
  }

  // Asks for the clipboard as `target`, from the reader's client, while the owner's
  // events are served.
  Reply request(Atom target, Atom property) {
    XConvertSelection(reader_, clipboard_, target, property, readerWindow_, CurrentTime);
    XFlush(reader_);
    XEvent event{};
    bool answered = session_->runUntil(
        [&] { return XCheckTypedWindowEvent(reader_, readerWindow_, SelectionNotify, &event); });
    Reply reply;
    if (!answered) {
      ADD_FAILURE() << "no answer to the selection request";
      return reply;
    }
    // A property of None is how the protocol says no; the reply still holds its initial refused =
    // true.
    if (event.xselection.property == None) return reply;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1 << 20 allows 4 MiB. True deletes the property once it
    // has been read to its end, so that a later request under the same name cannot pick up old
    // data.
    XGetWindowProperty(reader_, readerWindow_, event.xselection.property, 0, 1 << 20, True,
                       AnyPropertyType, &type, &format, &count, &after, &data);
    reply.refused = false;
    reply.format = format;
    if (type != None) {
      char* name = XGetAtomName(reader_, type);
      reply.type = name;
      XFree(name);
    }
    if (format == 8) {
      reply.bytes.assign(reinterpret_cast<char*>(data), count);
    } else if (format == 32 && type == XA_ATOM) {
      // Xlib returns format 32 items as C longs, 8 bytes each on 64-bit Linux, so the array must
      // be walked as Atom and not as a 32-bit type.
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(reader_, atoms[i]);
        reply.atoms.push_back(name);
        XFree(name);
      }
      // The protocol gives the targets no fixed order; sorting lets tests compare whole lists.
      std::sort(reply.atoms.begin(), reply.atoms.end());
    } else if (format == 32 && count == 1) {
      // A single number, such as the answer to TIMESTAMP, becomes decimal text, which the tests
      // turn back with std::stoul.
      reply.bytes = std::to_string(*reinterpret_cast<const long*>(data));
    }
    if (data != nullptr) XFree(data);
    return reply;
  }
  Reply request(const char* target) { return request(atom(target), atom("KELVANU_TEST_READ")); }

  std::unique_ptr<Session> session_;
  std::unique_ptr<ClipboardOwner> owner_;
  Display* reader_ = nullptr;
  Window readerWindow_ = None;
  Atom clipboard_ = None;
};

TEST_F(ClipboardOnDesktop, WriteIsDoneOnceTheServerNamesThisClientTheOwner) {
  // nullopt stands for success; a value would hold the failure.
  EXPECT_EQ(write("Ŋ"), std::nullopt);
  EXPECT_TRUE(owner_->isOwner());
  EXPECT_EQ(XGetSelectionOwner(reader_, clipboard_), owner_->window());
  Reply reply = request("UTF8_STRING");
  EXPECT_EQ(reply.bytes, "Ŋ");
}

TEST_F(ClipboardOnDesktop, ServesEachTextTargetAndRefusesTheRest) {
  struct Case {
    const char* text;
    const char* target;
    const char* type;  // nullptr: refused
    std::string bytes;
  };
  // "Ñ" is U+00D1, which Latin-1 holds as the single byte 0xd1, so STRING works for it. "Ɓ" is
  // U+0181, above 0xff, so STRING has to be refused while the UTF-8 targets still serve it.
  const Case cases[] = {
      {"Ñ", "UTF8_STRING", "UTF8_STRING", "Ñ"},
      {"Ñ", "STRING", "STRING", "\xd1"},
      {"Ñ", "TEXT", "UTF8_STRING", "Ñ"},
      {"Ñ", "text/plain;charset=utf-8", "text/plain;charset=utf-8", "Ñ"},
      {"Ɓ", "UTF8_STRING", "UTF8_STRING", "Ɓ"},
      {"Ɓ", "TEXT", "UTF8_STRING", "Ɓ"},
      {"Ɓ", "text/plain;charset=utf-8", "text/plain;charset=utf-8", "Ɓ"},
      {"Ɓ", "STRING", nullptr, ""},
      {"Ɓ", "image/png", nullptr, ""},
      {"Ɓ", "MULTIPLE", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as " + c.target);
    ASSERT_EQ(write(c.text), std::nullopt);
    Reply reply = request(c.target);
    if (c.type == nullptr) {
      EXPECT_TRUE(reply.refused);
      continue;
    }
    ASSERT_FALSE(reply.refused);
    EXPECT_EQ(reply.type, c.type);
    EXPECT_EQ(reply.format, 8);
    EXPECT_EQ(reply.bytes, c.bytes);
  }
}

TEST_F(ClipboardOnDesktop, TargetsListStringOnlyForLatin1Text) {
  std::vector<std::string> always = {"TARGETS", "TEXT", "TIMESTAMP", "UTF8_STRING",
                                     "text/plain;charset=utf-8"};
  std::vector<std::string> withString = always;
  withString.push_back("STRING");
  // Sorted like the reply's atoms: "STRING", appended last, has to move ahead of "TARGETS" for the
  // vectors to compare equal.
  std::sort(always.begin(), always.end());
  std::sort(withString.begin(), withString.end());

  ASSERT_EQ(write("Ñ"), std::nullopt);
  Reply latin1 = request("TARGETS");
  EXPECT_EQ(latin1.type, "ATOM");
  EXPECT_EQ(latin1.atoms, withString);

  ASSERT_EQ(write("Ɓ"), std::nullopt);
  EXPECT_EQ(request("TARGETS").atoms, always);
}

TEST_F(ClipboardOnDesktop, RequestWithoutPropertyIsAnsweredOnTheTargetsName) {
  ASSERT_EQ(write("Ŧ"), std::nullopt);
  // With no property given, the owner is expected to store the answer under the target's own name.
  // The helper reads whichever property the answer names, so it needs no special case.
  Reply reply = request(atom("UTF8_STRING"), None);
  ASSERT_FALSE(reply.refused);
  EXPECT_EQ(reply.bytes, "Ŧ");
}

TEST_F(ClipboardOnDesktop, WriteWithAnOlderTimestampFailsAndKeepsTheText) {
  ASSERT_EQ(write("Ñ"), std::nullopt);
  Reply timestamp = request("TIMESTAMP");
  ASSERT_EQ(timestamp.type, "INTEGER");
  const Time ownedAt = std::stoul(timestamp.bytes);
  // Time is unsigned milliseconds: below 1000 the subtraction in the next write would wrap round
  // to a huge, later time instead of an older one.
  ASSERT_GT(ownedAt, 1000u);
  EXPECT_NE(write("Ɓ", ownedAt - 1000), std::nullopt);
  EXPECT_EQ(request("UTF8_STRING").bytes, "Ñ");
  // The same time as the last change is not older: it is accepted.
  EXPECT_EQ(write("Ɓ", ownedAt), std::nullopt);
  EXPECT_EQ(request("UTF8_STRING").bytes, "Ɓ");
}

TEST_F(ClipboardOnDesktop, WritesOfLaterEventsSucceedAfterAClaimRepeatedAtTheServerTime) {
  // Another client takes the clipboard between two clicks (KWin's XWayland does, for the
  // Wayland clipboard): the first click's claim is refused at its own time and made
  // again at the server's time, later than the next click's. That next write is still
  // the newer text.
  ASSERT_EQ(write("Ɓ"), std::nullopt);
  Reply timestamp = request("TIMESTAMP");
  ASSERT_EQ(timestamp.type, "INTEGER");
  const Time ownedAt = std::stoul(timestamp.bytes);
  // Puts the server's clock clearly past the times used below. If ownedAt is 5000, the reader
  // takes over at about 5030, so the write at 5001 is too old for the server and must be claimed
  // again, and the one at 5002 must still win although it lies before that repeated claim.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  XSetSelectionOwner(reader_, clipboard_, readerWindow_, CurrentTime);
  // Waits until the server has handled the reader's claim; requests on two connections have no
  // order between them otherwise, and the owner's write could come first.
  XSync(reader_, False);
  EXPECT_EQ(write("ɓ", ownedAt + 1), std::nullopt);
  EXPECT_EQ(XGetSelectionOwner(reader_, clipboard_), owner_->window());
  EXPECT_EQ(write("Ɗ", ownedAt + 2), std::nullopt);
  EXPECT_EQ(request("UTF8_STRING").bytes, "Ɗ");
  // An event older than the one that asked for the text held still loses.
  EXPECT_NE(write("ɗ", ownedAt + 1), std::nullopt);
  EXPECT_EQ(request("UTF8_STRING").bytes, "Ɗ");
}

TEST_F(ClipboardOnDesktop, TextThatIsNotUtf8IsRefusedWithAFailure) {
  // A byte that never occurs in UTF-8, a lead byte without its continuation, an encoded surrogate
  // (U+D800) and an overlong form of "/".
  for (const char* bad : {"\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    EXPECT_NE(write(bad), std::nullopt);
  }
  EXPECT_FALSE(owner_->isOwner());
}

TEST_F(ClipboardOnDesktop, AnotherClientTakingTheClipboardEndsOwnership) {
  ASSERT_EQ(write("ŋ"), std::nullopt);
  XSetSelectionOwner(reader_, clipboard_, readerWindow_, CurrentTime);
  XFlush(reader_);
  // The server tells the old owner with a SelectionClear event, which is noticed only once the
  // session dispatches it.
  EXPECT_TRUE(session_->runUntil([&] { return !owner_->isOwner(); }));
  EXPECT_EQ(owner_->text(), "");
}

TEST_F(ClipboardOnDesktop, RequestorThatIsGoneDoesNotEndTheProgram) {
  ASSERT_EQ(write("ƴ"), std::nullopt);
  Display* leaving = XOpenDisplay(nullptr);
  ASSERT_NE(leaving, nullptr);
  Window window = XCreateSimpleWindow(leaving, DefaultRootWindow(leaving), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(leaving, clipboard_, atom("UTF8_STRING"), atom("KELVANU_TEST_READ"), window,
                    CurrentTime);
  // Closing sends the buffered request first and then destroys the window with the connection. The
  // owner's answer can thus meet a window that no longer exists, an X error that Xlib's default
  // handler answers by ending the program.
  XCloseDisplay(leaving);
  // Nothing reports that the dead request was handled, so a fixed time is allowed before checking
  // that the owner still serves others.
  session_->runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(request("UTF8_STRING").bytes, "ƴ");
}

TEST_F(ClipboardOnDesktop, XclipReadsTheText) {
  if (run("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
  ASSERT_EQ(write("Ɗ"), std::nullopt);
  struct Case {
    const char* target;
    std::string output;
    int status;
  };
  // "Ɗ" is U+018A and has no Latin-1 form, so the STRING request is refused and xclip must exit
  // with 1 and print nothing.
  for (const Case& c : {Case{"UTF8_STRING", "Ɗ", 0}, Case{"STRING", "", 1}}) {
    SCOPED_TRACE(c.target);
    ChildProcess xclip({"xclip", "-selection", "clipboard", "-o", "-t", c.target});
    // xclip waits for this process to answer it, so its exit is polled while the session runs; a
    // blocking wait here would leave both waiting.
    ASSERT_TRUE(session_->runUntil([&] { return xclip.finished(); }));
    EXPECT_EQ(xclip.exitStatus(), c.status);
    EXPECT_EQ(xclip.output(), c.output);
  }
}

// A clipboard manager on a thread of its own: it owns CLIPBOARD_MANAGER and, asked to
// SAVE_TARGETS, reads the clipboard as UTF8_STRING and then reports success.
class FakeClipboardManager {
 public:
  // Returns only when the thread holds the manager selection, so a handover begun right afterwards
  // finds an owner.
  FakeClipboardManager() : thread_([this] { serve(); }) {
    while (!ready_) std::this_thread::yield();
  }
  // The thread looks at the flag between polls of at most 10 ms, so the join is short when no Xlib
  // call holds it up.
  ~FakeClipboardManager() {
    stop_ = true;
    thread_.join();
  }
  std::string saved() const { return saved_; }

 private:
  void serve() {
    Display* display = XOpenDisplay(nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    Atom saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom savedProperty = XInternAtom(display, "KELVANU_TEST_SAVED", False);
    XSetSelectionOwner(display, manager, window, CurrentTime);
    XSync(display, False);
    ready_ = true;
    XSelectionRequestEvent saving{};
    bool isSaving = false;
    while (!stop_) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest && event.xselectionrequest.target == saveTargets) {
          // Kept because the reply can be sent only after the text has come, and it must repeat
          // this request's requestor, property and time.
          saving = event.xselectionrequest;
          isSaving = true;
          // The text arrives later as a SelectionNotify, so the loop goes back to reading events
          // instead of waiting here.
          XConvertSelection(display, clipboard, utf8, savedProperty, window, saving.time);
        } else if (event.type == SelectionNotify && isSaving) {
          // A refused read leaves saved_ unchanged while success is still reported below, which is
          // why the test compares the saved text as well as the result.
          if (event.xselection.property != None) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, savedProperty, 0, 1 << 16, True, AnyPropertyType,
                               &type, &format, &count, &after, &data);
            if (data != nullptr) {
              saved_ = std::string(reinterpret_cast<char*>(data), count);
              XFree(data);
            }
          }
          XEvent done{};
          done.xselection.type = SelectionNotify;
          done.xselection.requestor = saving.requestor;
          done.xselection.selection = manager;
          done.xselection.target = saveTargets;
          done.xselection.property = saving.property;
          done.xselection.time = saving.time;
          // With an empty event mask the server delivers the event to the client that created the
          // requestor window, whatever events it selected.
          XSendEvent(display, saving.requestor, False, NoEventMask, &done);
          XFlush(display);
          isSaving = false;
        }
      }
      pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
      // XPending has just flushed the output and found the queue empty, so sleeping on the socket
      // misses nothing; the 10 ms limit lets stop_ be seen without any X traffic.
      poll(&descriptor, 1, 10);
    }
    XCloseDisplay(display);
  }

  std::atomic<bool> ready_{false};
  std::atomic<bool> stop_{false};
  std::string saved_;
  // Declared last: members are initialised in this order, and the thread uses the flags and the
  // string as soon as it starts.
  std::thread thread_;
};

TEST_F(ClipboardOnDesktop, TextIsHandedToTheClipboardManagerAtExit) {
  // The manager's thread and the test thread both call Xlib, which needs XInitThreads to have
  // succeeded.
  ASSERT_TRUE(kXlibThreads);
  ASSERT_EQ(write("Ŝ"), std::nullopt);
  EXPECT_FALSE(owner_->handOverToManager(std::chrono::milliseconds(100)))
      << "without a clipboard manager there is nobody to hand over to";
  FakeClipboardManager manager;
  // The session's loop is not run here, so the owner has to answer the manager's read of the text
  // during this call.
  EXPECT_TRUE(owner_->handOverToManager(std::chrono::milliseconds(3000)));
  EXPECT_EQ(manager.saved(), "Ŝ");
}

}  // namespace
