// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the typing that the bare programs measured beside Kelvanu share
// (floor.cpp, floor_cairo.cpp, floor_freetype.cpp): a window of the panel's size that never takes
// the focus, filled once with a picture that the program paints into a 32-bit ZPixmap
// before it connects, and on each click "ŋ" typed with XTest (the letter bound to a spare
// keycode at the first click, and the keycode given back on SIGTERM).
//
// Plain Xlib and libc, no C++ runtime: what every one of them spends beside its own drawing.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>

#include "ui/panel_geometry.h"

namespace floor_window {

constexpr int kWidth = static_cast<int>(app::kKeyboardSize.width);
constexpr int kHeight = static_cast<int>(app::kKeyboardSize.height);
// The panel's grey.
constexpr unsigned kBackground = 0xFF757575;
// LATIN SMALL LETTER ENG, the letter the benchmark's click on the panel types.
constexpr KeySym kLetter = 0x3bf;

// A keycode with no keysym at all, or 0.
inline KeyCode spareKeycode(Display* display) {
  int min = 0, max = 0, width = 0;
  XDisplayKeycodes(display, &min, &max);
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &width);
  KeyCode found = 0;
  for (int code = max; code >= min && found == 0; --code) {
    bool empty = true;
    for (int level = 0; level < width; ++level) {
      if (syms[(code - min) * width + level] != NoSymbol) empty = false;
    }
    if (empty) found = static_cast<KeyCode>(code);
  }
  XFree(syms);
  return found;
}

// Calls `paint` on a kWidth × kHeight buffer of pixels (rows without padding), then shows
// them until SIGTERM. Returns the process's exit status.
template <typename Paint>
int run(Paint paint) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

  char* pixels = static_cast<char*>(malloc(static_cast<size_t>(kWidth) * kHeight * 4));
  if (pixels == nullptr || !paint(pixels)) return 1;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || signalFd < 0) return 1;
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);

  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;
  attributes.event_mask = ExposureMask | ButtonReleaseMask;
  const int x = (DisplayWidth(display, screen) - kWidth) / 2;
  const Window window =
      XCreateWindow(display, RootWindow(display, screen), x, 0, kWidth, kHeight, 0, depth,
                    InputOutput, visual, CWBackPixmap | CWEventMask, &attributes);
  // Never the focus: the letters go to the window that has it.
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  XSetWMHints(display, window, &hints);
  XMapWindow(display, window);

  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, pixels,
                               kWidth, kHeight, 32, kWidth * 4);
  const GC gc = XCreateGC(display, window, 0, nullptr);
  KeyCode bound = 0;
  KeySym original[1] = {NoSymbol};

  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {signalFd, POLLIN, 0}};
  bool running = true;
  while (running) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == Expose && event.xexpose.count == 0) {
        XPutImage(display, window, gc, image, 0, 0, 0, 0, kWidth, kHeight);
      } else if (event.type == ButtonRelease && event.xbutton.button == Button1) {
        if (bound == 0) {
          bound = spareKeycode(display);
          if (bound == 0) continue;
          KeySym letter[1] = {kLetter};
          XChangeKeyboardMapping(display, bound, 1, letter, 1);
          XSync(display, False);
        }
        XTestFakeKeyEvent(display, bound, True, CurrentTime);
        XTestFakeKeyEvent(display, bound, False, CurrentTime);
      }
    }
    XFlush(display);
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) running = false;
  }
  if (bound != 0) {
    XChangeKeyboardMapping(display, bound, 1, original, 1);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return 0;
}

// The panel's 24 letters as UTF-8, in rows of eight, and where each key's centre lies.
inline const char* const kLetters[24] = {"Ɓ", "ɓ", "Ɗ", "ɗ", "À", "à", "Ñ", "ñ",
                                         "Ŋ", "ŋ", "Ã", "ã", "Ƴ", "ƴ", "É", "é",
                                         "Ë", "ë", "Ó", "ó", "Ŝ", "ŝ", "Ŧ", "ŧ"};
constexpr double keyCentreX(int column) {
  return 10 + column * 59.51 + 26.7;
}
constexpr double keyCentreY(int row) {
  return 38 + 9.5 + row * 42.5 + 16.5;
}

inline void fill(char* pixels, unsigned argb) {
  auto* words = reinterpret_cast<unsigned*>(pixels);
  for (int i = 0; i < kWidth * kHeight; ++i) words[i] = argb;
}

}  // namespace floor_window
