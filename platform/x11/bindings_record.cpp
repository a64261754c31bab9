// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/bindings_record.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <random>
#include <utility>

#include "platform/x11/error_trap.h"

namespace platform::x11 {
namespace {

// The root-window property where each run lists the keys it changed.
constexpr const char* kBindingsProperty = "_KELVANU_BOUND_KEYS";
// More keysyms per keycode than any keymap has: a record saying otherwise is damaged.
constexpr unsigned long kMaxRecordedWidth = 16;

}  // namespace

// Keeps a list of changed keys in a root-window property shared by all runs, and gives this run an
// identity made of a marker window and a random number stored on it. Both changing operations read
// the whole list, alter it in memory and store it back: write swaps this run's entries and keeps
// the others, while reclaimDeadRuns checks each owner's marker and drops the entries of dead runs,
// after restoring the keys that are still as those runs left them.
BindingsRecord::BindingsRecord(Display* display, int minKeycode, int maxKeycode)
    : display_(display), minKeycode_(minKeycode), maxKeycode_(maxKeycode) {
  property_ = XInternAtom(display_, kBindingsProperty, False);
  marker_ = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, 0, InputOnly,
                          CopyFromParent, 0, nullptr);
  // Cut to 32 bits because a format 32 property carries no more, and the number read back has to
  // compare equal.
  runId_ = std::random_device{}() & 0xffffffffu;
  // Xlib takes format 32 data as an array of long, even where long has 64 bits.
  const long run = static_cast<long>(runId_);
  XChangeProperty(display_, marker_, property_, XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&run), 1);
}

BindingsRecord::~BindingsRecord() {
  // From here on, entries still listed for this run count as a dead run's at the next
  // reclaimDeadRuns.
  XDestroyWindow(display_, marker_);
}

// The property is a list of [owner, run, keycode, keysym, count, count keysyms...].
std::vector<BindingsRecord::Entry> BindingsRecord::read() {
  std::vector<Entry> entries;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_), property_, 0, 16384, False,
                         XA_INTEGER, &type, &format, &count, &after, &data) != Success) {
    return entries;
  }
  // A property that does not exist comes back with type None, which gives an empty list.
  if (data != nullptr && type == XA_INTEGER && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    std::size_t i = 0;
    constexpr unsigned long kFixed = 5;
    // The subtraction cannot wrap, since i only moves past values checked to be there. With 12
    // values, a first entry of width 2 takes 7 and leaves 5, just enough for a second of width 0.
    while (count - i >= kFixed) {
      // Xlib widens each 32-bit value to a long, sign and all.
      auto at = [&](std::size_t k) { return values[k] & 0xffffffffUL; };
      const unsigned long owner = at(i), run = at(i + 1), code = at(i + 2), sym = at(i + 3),
                          width = at(i + 4);
      // Stops instead of skipping ahead, because a damaged entry's width cannot be relied on to
      // find the next one. The width is checked against what remains before any keysym is read.
      if (owner == None || code < static_cast<unsigned long>(minKeycode_) ||
          code > static_cast<unsigned long>(maxKeycode_) || sym == NoSymbol ||
          width > kMaxRecordedWidth || count - i - kFixed < width) {
        break;
      }
      Entry entry{.owner = owner,
                  .run = run,
                  .binding = {.code = static_cast<KeyCode>(code), .sym = sym, .original = {}}};
      for (unsigned long k = 0; k < width; ++k) {
        entry.binding.original.push_back(at(i + kFixed + k));
      }
      entries.push_back(std::move(entry));
      i += kFixed + width;
    }
  }
  if (data != nullptr) XFree(data);
  return entries;
}

void BindingsRecord::store(const std::vector<Entry>& entries) {
  // An empty list removes the property instead of leaving one of zero length behind.
  if (entries.empty()) {
    XDeleteProperty(display_, DefaultRootWindow(display_), property_);
    return;
  }
  std::vector<long> values;
  for (const Entry& entry : entries) {
    values.push_back(static_cast<long>(entry.owner));
    values.push_back(static_cast<long>(entry.run));
    values.push_back(entry.binding.code);
    values.push_back(static_cast<long>(entry.binding.sym));
    values.push_back(static_cast<long>(entry.binding.original.size()));
    for (KeySym sym : entry.binding.original) values.push_back(static_cast<long>(sym));
  }
  XChangeProperty(display_, DefaultRootWindow(display_), property_, XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

void BindingsRecord::reclaimDeadRuns(
    const std::function<bool(KeyCode, KeySym)>& holds,
    const std::function<void(KeyCode, const std::vector<KeySym>&)>& restore) {
  std::vector<Entry> entries = read();
  if (entries.empty()) return;
  // Verdicts are remembered per run, so a run with many keys costs one query to the server and not
  // one per key.
  std::vector<std::pair<Window, unsigned long>> living, dead;
  // A run lives while its marker window does and still carries the run's number.
  auto alive = [&](const Entry& entry) {
    const std::pair<Window, unsigned long> run{entry.owner, entry.run};
    if (std::find(living.begin(), living.end(), run) != living.end()) return true;
    if (std::find(dead.begin(), dead.end(), run) != dead.end()) return false;
    // The owner's window may be gone, and the BadWindow error that reading from it raises would
    // end the process under Xlib's default handler.
    ErrorTrap trap(display_);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool lives = false;
    if (XGetWindowProperty(display_, entry.owner, property_, 0, 1, False, XA_INTEGER, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
      // A window that exists is not enough: its number may have passed to another client, so the
      // stored run number must match too.
      lives = type == XA_INTEGER && format == 32 && count == 1 &&
              (*reinterpret_cast<const unsigned long*>(data) & 0xffffffffUL) == entry.run;
    }
    if (data != nullptr) XFree(data);
    if (trap.failed()) lives = false;
    (lives ? living : dead).push_back(run);
    return lives;
  };
  std::vector<Entry> kept;
  for (Entry& entry : entries) {
    if (alive(entry)) {
      // Asked only for dead runs. When the key no longer holds the recorded keysym, the entry is
      // dropped and the key left alone.
      kept.push_back(std::move(entry));
    } else if (holds(entry.binding.code, entry.binding.sym)) {
      // Still as that run left it; a key someone has changed since is theirs now.
      restore(entry.binding.code, entry.binding.original);
    }
  }
  // Moving entries out leaves the size of the old list unchanged, so differing sizes mean that
  // some were dropped; otherwise the property is not rewritten.
  if (kept.size() != entries.size()) {
    store(kept);
    XSync(display_, False);
  }
}

void BindingsRecord::write(const std::vector<Binding>& bindings) {
  std::vector<Entry> entries = read();
  // Entries of other runs stay, in their order, ahead of this run's new ones. Empty bindings
  // therefore just withdraw this run, and the property goes too if nobody else is listed.
  std::erase_if(entries,
                [&](const Entry& entry) { return entry.owner == marker_ && entry.run == runId_; });
  for (const Binding& binding : bindings) {
    entries.push_back(Entry{.owner = marker_, .run = runId_, .binding = binding});
  }
  store(entries);
}

}  // namespace platform::x11
