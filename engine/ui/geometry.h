// SPDX-License-Identifier: GPL-3.0-or-later
// Plane geometry in logical points: points, sizes, rectangles, insets, corner radii and
// alignments, plus the integer rectangle of device pixels that damage is reported in.
//
// Every coordinate the views and the layout work with is a logical point (a double);
// only `IntRect` is in device pixels, after the surface's scale has been applied.
#pragma once

#include <algorithm>
#include <cmath>

namespace engine {

struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  Point operator*(double f) const { return {x * f, y * f}; }
  double distance() const { return std::hypot(x, y); }
};

struct Size {
  double width = 0;
  double height = 0;

  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  static Rect fromOriginSize(Point origin, Size size) {
    return {origin.x, origin.y, size.width, size.height};
  }

  friend bool operator==(const Rect&, const Rect&) = default;
  double left() const { return x; }
  double top() const { return y; }
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  bool isEmpty() const { return width <= 0 || height <= 0; }

  bool contains(Point p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
  bool contains(const Rect& o) const {
    return o.x >= x && o.y >= y && o.right() <= right() && o.bottom() <= bottom();
  }
  bool intersects(const Rect& o) const {
    return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
  Rect translated(Point d) const { return {x + d.x, y + d.y, width, height}; }
  Rect inflated(double d) const { return {x - d, y - d, width + 2 * d, height + 2 * d}; }
  Rect united(const Rect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    double l = std::min(x, o.x), t = std::min(y, o.y);
    return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
  }
  Rect intersected(const Rect& o) const {
    double l = std::max(x, o.x), t = std::max(y, o.y);
    double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    if (r <= l || b <= t) return {};
    return {l, t, r - l, b - t};
  }
};

// A rectangle of device pixels.
struct IntRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const IntRect&, const IntRect&) = default;
  bool isEmpty() const { return width <= 0 || height <= 0; }

  // The smallest pixel rectangle covering `r` (logical) at `scale`.
  static IntRect covering(const Rect& r, double scale) {
    int l = static_cast<int>(std::floor(r.x * scale));
    int t = static_cast<int>(std::floor(r.y * scale));
    int rr = static_cast<int>(std::ceil(r.right() * scale));
    int b = static_cast<int>(std::ceil(r.bottom() * scale));
    return {l, t, rr - l, b - t};
  }
  IntRect intersected(const IntRect& o) const {
    int l = std::max(x, o.x), t = std::max(y, o.y);
    int r = std::min(x + width, o.x + o.width), b = std::min(y + height, o.y + o.height);
    if (r <= l || b <= t) return {};
    return {l, t, r - l, b - t};
  }
};

// Space kept free on each side of a child: left, top, right, bottom.
struct EdgeInsets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
  static constexpr EdgeInsets symmetric(double horizontal, double vertical) {
    return {horizontal, vertical, horizontal, vertical};
  }
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
  EdgeInsets operator+(const EdgeInsets& o) const {
    return {left + o.left, top + o.top, right + o.right, bottom + o.bottom};
  }
  double horizontal() const { return left + right; }
  double vertical() const { return top + bottom; }
};

// Circular corner radii, one per corner. A bare number gives all four the same radius.
struct BorderRadius {
  double topLeft = 0;
  double topRight = 0;
  double bottomRight = 0;
  double bottomLeft = 0;

  constexpr BorderRadius() = default;
  constexpr BorderRadius(double all)  // NOLINT: `.radius = 4` reads as intended.
      : topLeft(all), topRight(all), bottomRight(all), bottomLeft(all) {}
  constexpr BorderRadius(double tl, double tr, double br, double bl)
      : topLeft(tl), topRight(tr), bottomRight(br), bottomLeft(bl) {}

  friend bool operator==(const BorderRadius&, const BorderRadius&) = default;
  bool isZero() const {
    return topLeft == 0 && topRight == 0 && bottomRight == 0 && bottomLeft == 0;
  }
  BorderRadius inflated(double d) const {
    auto grow = [d](double r) { return std::max(0.0, r + d); };
    return {grow(topLeft), grow(topRight), grow(bottomRight), grow(bottomLeft)};
  }
};

// Where a child sits inside a larger box: x and y from -1 (left, top) to 1 (right, bottom).
struct Alignment {
  double x = 0;
  double y = 0;

  friend bool operator==(const Alignment&, const Alignment&) = default;
  // The offset of a `child`-sized box placed in a `parent`-sized one.
  Point inside(Size parent, Size child) const {
    return {(parent.width - child.width) * (x + 1) / 2,
            (parent.height - child.height) * (y + 1) / 2};
  }

  static const Alignment TopLeft, TopCenter, TopRight, CenterLeft, Center, CenterRight, BottomLeft,
      BottomCenter, BottomRight;
};

inline constexpr Alignment Alignment::TopLeft{-1, -1};
inline constexpr Alignment Alignment::TopCenter{0, -1};
inline constexpr Alignment Alignment::TopRight{1, -1};
inline constexpr Alignment Alignment::CenterLeft{-1, 0};
inline constexpr Alignment Alignment::Center{0, 0};
inline constexpr Alignment Alignment::CenterRight{1, 0};
inline constexpr Alignment Alignment::BottomLeft{-1, 1};
inline constexpr Alignment Alignment::BottomCenter{0, 1};
inline constexpr Alignment Alignment::BottomRight{1, 1};

inline double lerp(double a, double b, double t) {
  return a + (b - a) * t;
}

}  // namespace engine
