#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/path_style.h"

namespace dnd {

/// The normalised paths of a drop's file list, already split into its items (the caller splits
/// the toolkit's list, taking malformed data as one item): white space and outer braces trimmed,
/// file URIs decoded, empty items dropped, duplicates kept; never touches the disk or fails.
std::vector<std::string> parse_drop_files(const std::vector<std::string>& items,
                                          base::PathStyle style);

/// Text with its %XX escapes decoded where the decoded bytes form UTF-8 characters (NUL
/// excepted); malformed escapes and escapes of invalid bytes stay as written.
std::string decode_percent_escapes(std::string_view text);

}  // namespace dnd
