// SPDX-License-Identifier: GPL-3.0-or-later
// The render target a binding draws into: a window of the embedding, or the headless
// image that tests read.
//
// The binding lays the tree out at `size()` (logical points) and paints at `scale()`
// device pixels per point. After each frame it calls `present` with the whole frame and
// the pixel rectangles that changed since the previous one; only those need copying.
// When the size or scale changes, the embedding calls `Binding::surfaceResized`.
#pragma once

#include <functional>
#include <span>

#include "engine/ui/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace engine {

enum class CursorShape { Arrow, PointingHand };

// A frame: a Cairo ARGB32 (premultiplied) image in device pixels, valid during `present`.
struct Frame {
  cairo_surface_t* image = nullptr;
  int width = 0;   // device pixels
  int height = 0;  // device pixels
  double scale = 1;
};

class Surface {
 public:
  virtual ~Surface() = default;

  virtual Size size() const = 0;
  virtual double scale() const = 0;
  // `damage` lists the changed pixels, within the frame; the rest is as last presented.
  virtual void present(const Frame& frame, std::span<const IntRect> damage) = 0;
  // Calls `draw` once, from the loop, when the display wants the next frame (a
  // compositor's frame pacing), and returns true; false where the surface has no such
  // clock, and the binding times the frames of a running animation itself.
  virtual bool requestFrame(std::function<void()> /*draw*/) { return false; }
  virtual void setCursor(CursorShape cursor) = 0;
  // The device-pixel rectangles of the regions that react to the pointer over them, in
  // the frame's coordinates: a device pixel is in one exactly when a pointer there hits
  // the region. Sent after a frame whenever they change.
  virtual void setPointerRegions(std::span<const IntRect> /*regions*/) {}
};

}  // namespace engine
