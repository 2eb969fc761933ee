#pragma once

#include <string>
#include <string_view>

#include "base/path_style.h"

namespace base {

/// Lexical normalisation under the given rules (".", "..", doubled and trailing separators go;
/// Windows: "/" -> "\", drive and UNC prefix kept); never touches the disk or fails; "" -> ".".
std::string normalize_path(std::string_view path, PathStyle style);

}  // namespace base
