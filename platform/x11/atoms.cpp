// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/atoms.h"

#include <array>
#include <string>

namespace platform::x11 {

// Resolves an atom for every member of the struct by name. A table pairs each name with the
// address of the member that receives its atom; the names are copied into a plain array and sent
// together, and the results, which come back in the same order, are written through the stored
// addresses.
Atoms::Atoms(Display* display) {
  // The name ends in the default screen's number, so screen 0 gives _NET_WM_CM_S0. The string must
  // outlive the table, which keeps only its c_str() pointer.
  const std::string compositor = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  struct Entry {
    const char* name;
    Atom* atom;
  };
  // The members have no initialisers, so one left out of this table would hold an indeterminate
  // value: a new atom needs a row here too.
  const std::array entries{
      Entry{"WM_PROTOCOLS", &WM_PROTOCOLS},
      Entry{"WM_DELETE_WINDOW", &WM_DELETE_WINDOW},
      Entry{"WM_TAKE_FOCUS", &WM_TAKE_FOCUS},
      Entry{"WM_STATE", &WM_STATE},
      Entry{"WM_CHANGE_STATE", &WM_CHANGE_STATE},
      Entry{"UTF8_STRING", &UTF8_STRING},
      Entry{"RESOURCE_MANAGER", &RESOURCE_MANAGER},
      Entry{"_MOTIF_WM_HINTS", &_MOTIF_WM_HINTS},
      Entry{"_NET_SUPPORTED", &_NET_SUPPORTED},
      Entry{"_NET_SUPPORTING_WM_CHECK", &_NET_SUPPORTING_WM_CHECK},
      Entry{"_NET_WM_NAME", &_NET_WM_NAME},
      Entry{"_NET_WM_STATE", &_NET_WM_STATE},
      Entry{"_NET_WM_STATE_ABOVE", &_NET_WM_STATE_ABOVE},
      Entry{"_NET_WM_STATE_STICKY", &_NET_WM_STATE_STICKY},
      Entry{"_NET_WM_STATE_SKIP_TASKBAR", &_NET_WM_STATE_SKIP_TASKBAR},
      Entry{"_NET_WM_STATE_SKIP_PAGER", &_NET_WM_STATE_SKIP_PAGER},
      Entry{"_NET_WM_STATE_MAXIMIZED_VERT", &_NET_WM_STATE_MAXIMIZED_VERT},
      Entry{"_NET_WM_STATE_MAXIMIZED_HORZ", &_NET_WM_STATE_MAXIMIZED_HORZ},
      Entry{"_NET_WM_STATE_FULLSCREEN", &_NET_WM_STATE_FULLSCREEN},
      Entry{"_NET_WM_STATE_HIDDEN", &_NET_WM_STATE_HIDDEN},
      Entry{"_NET_WM_DESKTOP", &_NET_WM_DESKTOP},
      Entry{"_NET_CURRENT_DESKTOP", &_NET_CURRENT_DESKTOP},
      Entry{"_NET_WORKAREA", &_NET_WORKAREA},
      Entry{"_NET_ACTIVE_WINDOW", &_NET_ACTIVE_WINDOW},
      Entry{"_NET_WM_MOVERESIZE", &_NET_WM_MOVERESIZE},
      Entry{"_NET_WM_WINDOW_TYPE", &_NET_WM_WINDOW_TYPE},
      Entry{"_NET_WM_WINDOW_TYPE_UTILITY", &_NET_WM_WINDOW_TYPE_UTILITY},
      Entry{"_NET_WM_WINDOW_TYPE_NORMAL", &_NET_WM_WINDOW_TYPE_NORMAL},
      Entry{"_NET_WM_PID", &_NET_WM_PID},
      Entry{"_NET_FRAME_EXTENTS", &_NET_FRAME_EXTENTS},
      Entry{"_NET_WM_ICON", &_NET_WM_ICON},
      Entry{compositor.c_str(), &compositorSelection},
  };
  std::array<char*, entries.size()> names{};
  std::array<Atom, entries.size()> atoms{};
  for (std::size_t i = 0; i < entries.size(); ++i) names[i] = const_cast<char*>(entries[i].name);
  // False has the server create names it does not know yet, so a member is not None merely because
  // no client used its name before.
  XInternAtoms(display, names.data(), static_cast<int>(names.size()), False, atoms.data());
  for (std::size_t i = 0; i < entries.size(); ++i) *entries[i].atom = atoms[i];
}

}  // namespace platform::x11
