// SPDX-License-Identifier: GPL-3.0-or-later
// desktop_floor: the least a program can do for what the panel does, measured beside it by
// desktop_bench. It maps a window of the panel's size that never takes the focus, puts a finished
// picture into it with one XPutImage, and on each click types "ŋ" with XTest (binding the
// letter to a spare keycode at the first click, and putting that keycode back on
// SIGTERM). No toolkit, no fonts, no drawing.
//
//   desktop_floor [PICTURE]
//
// PICTURE holds the window's pixels as a 32-bit ZPixmap, rows of the panel's width top to bottom
// (what desktop_bench reads back from the panel's window); without it the window is one
// grey. Plain Xlib and libc only: the program links neither the C++ library nor libm.
#include <fcntl.h>
#include <unistd.h>

#include "bench/desktop/floor_window.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : nullptr;
  return floor_window::run([path](char* pixels) {
    const size_t bytes = static_cast<size_t>(floor_window::kWidth) * floor_window::kHeight * 4;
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
    if (done < bytes) floor_window::fill(pixels, floor_window::kBackground);
    return true;
  });
}
