#include "dnd/drop_data.h"

#include <optional>

#include "base/path_norm.h"
#include "base/unicode_trim.h"

namespace dnd {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of a well-formed "%XX" escape at pos, or -1.
int escape_at(std::string_view text, size_t pos) {
  if (pos + 2 >= text.size() || text[pos] != '%') return -1;
  const int high = hex_value(text[pos + 1]);
  const int low = hex_value(text[pos + 2]);
  return (high < 0 || low < 0) ? -1 : high * 16 + low;
}

// Removes every "{" and "}" at both ends; those inside stay.
std::string_view strip_outer_braces(std::string_view item) {
  const size_t begin = item.find_first_not_of("{}");
  if (begin == std::string_view::npos) return {};
  const size_t end = item.find_last_not_of("{}");
  return item.substr(begin, end - begin + 1);
}

// True when `text` starts with "localhost/", in any case: a host name compares so.
bool names_localhost(std::string_view text) {
  constexpr std::string_view host = "localhost";
  if (text.size() <= host.size() || text[host.size()] != '/') return false;
  for (size_t i = 0; i < host.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != host[i]) return false;
  }
  return true;
}

// The path that a file URI names, or no value when the item is not one.
std::optional<std::string> path_of_file_uri(std::string_view item, base::PathStyle style) {
  if (!item.starts_with("file://")) return std::nullopt;
  std::string_view rest = item.substr(7);
  // "file://localhost/a" names the same local path as "file:///a".
  if (names_localhost(rest)) rest.remove_prefix(9);
  // On Windows "file:///C:/a" keeps no leading slash before the drive; elsewhere the third slash
  // starts the absolute path.
  if (style == base::PathStyle::windows && rest.starts_with('/')) rest.remove_prefix(1);
  return decode_percent_escapes(rest);
}

}  // namespace

std::string decode_percent_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (escape_at(text, pos) < 0) {
      out += text[pos++];
      continue;
    }
    // Decode the whole run of escapes, then keep only the bytes that make up characters.
    const size_t run_start = pos;
    std::string bytes;
    while (pos < text.size() && escape_at(text, pos) >= 0) {
      bytes += static_cast<char>(escape_at(text, pos));
      pos += 3;
    }
    for (size_t i = 0; i < bytes.size();) {
      size_t length = 0;
      const auto cp = base::decode_utf8(bytes, i, length);
      // A NUL cannot be part of a path, so its escape stays as written.
      if (!cp || *cp == 0) {
        out += text.substr(run_start + 3 * i, 3);
        ++i;
      } else {
        out.append(bytes, i, length);
        i += length;
      }
    }
  }
  return out;
}

std::vector<std::string> parse_drop_files(const std::vector<std::string>& items,
                                          base::PathStyle style) {
  std::vector<std::string> paths;
  for (const std::string& element : items) {
    const std::string trimmed = base::trim_unicode_space(element);
    const std::string_view item = strip_outer_braces(trimmed);
    std::string path = path_of_file_uri(item, style).value_or(std::string(item));
    if (path.empty()) continue;
    if (style == base::PathStyle::windows) {
      for (char& c : path) {
        if (c == '/') c = '\\';
      }
    }
    paths.push_back(base::normalize_path(path, style));
  }
  return paths;
}

}  // namespace dnd
