// SPDX-License-Identifier: GPL-3.0-or-later
// desktop_floor: the least a program can do for what the panel does, measured beside it by
// desktop_bench. It maps a window of the panel's size that never takes the focus, puts a finished
// picture into it with one XPutImage, and on each click types "ŋ" with XTest (binding the
// letter to a spare keycode at the first click, and putting that keycode back on
// SIGTERM). No toolkit, no fonts, no drawing.
//
//   desktop_floor [PICTURE]
//
// PICTURE holds the window's pixels as a 32-bit ZPixmap, rows of the panel's width in pixels top to bottom
// (what desktop_bench reads back from the panel's window); without it the window is one
// grey. Plain Xlib and libc only: the program links neither the C++ library nor libm.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/panel_geometry.h"

namespace {

constexpr int kWidth = static_cast<int>(app::kKeyboardSize.width);
constexpr int kHeight = static_cast<int>(app::kKeyboardSize.height);
// The panel's grey, for a run without a picture.
constexpr unsigned kBackground = 0xFF757575;
// LATIN SMALL LETTER ENG, the letter the benchmark's click on the panel types.
constexpr KeySym kLetter = 0x3bf;

// The picture's pixels, or a flat grey of the same size.
char* loadPicture(const char* path) {
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
  char* pixels = static_cast<char*>(malloc(bytes));
  if (pixels == nullptr) return nullptr;
  const int fd = path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  size_t done = 0;
  if (fd >= 0) {
    while (done < bytes) {
      const ssize_t n = read(fd, pixels + done, bytes - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  }
  if (done < bytes) {
    auto* words = reinterpret_cast<unsigned*>(pixels);
    for (size_t i = 0; i < bytes / 4; ++i) words[i] = kBackground;
  }
  return pixels;
}

// A keycode with no keysym at all, or 0.
KeyCode spareKeycode(Display* display) {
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

}  // namespace

int main(int argc, char** argv) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

  char* pixels = loadPicture(argc > 1 ? argv[1] : nullptr);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || pixels == nullptr || signalFd < 0) return 1;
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
