// SPDX-License-Identifier: GPL-3.0-or-later
// kelvanu-target: a plain Xlib client that the desktop tests type into.
//
// It maps a window, gives it the keyboard focus and decodes each key press the way
// ordinary clients do (an input context and Xutf8LookupString, keymap refreshed on
// MappingNotify). It writes one line per event to standard output, flushed at once:
//   ready         the window has the focus; typing may start
//   key:TEXT      a key press that is not a modifier, decoded to TEXT (UTF-8, maybe empty)
//   focus-out     the window lost the keyboard focus
//   focus-in      it got it back
// With KELVANU_TARGET_DEBUG set it also writes each press's keycode and keysym to
// standard error. With KELVANU_TARGET_POINTER_FOCUS set it leaves the focus alone and is
// ready once mapped: keys reach it while the focus follows the pointer (PointerRoot)
// and the pointer is over it.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void emit(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A window manager may not have made the window viewable yet when it is told that it
// was mapped (fluxbox): the focus request then fails, and the test gives the focus instead.
int ignoreFailedFocus(Display* display, XErrorEvent* error) {
  if (error->request_code == X_SetInputFocus && error->error_code == BadMatch) return 0;
  char text[256];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "kelvanu-target: X error: %s (request %d)\n", text, error->request_code);
  std::exit(1);
}

}  // namespace

int main() {
  if (std::setlocale(LC_ALL, "") == nullptr ||
      std::strstr(std::setlocale(LC_CTYPE, nullptr), "UTF") == nullptr) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  XSetLocaleModifiers("@im=none");
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kelvanu-target: cannot open the X display\n");
    return 1;
  }
  XSetErrorHandler(ignoreFailedFocus);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 120, 0, 0,
                                      WhitePixel(display, DefaultScreen(display)));
  XStoreName(display, window, "kelvanu-target");
  XSelectInput(display, window, KeyPressMask | FocusChangeMask | StructureNotifyMask);

  XIM inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
  XIC inputContext = nullptr;
  if (inputMethod != nullptr) {
    inputContext = XCreateIC(inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                             XNClientWindow, window, XNFocusWindow, window, nullptr);
  }
  if (inputContext == nullptr) std::fprintf(stderr, "kelvanu-target: no input context\n");

  XMapWindow(display, window);
  const bool debug = std::getenv("KELVANU_TARGET_DEBUG") != nullptr;
  const bool pointerFocus = std::getenv("KELVANU_TARGET_POINTER_FOCUS") != nullptr;
  bool ready = false;
  while (true) {
    XEvent event;
    XNextEvent(display, &event);
    if (XFilterEvent(&event, None)) continue;
    switch (event.type) {
      case MapNotify:
        if (!pointerFocus) {
          XSetInputFocus(display, window, RevertToParent, CurrentTime);
        } else if (!ready) {
          ready = true;
          emit("ready");
        }
        break;
      case FocusIn:
        if (inputContext != nullptr) XSetICFocus(inputContext);
        if (!ready) {
          ready = true;
          emit("ready");
        } else {
          emit("focus-in");
        }
        break;
      case FocusOut:
        if (event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer) {
          emit("focus-out");
        }
        break;
      case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        break;
      case KeyPress: {
        char buffer[64];
        KeySym keysym = NoSymbol;
        int length = 0;
        if (inputContext != nullptr) {
          Status status = 0;
          length =
              Xutf8LookupString(inputContext, &event.xkey, buffer, sizeof buffer, &keysym, &status);
          if (status != XLookupChars && status != XLookupBoth) length = 0;
        } else {
          length = XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
        }
        if (IsModifierKey(keysym)) break;
        if (debug) {
          std::fprintf(stderr, "kelvanu-target: keycode %u keysym 0x%lx, %d bytes\n",
                       event.xkey.keycode, keysym, length);
        }
        emit("key:" + std::string(buffer, static_cast<std::size_t>(length)));
        break;
      }
      default:
        break;
    }
  }
}
