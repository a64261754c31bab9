// SPDX-License-Identifier: GPL-3.0-or-later
// The record on the root window of the keys each running Kelvanu has bound, so that a run
// killed before it could take its bindings back is undone by the next start.
//
// Promise: a run's entries name a marker window that lives exactly as long as the run's
// connection (the server destroys it when the process dies) and a random run number that
// the marker carries (the server hands a dead client's window numbers to the next one):
// `reclaimDeadRuns` puts back the keys of every run whose marker is gone or carries
// another number, and leaves alone a key someone has changed since. The property is
// written by other clients too: anything in it that does not parse ends the list there.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <vector>

namespace platform::x11 {

class BindingsRecord {
 public:
  struct Binding {
    KeyCode code = 0;
    KeySym sym = NoSymbol;
    // The keysyms the key held before (none for a spare keycode).
    std::vector<KeySym> original;
  };

  BindingsRecord(Display* display, int minKeycode, int maxKeycode);
  // Destroys the marker; the entries stay for whoever puts the keys back.
  ~BindingsRecord();
  BindingsRecord(const BindingsRecord&) = delete;
  BindingsRecord& operator=(const BindingsRecord&) = delete;

  // The unmapped window that stands for this run.
  Window marker() const { return marker_; }

  // Puts back the keys of runs that are gone: `holds(code, sym)` says whether the key
  // is still as that run left it, `restore(code, original)` puts its old keysyms back.
  void reclaimDeadRuns(const std::function<bool(KeyCode, KeySym)>& holds,
                       const std::function<void(KeyCode, const std::vector<KeySym>&)>& restore);
  // Replaces this run's entries with `bindings`.
  void write(const std::vector<Binding>& bindings);

 private:
  struct Entry {
    Window owner = None;
    unsigned long run = 0;
    Binding binding;
  };
  std::vector<Entry> read();
  void store(const std::vector<Entry>& entries);

  Display* display_;
  int minKeycode_;
  int maxKeycode_;
  Atom property_ = None;
  Window marker_ = None;
  unsigned long runId_ = 0;
};

}  // namespace platform::x11
