#include "preview/position.h"

#include <charconv>
#include <string>

#include "base/unicode_trim.h"

namespace preview {

std::variant<double, PositionError> parse_position(std::string_view text, double max) {
  const std::string trimmed = base::trim_unicode_space(text);
  std::string_view s = trimmed;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Only digits with at most one point, at least one digit: from_chars alone would also take
  // exponents, "inf" and "nan".
  int digits = 0;
  int points = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return PositionError::not_a_number;
    }
  }
  if (digits == 0 || points > 1) return PositionError::not_a_number;
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) {
    // Only a value too large for a double is left here.
    return PositionError::out_of_range;
  }
  if (negative) value = -value;
  if (value == 0) value = 0;  // "-0" is the top edge, not a negative zero
  if (!(value >= 0 && value <= max)) return PositionError::out_of_range;
  return value;
}

}  // namespace preview
