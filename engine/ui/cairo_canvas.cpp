// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/cairo_canvas.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/ui/paragraph.h"

namespace engine {
namespace {

void setColor(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0,
                        c.alpha() / 255.0);
}

void roundedRectPath(cairo_t* cr, const Rect& r, const BorderRadius& radius) {
  if (radius.isZero()) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  double limit = std::min(r.width, r.height) / 2;
  auto clampRadius = [limit](double v) { return std::clamp(v, 0.0, limit); };
  double tl = clampRadius(radius.topLeft), tr = clampRadius(radius.topRight);
  double br = clampRadius(radius.bottomRight), bl = clampRadius(radius.bottomLeft);
  constexpr double kPi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.right() - tr, r.top() + tr, tr, -kPi / 2, 0);
  cairo_arc(cr, r.right() - br, r.bottom() - br, br, 0, kPi / 2);
  cairo_arc(cr, r.left() + bl, r.bottom() - bl, bl, kPi / 2, kPi);
  cairo_arc(cr, r.left() + tl, r.top() + tl, tl, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// Sizes of three box blurs whose succession approximates a Gaussian of `sigma`.
std::array<int, 3> boxSizesForGaussian(double sigma) {
  constexpr int n = 3;
  double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  int upper = lower + 2;
  double m = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
  int lowerCount = static_cast<int>(std::lround(m));
  std::array<int, 3> sizes{};
  for (int i = 0; i < n; ++i) sizes[i] = i < lowerCount ? lower : upper;
  return sizes;
}

// One box blur of `radius` along a line of `count` samples `step` apart; outside is zero.
void boxBlurLine(std::uint8_t* line, int count, int step, int radius,
                 std::vector<std::uint8_t>& scratch) {
  scratch.resize(count);
  for (int i = 0; i < count; ++i) scratch[i] = line[i * step];
  int window = 2 * radius + 1;
  int sum = 0;
  for (int i = 0; i < std::min(radius, count); ++i) sum += scratch[i];
  for (int i = 0; i < count; ++i) {
    if (i + radius < count) sum += scratch[i + radius];
    if (i - radius - 1 >= 0) sum -= scratch[i - radius - 1];
    line[i * step] = static_cast<std::uint8_t>((sum + window / 2) / window);
  }
}

void gaussianBlur(cairo_surface_t* mask, double sigma) {
  cairo_surface_flush(mask);
  std::uint8_t* data = cairo_image_surface_get_data(mask);
  int width = cairo_image_surface_get_width(mask);
  int height = cairo_image_surface_get_height(mask);
  int stride = cairo_image_surface_get_stride(mask);
  std::vector<std::uint8_t> scratch;
  for (int size : boxSizesForGaussian(sigma)) {
    int radius = (size - 1) / 2;
    if (radius <= 0) continue;
    for (int y = 0; y < height; ++y) boxBlurLine(data + y * stride, width, 1, radius, scratch);
    for (int x = 0; x < width; ++x) boxBlurLine(data + x, height, stride, radius, scratch);
  }
  cairo_surface_mark_dirty(mask);
}

// Masks of rounded rectangles (blurred or not) in device pixels, keyed in quarter pixels.
class MaskCache {
 public:
  struct Mask {
    cairo_surface_t* surface;
    int margin;
    // How far beyond the shape's pixels the mask is not zero: the reach of the blur.
    int reach;
  };

  // `fx` and `fy` are where the shape starts within its first pixel (0 to 1).
  Mask get(double fx, double fy, double width, double height, const BorderRadius& radius,
           double sigma) {
    auto q = [](double v) { return static_cast<long>(std::lround(v * 4)); };
    // The fraction is kept in quarter pixels, like everything else in the key.
    fx = q(fx) / 4.0;
    fy = q(fy) / 4.0;
    Key key{q(fx),
            q(fy),
            q(width),
            q(height),
            q(radius.topLeft),
            q(radius.topRight),
            q(radius.bottomRight),
            q(radius.bottomLeft),
            q(sigma)};
    if (auto it = masks_.find(key); it != masks_.end()) return it->second.mask();
    if (masks_.size() >= kCapacity) masks_.clear();

    int margin = sigma > 0 ? static_cast<int>(std::ceil(3 * sigma)) + 1 : 0;
    int w = static_cast<int>(std::ceil(fx + width)) + 2 * margin;
    int h = static_cast<int>(std::ceil(fy + height)) + 2 * margin;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(surface);
    roundedRectPath(cr, {margin + fx, margin + fy, width, height}, radius);
    cairo_fill(cr);
    cairo_destroy(cr);
    int reach = 0;
    if (sigma > 0) {
      gaussianBlur(surface, sigma);
      // Each box blur spreads the shape by its radius, no further.
      for (int size : boxSizesForGaussian(sigma)) reach += std::max(0, (size - 1) / 2);
    }
    return masks_.emplace(key, Entry{surface, margin, reach}).first->second.mask();
  }

 private:
  static constexpr size_t kCapacity = 256;
  using Key = std::array<long, 9>;
  struct Entry {
    cairo_surface_t* surface;
    int margin;
    int reach;
    Entry(cairo_surface_t* s, int m, int r) : surface(s), margin(m), reach(r) {}
    Entry(Entry&& o) noexcept
        : surface(std::exchange(o.surface, nullptr)), margin(o.margin), reach(o.reach) {}
    Entry(const Entry&) = delete;
    ~Entry() {
      if (surface) cairo_surface_destroy(surface);
    }
    Mask mask() const { return {surface, margin, reach}; }
  };
  std::map<Key, Entry> masks_;
};

MaskCache& masks() {
  static MaskCache cache;
  return cache;
}

}  // namespace

CairoCanvas::CairoCanvas(cairo_t* cr, double scale) : cr_(cr), scale_(scale) {
  cairo_save(cr_);
  cairo_scale(cr_, scale_, scale_);
}

CairoCanvas::~CairoCanvas() {
  cairo_restore(cr_);
}

void CairoCanvas::save() {
  cairo_save(cr_);
}
void CairoCanvas::restore() {
  cairo_restore(cr_);
}

void CairoCanvas::clipRect(const Rect& rect) {
  cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
  cairo_clip(cr_);
}

void CairoCanvas::clipOutCoveredPixels(const Rect& rect, const BorderRadius& radius) {
  // The whole device pixels inside the rectangle's edges, less the squares of its
  // rounded corners: a cross of three rectangles that do not overlap. The path's points
  // are whole pixels, so the fill covers each of these pixels entirely.
  const double left = std::ceil(rect.x * scale_), top = std::ceil(rect.y * scale_);
  const double right = std::floor(rect.right() * scale_);
  const double bottom = std::floor(rect.bottom() * scale_);
  const double corner = std::ceil(
      std::max({radius.topLeft, radius.topRight, radius.bottomRight, radius.bottomLeft, 0.0}) *
      scale_);
  if (right - left <= 0 || bottom - top <= 2 * corner) return;
  cairo_matrix_t matrix;
  cairo_get_matrix(cr_, &matrix);
  cairo_identity_matrix(cr_);
  double clipLeft, clipTop, clipRight, clipBottom;
  cairo_clip_extents(cr_, &clipLeft, &clipTop, &clipRight, &clipBottom);
  // What is left in, even-odd: the clip's extents, with holes where the pixels are covered.
  cairo_rectangle(cr_, clipLeft, clipTop, clipRight - clipLeft, clipBottom - clipTop);
  cairo_rectangle(cr_, left, top + corner, right - left, bottom - top - 2 * corner);
  if (right - left > 2 * corner && corner > 0) {
    cairo_rectangle(cr_, left + corner, top, right - left - 2 * corner, corner);
    cairo_rectangle(cr_, left + corner, bottom - corner, right - left - 2 * corner, corner);
  }
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  cairo_set_matrix(cr_, &matrix);
}

void CairoCanvas::fillRect(const Rect& rect, Color color) {
  if (color.alpha() == 0) return;
  setColor(cr_, color);
  cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
  cairo_fill(cr_);
}

void CairoCanvas::fillRoundedRect(const Rect& rect, const BorderRadius& radius, Color color) {
  if (color.alpha() == 0 || rect.isEmpty()) return;
  if (radius.isZero()) {
    fillRect(rect, color);
    return;
  }
  // Rasterising the curves is several times slower than compositing a cached mask.
  paintMask(rect, radius, 0, color);
}

void CairoCanvas::strokeRoundedRect(const Rect& rect, const BorderRadius& radius, double width,
                                    Color color) {
  if (color.alpha() == 0 || width <= 0 || rect.isEmpty()) return;
  setColor(cr_, color);
  roundedRectPath(cr_, rect, radius);
  Rect inner = rect.inflated(-width);
  if (!inner.isEmpty()) roundedRectPath(cr_, inner, radius.inflated(-width));
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void CairoCanvas::drawShadow(const Rect& rect, const BorderRadius& radius,
                             const BoxShadow& shadow) {
  if (shadow.color.alpha() == 0) return;
  Rect shape = rect.translated(shadow.offset).inflated(shadow.spread);
  if (shape.isEmpty()) return;
  BorderRadius shapeRadius = radius.isZero() ? radius : radius.inflated(shadow.spread);
  double sigma = blurSigma(shadow.blur) * scale_;
  if (sigma < 0.1) {
    fillRoundedRect(shape, shapeRadius, shadow.color);
    return;
  }
  paintMask(shape, shapeRadius, sigma, shadow.color);
}

void CairoCanvas::paintMask(const Rect& shape, const BorderRadius& radius, double sigma,
                            Color color) {
  // The mask is drawn at whole device pixels (Pixman's fast path), with the shape's
  // fraction of a pixel built into the mask.
  const double x = shape.x * scale_, y = shape.y * scale_;
  const double left = std::floor(x), top = std::floor(y);
  auto mask = masks().get(x - left, y - top, shape.width * scale_, shape.height * scale_,
                          {radius.topLeft * scale_, radius.topRight * scale_,
                           radius.bottomRight * scale_, radius.bottomLeft * scale_},
                          sigma);
  cairo_save(cr_);
  cairo_scale(cr_, 1 / scale_, 1 / scale_);
  // A mask that misses what is repainted changes nothing: a neighbour's shadow usually
  // stops short of a repainted key. Compositing it anyway costs as much as one that
  // shows.
  double clipLeft, clipTop, clipRight, clipBottom;
  cairo_clip_extents(cr_, &clipLeft, &clipTop, &clipRight, &clipBottom);
  const int width = cairo_image_surface_get_width(mask.surface) - 2 * mask.margin;
  const int height = cairo_image_surface_get_height(mask.surface) - 2 * mask.margin;
  const bool shows = left - mask.reach < clipRight && left + width + mask.reach > clipLeft &&
                     top - mask.reach < clipBottom && top + height + mask.reach > clipTop;
  if (shows) {
    setColor(cr_, color);
    cairo_mask_surface(cr_, mask.surface, left - mask.margin, top - mask.margin);
  }
  cairo_restore(cr_);
}

void CairoCanvas::drawParagraph(const Paragraph& paragraph, Point origin) {
  setColor(cr_, paragraph.style().color.value_or(0xFF000000));
  const Point at = origin + paragraph.layoutOffset();
  if (paragraph.drawnByPango()) {
    cairo_move_to(cr_, at.x, at.y);
    paragraph.drawThroughPango(cr_);
    return;
  }
  // The glyphs Pango laid out (in this run or an earlier one), at the places its renderer
  // gives them, with the same arithmetic: the same pixels, with Cairo alone.
  // Pango starts from the current point, which Cairo keeps in fixed-point device units:
  // the origin is read back from it as Pango's renderer reads it.
  cairo_move_to(cr_, at.x, at.y);
  double startX = 0, startY = 0;
  cairo_get_current_point(cr_, &startX, &startY);
  cairo_save(cr_);
  std::vector<cairo_glyph_t> glyphs;
  for (const GlyphRun& run : paragraph.glyphRuns()) {
    if (run.glyphs.empty()) continue;
    const double baseX = startX + static_cast<double>(run.x) / kTextUnitsPerPoint;
    const double baseY = startY + static_cast<double>(run.baseline) / kTextUnitsPerPoint;
    glyphs.clear();
    for (const GlyphRun::Glyph& glyph : run.glyphs) {
      glyphs.push_back(
          {glyph.index, baseX + static_cast<double>(glyph.x) / kTextUnitsPerPoint,
           glyph.y == 0 ? baseY : baseY + static_cast<double>(glyph.y) / kTextUnitsPerPoint});
    }
    cairo_set_scaled_font(cr_, run.font);
    cairo_show_glyphs(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
  }
  cairo_restore(cr_);
  // Pango leaves the current point where it found it.
  cairo_move_to(cr_, startX, startY);
}

}  // namespace engine
