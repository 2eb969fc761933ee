#pragma once

#include <string>
#include <string_view>

#include "base/path_style.h"

namespace base {

/// The last component of a path (all after the last separator; on Windows "/" and "\" both
/// separate, and a drive prefix is not part of it); "" when the path ends with a separator.
std::string file_name(std::string_view path, PathStyle style);

/// All of a path before its last separator, trailing separators dropped unless they are the root
/// ("/" for "/a.png", "C:\" for "C:\a.png"); "" when there is no separator (nor drive).
std::string dir_name(std::string_view path, PathStyle style);

/// dir and name joined with the platform separator, without doubling a separator that dir already
/// ends with; dir "" gives name alone, a bare Windows drive "C:" gives "C:name".
std::string join_path(std::string_view dir, std::string_view name, PathStyle style);

/// The drive part of a Windows path: "C:", or "\\server\share" for a UNC path (either slash);
/// "" when there is none.
std::string_view windows_drive(std::string_view path);

}  // namespace base
