#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app {

/// The id of row index of a list whose rows are named by a prefix and their index ("line3").
std::string row_id(std::string_view prefix, std::size_t index);

/// The index in a row id that row_id made with prefix; no value for any other id (another
/// prefix, no digits, anything after them, a number too large).
std::optional<std::size_t> row_index(std::string_view prefix, std::string_view id);

}  // namespace app
