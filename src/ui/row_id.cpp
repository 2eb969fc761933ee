/*
 * Builds a row's id from a prefix and a number, and reads the number back.
 */
#include "ui/row_id.h"

#include <charconv>

namespace app {

std::string row_id(std::string_view prefix, std::size_t index) {
  return std::string(prefix) + std::to_string(index);
}

std::optional<std::size_t> row_index(std::string_view prefix, std::string_view id) {
  if (id.size() <= prefix.size() || id.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = id.substr(prefix.size());
  std::size_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Parsing stops at the first non-digit, so "line3x" ends early and is refused; a number too
  // large sets the error.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace app
