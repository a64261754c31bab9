// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/curve.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// The y of the cubic Bézier from (0,0) to (1,1) through (x1,y1) and (x2,y2) at `x`.
double cubicBezier(double x1, double y1, double x2, double y2, double x) {
  auto at = [](double a, double b, double m) {
    return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
  };
  double low = 0, high = 1;
  // Forty halvings narrow the range to about 1e-12. The search relies on x never falling as the
  // parameter grows, which holds while x1 and x2 lie in [0, 1].
  for (int i = 0; i < 40; ++i) {
    double mid = (low + high) / 2;
    if (at(x1, x2, mid) < x)
      low = mid;
    else
      high = mid;
  }
  return at(y1, y2, (low + high) / 2);
}

}  // namespace

double transformCurve(Curve curve, double t) {
  t = std::clamp(t, 0.0, 1.0);
  // The ends are returned exactly, where the search would only come close to them.
  if (t == 0 || t == 1) return t;
  switch (curve) {
    case Curve::Linear:
      return t;
    case Curve::EaseIn:
      return cubicBezier(0.42, 0, 1, 1, t);
    case Curve::EaseOut:
      return cubicBezier(0, 0, 0.58, 1, t);
    case Curve::EaseInOut:
      return cubicBezier(0.42, 0, 0.58, 1, t);
  }
  return t;
}

}  // namespace engine
