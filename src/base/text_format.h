/*
 * Expands named placeholders in one left-to-right pass, so braces inside an inserted value are
 * never expanded themselves.
 */
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace text {

/// Fills "{name}" placeholders of a template; a placeholder without a value stays as it is.
inline std::string format(std::string_view pattern,
                          const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{') {
      std::size_t close = pattern.find('}', i);
      if (close != std::string_view::npos) {
        std::string_view name = pattern.substr(i + 1, close - i - 1);
        bool replaced = false;
        for (const auto& [key, value] : values) {
          if (key == name) {
            out += value;
            replaced = true;
            break;
          }
        }
        if (replaced) {
          i = close + 1;
          continue;
        }
      }
    }
    // Also reached for a "{" without a match: only that brace is copied and the scan goes on
    // behind it, so "{a{b}" still fills "{b}" after finding no value for "a{b".
    out += pattern[i++];
  }
  return out;
}

}  // namespace text
