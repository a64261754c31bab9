// SPDX-License-Identifier: GPL-3.0-or-later
// The content's pixels into the server-side picture that is the window's background:
// sent as they are where the visual allows, otherwise converted a band at a time.
#include "platform/x11/x11_window.h"

#include <algorithm>
#include <bit>

#include "platform/x11/x11_backend.h"

namespace platform::x11 {
namespace {

std::uint8_t channel(std::uint32_t pixel, int shift) {
  return static_cast<std::uint8_t>((pixel >> shift) & 0xff);
}

// Premultiplied `src` over the opaque colour `dst` (both 0xAARRGGBB).
std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
  const std::uint32_t alpha = src >> 24;
  if (alpha == 0xff) return src;
  const std::uint32_t inverse = 255 - alpha;
  std::uint32_t out = 0xff000000;
  for (int shift : {16, 8, 0}) {
    const std::uint32_t value = channel(src, shift) + (channel(dst, shift) * inverse + 127) / 255;
    out |= std::min<std::uint32_t>(value, 255) << shift;
  }
  return out;
}

// Scales an 8-bit component into the bits of a visual's channel mask.
unsigned long intoMask(std::uint32_t component, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const unsigned long value = bits >= 8 ? component << (bits - 8) : component >> (8 - bits);
  return (value << shift) & mask;
}

}  // namespace

std::uint32_t X11Window::opaqueBackground() const {
  return background_ | 0xff000000;
}

void X11Window::resizeBackBuffer(int width, int height) {
  pictureWidth_ = width;
  pictureHeight_ = height;
  // At least as large as the window: a background pixmap smaller than its window is
  // tiled across it, which would show the picture two or three times over in a window
  // that a window manager made larger than the content.
  const DeviceRect largest = backend_.largestWindow();
  width = std::max(width, std::min(actual_.width, largest.width));
  height = std::max(height, std::min(actual_.height, largest.height));
  if (backBuffer_ && width == backWidth_ && height == backHeight_) return;
  // The picture is redrawn whole at a new size, so nothing of the old one is kept.
  if (backBuffer_) XFreePixmap(display_, backBuffer_);
  backBuffer_ = XCreatePixmap(display_, window_, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), static_cast<unsigned>(depth_));
  backWidth_ = width;
  backHeight_ = height;
  // Exposed parts are painted by the server from the picture from now on.
  XSetWindowBackgroundPixmap(display_, window_, backBuffer_);
}

void X11Window::coverWindowWithBackBuffer() {
  // The window grew past the back buffer (a window manager sized it so): the buffer grows
  // with it, keeping the picture, and the window is painted again from it.
  if (!backBuffer_) return;
  const DeviceRect largest = backend_.largestWindow();
  const int width = std::min(actual_.width, largest.width);
  const int height = std::min(actual_.height, largest.height);
  if (width <= backWidth_ && height <= backHeight_) return;
  const Pixmap old = backBuffer_;
  const int oldWidth = backWidth_, oldHeight = backHeight_;
  backWidth_ = std::max(width, backWidth_);
  backHeight_ = std::max(height, backHeight_);
  backBuffer_ = XCreatePixmap(display_, window_, static_cast<unsigned>(backWidth_),
                              static_cast<unsigned>(backHeight_), static_cast<unsigned>(depth_));
  XCopyArea(display_, old, backBuffer_, gc_, 0, 0, static_cast<unsigned>(oldWidth),
            static_cast<unsigned>(oldHeight), 0, 0);
  XFreePixmap(display_, old);
  fillMargins();
  XSetWindowBackgroundPixmap(display_, window_, backBuffer_);
  if (mapped_) XClearWindow(display_, window_);
}

void X11Window::fillMargins() {
  // What lies right of and below the picture is the colour of the page the picture shows,
  // which reaches to its corners: its bottom-right pixel.
  if (backWidth_ <= pictureWidth_ && backHeight_ <= pictureHeight_) return;
  const std::uint32_t colour = marginColour_;
  const unsigned long pixel = intoMask(channel(colour, 16), visual_->red_mask) |
                              intoMask(channel(colour, 8), visual_->green_mask) |
                              intoMask(channel(colour, 0), visual_->blue_mask) |
                              (argbVisual_ ? 0xff000000ul : 0);
  XSetForeground(display_, gc_, pixel);
  if (backWidth_ > pictureWidth_) {
    XFillRectangle(display_, backBuffer_, gc_, pictureWidth_, 0,
                   static_cast<unsigned>(backWidth_ - pictureWidth_),
                   static_cast<unsigned>(backHeight_));
  }
  if (backHeight_ > pictureHeight_) {
    XFillRectangle(display_, backBuffer_, gc_, 0, pictureHeight_,
                   static_cast<unsigned>(pictureWidth_),
                   static_cast<unsigned>(backHeight_ - pictureHeight_));
  }
}

void X11Window::copyToWindow(int x, int y, int width, int height) {
  XCopyArea(display_, backBuffer_, window_, gc_, x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(height), x, y);
}

void X11Window::putPixels(const PixelBuffer& pixels, const PixelRect& rect) {
  const bool composite = !argbVisual_ || opaque_;
  const std::uint32_t under = opaqueBackground();
  const bool plainFormat =
      visual_->red_mask == 0xff0000 && visual_->green_mask == 0xff00 && visual_->blue_mask == 0xff;
  auto source = [&](int column, int row) { return pixels.pixel(rect.x + column, rect.y + row); };

  bool direct = plainFormat;
  if (direct && composite) {
    // Opaque pixels need no compositing: the picture goes to the server as it is.
    for (int row = 0; row < rect.height && direct; ++row) {
      for (int column = 0; column < rect.width; ++column) {
        if ((source(column, row) >> 24) != 0xff) {
          direct = false;
          break;
        }
      }
    }
  }
  if (direct) {
    XImage* image =
        XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                     const_cast<char*>(reinterpret_cast<const char*>(pixels.data.data())),
                     static_cast<unsigned>(pixels.width), static_cast<unsigned>(pixels.height), 32,
                     pixels.stride);
    if (image == nullptr) return;
    if (image->bits_per_pixel == 32) {
      // The data is in this machine's byte order; Xlib swaps it when the server's differs.
      image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
      XPutImage(display_, backBuffer_, gc_, image, rect.x, rect.y, rect.x, rect.y,
                static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height));
      image->data = nullptr;  // the content owns it
      XDestroyImage(image);
      return;
    }
    image->data = nullptr;
    XDestroyImage(image);
  }

  // Converted a band of rows at a time, so that only a small part of the picture is ever
  // copied.
  const int bandRows = std::max(1, std::min(rect.height, 16384 / std::max(rect.width, 1)));
  const std::size_t rowBytes = static_cast<std::size_t>(rect.width) * 4;
  scratch_.resize(rowBytes * static_cast<std::size_t>(bandRows));
  for (int top = 0; top < rect.height; top += bandRows) {
    const int rows = std::min(bandRows, rect.height - top);
    XImage* image =
        XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                     reinterpret_cast<char*>(scratch_.data()), static_cast<unsigned>(rect.width),
                     static_cast<unsigned>(rows), 32, static_cast<int>(rowBytes));
    if (image == nullptr) return;
    image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    const bool plain = plainFormat && image->bits_per_pixel == 32;
    auto* out = reinterpret_cast<std::uint32_t*>(scratch_.data());
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < rect.width; ++column) {
        std::uint32_t pixel = source(column, top + row);
        if (composite) pixel = over(pixel, under);
        if (plain) {
          out[static_cast<std::size_t>(row) * static_cast<std::size_t>(rect.width) +
              static_cast<std::size_t>(column)] = pixel;
        } else {
          XPutPixel(image, column, row,
                    intoMask(channel(pixel, 16), visual_->red_mask) |
                        intoMask(channel(pixel, 8), visual_->green_mask) |
                        intoMask(channel(pixel, 0), visual_->blue_mask) |
                        (argbVisual_ ? (pixel & 0xff000000u) : 0));
        }
      }
    }
    XPutImage(display_, backBuffer_, gc_, image, 0, 0, rect.x, rect.y + top,
              static_cast<unsigned>(rect.width), static_cast<unsigned>(rows));
    image->data = nullptr;  // scratch_ owns it
    XDestroyImage(image);
  }
  // A band buffer larger than a few rows is not kept between frames.
  if (scratch_.capacity() > 64 * 1024) std::vector<std::uint8_t>().swap(scratch_);
}

void X11Window::present(const PixelBuffer& pixels, std::span<const PixelRect> damage) {
  // The back buffer holds the content's whole picture at the content's size; a window of
  // another size for a moment shows the part that fits, and the server paints what is
  // exposed from it. A picture larger than any window we make is cut.
  const DeviceRect largest = backend_.largestWindow();
  const int width = std::min(pixels.width, largest.width);
  const int height = std::min(pixels.height, largest.height);
  const auto needed = static_cast<unsigned long long>(std::max(pixels.stride, 0)) *
                      static_cast<unsigned long long>(std::max(pixels.height, 0));
  if (width <= 0 || height <= 0 || pixels.data.data() == nullptr ||
      static_cast<long long>(pixels.stride) < static_cast<long long>(pixels.width) * 4 ||
      pixels.data.size() < needed) {
    return;
  }
  const PixelRect whole{0, 0, width, height};
  if (!backBuffer_ || width != pictureWidth_ || height != pictureHeight_) {
    resizeBackBuffer(width, height);
    damage = std::span(&whole, 1);
  }
  // No damage listed means that everything changed.
  if (damage.empty()) damage = std::span(&whole, 1);
  const std::uint32_t corner = over(pixels.pixel(width - 1, height - 1), opaqueBackground());
  const bool marginsChanged = (backWidth_ > width || backHeight_ > height) &&
                              (corner != marginColour_ || damage.data() == &whole);
  marginColour_ = corner;
  if (marginsChanged) {
    fillMargins();
    if (mapped_) XClearWindow(display_, window_);
  }
  for (const PixelRect& damaged : damage) {
    const int left = std::max(damaged.x, 0);
    const int top = std::max(damaged.y, 0);
    const int right = std::min(damaged.x + damaged.width, width);
    const int bottom = std::min(damaged.y + damaged.height, height);
    if (right <= left || bottom <= top) continue;
    const PixelRect clipped{left, top, right - left, bottom - top};
    putPixels(pixels, clipped);
    if (mapped_) copyToWindow(clipped.x, clipped.y, clipped.width, clipped.height);
  }
  if (mapWhenDrawn_) mapNow();
  backend_.flush();
}

}  // namespace platform::x11
