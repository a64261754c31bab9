// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: bytes written as hex ("07 02 c5 8b"), and back, for readable vectors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::testing {

// Turns hex text into bytes and bytes back into spaced lowercase text, so that codec tests can
// keep expected messages readable and compare them as text.
inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  // -1 means that no first digit is waiting; 0 could not mark that, being a digit itself.
  int high = -1;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    // Spaces and other characters that are not hex digits are skipped without ending a pair, so "0
    // 7" also gives 0x07.
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

inline std::string toHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

}  // namespace engine::testing
