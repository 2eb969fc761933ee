#include "images/collect.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/path_norm.h"
#include "base/path_parts.h"
#include "platform/file_system.h"

namespace images {
namespace {

constexpr std::array<std::string_view, 6> kImageExtensions = {".png", ".jpg", ".jpeg",
                                                              ".bmp", ".gif", ".webp"};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// The image test of a path under the given rules; the name is checked first so that only
// image-named entries cost a stat.
bool is_image_path(const std::string& path, base::PathStyle style) {
  return has_image_extension(base::file_name(path, style)) &&
         platform::file_kind(path) == platform::FileKind::regular;
}

class Collector {
 public:
  explicit Collector(base::PathStyle style) : style_(style) {}

  void take(const std::string& image_path) {
    std::string normalized = base::normalize_path(image_path, style_);
    if (taken_.insert(normalized).second) result_.push_back(std::move(normalized));
  }

  void take_directory(const std::string& dir) {
    auto names = platform::list_directory(dir);
    if (!names) return;
    // std::string compares as unsigned bytes, and UTF-8 byte order is code-point order.
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
      if (!has_image_extension(name)) continue;
      std::string joined = base::join_path(dir, name, style_);
      if (platform::file_kind(joined) == platform::FileKind::regular) take(joined);
    }
  }

  std::vector<std::string> release() { return std::move(result_); }

 private:
  base::PathStyle style_;
  std::unordered_set<std::string> taken_;
  std::vector<std::string> result_;
};

}  // namespace

bool has_image_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // A name made only of dots up to its last dot (".png", "..png") has no extension.
  if (name.find_first_not_of('.') >= dot) return false;
  const std::string_view extension = name.substr(dot);
  return std::any_of(kImageExtensions.begin(), kImageExtensions.end(), [&](std::string_view known) {
    return equals_ignoring_ascii_case(extension, known);
  });
}

bool is_image_file(const std::string& path, base::PathStyle style) {
  return is_image_path(path, style);
}

std::vector<std::string> collect_images_from_paths(const std::vector<std::string>& paths,
                                                   base::PathStyle style) {
  Collector collector(style);
  // A drop may name one folder thousands of times: each distinct item is examined once.
  std::unordered_set<std::string> seen;
  for (const std::string& path : paths) {
    if (path.empty() || !seen.insert(base::normalize_path(path, style)).second) continue;
    switch (platform::file_kind(path)) {
      case platform::FileKind::regular:
        // A file is judged on its own and never listed as a folder.
        if (has_image_extension(base::file_name(path, style))) collector.take(path);
        break;
      case platform::FileKind::directory:
        collector.take_directory(path);
        break;
      default:
        break;
    }
  }
  return collector.release();
}

}  // namespace images
