/*
 * Normalises paths as text alone. Both branches split the path at separators, push the components
 * worth keeping onto a list, let ".." pop the last one and join the rest behind a prefix. The
 * prefix is the leading slashes on POSIX, the drive and root separator on Windows. The components
 * are views into the argument or a local copy, so they are joined into a fresh string before that
 * copy goes.
 */
#include "base/path_norm.h"

#include <vector>

#include "base/path_parts.h"

namespace base {
namespace {

// Splits text at every separator; empty parts are kept so the caller decides what they mean.
std::vector<std::string_view> split_components(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(sep, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string join_components(std::string prefix, const std::vector<std::string_view>& comps,
                            char sep) {
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i > 0) prefix += sep;
    prefix += comps[i];
  }
  return prefix;
}

std::string normalize_posix(std::string_view path) {
  if (path.empty()) return ".";
  size_t initial_slashes = 0;
  if (path.starts_with('/')) {
    // POSIX leaves the meaning of exactly two leading slashes to the system, so they stay.
    initial_slashes = (path.starts_with("//") && !path.starts_with("///")) ? 2 : 1;
  }
  std::vector<std::string_view> kept;
  for (std::string_view comp : split_components(path, '/')) {
    if (comp.empty() || comp == ".") continue;
    // A ".." stays only where nothing can cancel it: "../../a" is unchanged, "a/../b" becomes "b",
    // and in "/../a" neither branch takes it, which leaves "/a".
    if (comp != ".." || (initial_slashes == 0 && kept.empty()) ||
        (!kept.empty() && kept.back() == "..")) {
      kept.push_back(comp);
    } else if (!kept.empty()) {
      kept.pop_back();
    }
  }
  std::string result = join_components(std::string(initial_slashes, '/'), kept, '/');
  return result.empty() ? "." : result;
}

std::string normalize_windows(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  std::string_view rest(text);
  std::string prefix(windows_drive(rest));
  rest.remove_prefix(prefix.size());
  // A separator after the drive makes the path absolute: "C:\..\a" becomes "C:\a", while the
  // drive-relative "C:..\a" keeps its "..".
  if (rest.starts_with('\\')) {
    prefix += '\\';
    while (rest.starts_with('\\')) rest.remove_prefix(1);
  }
  const bool rooted = prefix.ends_with('\\');
  std::vector<std::string_view> kept;
  for (std::string_view comp : split_components(rest, '\\')) {
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      // ".." at the root of an absolute path stays at the root.
      if (kept.empty() && rooted) continue;
    }
    kept.push_back(comp);
  }
  // A prefix alone is a full answer, so "C:" stays "C:"; only when that is empty too does the
  // result become ".".
  if (prefix.empty() && kept.empty()) return ".";
  return join_components(std::move(prefix), kept, '\\');
}

}  // namespace

std::string normalize_path(std::string_view path, PathStyle style) {
  return style == PathStyle::windows ? normalize_windows(path) : normalize_posix(path);
}

}  // namespace base
