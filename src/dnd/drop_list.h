#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dnd {

/// The items of a drop's data, split by the toolkit's own list syntax; data that is not a
/// well-formed list is one item. UTF-8 in and out.
std::vector<std::string> drop_items(std::string_view data);

}  // namespace dnd
