#pragma once

#include <string_view>
#include <variant>

namespace preview {

/// Why a typed position was refused.
enum class PositionError { not_a_number, out_of_range };

/// A typed line position: a decimal number ("120", "-0", "99.5", ".5", "7.") with Unicode white
/// space around it ignored, no exponent, no infinity; in range when 0 <= value <= max. Never
/// fails.
std::variant<double, PositionError> parse_position(std::string_view text, double max);

}  // namespace preview
