#include "base/path_parts.h"

namespace base {
namespace {

bool is_windows_sep(char c) { return c == '\\' || c == '/'; }

bool is_sep(char c, PathStyle style) {
  return style == PathStyle::windows ? is_windows_sep(c) : c == '/';
}

size_t find_windows_sep(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (is_windows_sep(text[i])) return i;
  }
  return std::string_view::npos;
}

// Splits off the drive, then returns the position just after the last separator of the rest.
size_t tail_start(std::string_view path, PathStyle style, std::string_view& drive) {
  drive = style == PathStyle::windows ? windows_drive(path) : std::string_view();
  size_t i = path.size();
  while (i > drive.size() && !is_sep(path[i - 1], style)) --i;
  return i;
}

bool is_long_unc(std::string_view path) {
  if (path.size() < 8 || path[2] != '?' || !is_windows_sep(path[3]) || !is_windows_sep(path[7])) {
    return false;
  }
  const std::string_view unc = path.substr(4, 3);
  return (unc[0] == 'U' || unc[0] == 'u') && (unc[1] == 'N' || unc[1] == 'n') &&
         (unc[2] == 'C' || unc[2] == 'c');
}

}  // namespace

std::string_view windows_drive(std::string_view path) {
  if (path.size() < 2) return {};
  if (is_windows_sep(path[0]) && is_windows_sep(path[1])) {
    // "\\server\share": the drive runs up to the separator after the share name; in the
    // long form "\\?\UNC\server\share" the server name starts after "UNC\".
    const size_t server_end = find_windows_sep(path, is_long_unc(path) ? 8 : 2);
    if (server_end == std::string_view::npos) return path;
    const size_t share_end = find_windows_sep(path, server_end + 1);
    if (share_end == std::string_view::npos) return path;
    return path.substr(0, share_end);
  }
  if (path[1] == ':') return path.substr(0, 2);
  return {};
}

std::string file_name(std::string_view path, PathStyle style) {
  std::string_view drive;
  return std::string(path.substr(tail_start(path, style, drive)));
}

std::string dir_name(std::string_view path, PathStyle style) {
  std::string_view drive;
  const size_t tail = tail_start(path, style, drive);
  std::string_view head = path.substr(drive.size(), tail - drive.size());
  size_t end = head.size();
  while (end > 0 && is_sep(head[end - 1], style)) --end;
  // A head of separators only is the root and stays whole.
  if (end > 0) head = head.substr(0, end);
  std::string result(drive);
  result += head;
  return result;
}

std::string join_path(std::string_view dir, std::string_view name, PathStyle style) {
  std::string result(dir);
  if (dir.empty()) return std::string(name);
  const bool bare_drive = style == PathStyle::windows && dir.size() == 2 && dir[1] == ':';
  if (!is_sep(dir.back(), style) && !bare_drive) {
    result += style == PathStyle::windows ? '\\' : '/';
  }
  result += name;
  return result;
}

}  // namespace base
