// SPDX-License-Identifier: GPL-3.0-or-later
// The figures both whole-process benchmarks print: medians, percentiles and the way a
// value is written in their tables.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Takes its samples by value and sorts that copy, so the caller's order is kept; an empty set
// gives NAN, which formatValue prints as a dash.
inline double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Interpolates linearly between the two nearest ranks; p must lie in 0 to 100, or the indexes
// leave the vector.
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  // With four values and p = 95 the rank is 2.85, so the result lies 85% of the way from values[2]
  // to values[3].
  const double rank = p / 100 * static_cast<double>(values.size() - 1);
  const auto low = static_cast<std::size_t>(std::floor(rank));
  const auto high = static_cast<std::size_t>(std::ceil(rank));
  return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

inline std::string formatValue(double v) {
  if (std::isnan(v)) return "–";
  char buffer[32];
  // Whole numbers drop their decimals at any size: 3 prints as "3", but 3.14159 as "3.14" and
  // 12.34 as "12.3".
  if (std::fabs(v) >= 100 || v == std::floor(v)) {
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
  } else if (std::fabs(v) >= 10) {
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
  }
  return buffer;
}

}  // namespace bench
