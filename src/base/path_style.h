#pragma once

namespace base {

/// Which platform's path rules apply: passed in, so that both can be tested anywhere.
enum class PathStyle { posix, windows };

/// The rules of the platform this program was built for.
constexpr PathStyle native_path_style() {
#ifdef _WIN32
  return PathStyle::windows;
#else
  return PathStyle::posix;
#endif
}

}  // namespace base
