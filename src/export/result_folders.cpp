/*
 * Gives each image of a run a result folder that no earlier one has, and tells whether one path
 * lies inside another. Both compare the output of comparable, which decodes a path to code points
 * and, under the Windows rules, evens out letter case and slashes. That form serves comparison
 * only; the folder handed back keeps its spelling.
 */
#include "export/result_folders.h"

#include <set>

#include "base/path_parts.h"
#include "base/unicode_trim.h"
#include "document/grid.h"
#include "export/naming.h"

namespace exporting {

namespace {

// A byte that does not start a valid UTF-8 sequence stands for itself, marked outside the
// Unicode range so that it never equals a real character.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t length = 1;
    if (auto cp = base::decode_utf8(s, i, length)) {
      out.push_back(*cp);
      i += length;
    } else {
      // Byte 0xFF becomes 0x1100FF, so two different bad bytes also stay different from each
      // other.
      out.push_back(0x110000u + static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  return out;
}

// Windows compares names by an upper-case table; the scripts with case that file names mostly
// use (Latin, Greek, Cyrillic) are folded here.
char32_t fold_letter(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  // Capitals are even here and their small letters follow, so setting the low bit folds 0x100 to
  // 0x101.
  if (c >= 0x100 && c <= 0x137) return c | 1;
  // Here the capitals are odd, so they move up by one: 0x139 becomes 0x13A.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width Latin
  return c;
}

std::u32string comparable(std::string_view path, base::PathStyle style) {
  std::u32string out = decode(path);
  if (style == base::PathStyle::windows) {
    for (char32_t& c : out) c = c == U'/' ? U'\\' : fold_letter(c);
  }
  return out;
}

bool is_separator(char32_t c, base::PathStyle style) {
  return c == U'/' || (style == base::PathStyle::windows && c == U'\\');
}

}  // namespace

bool path_is_inside(std::string_view path, std::string_view folder, base::PathStyle style) {
  const std::u32string p = comparable(path, style);
  const std::u32string f = comparable(folder, style);
  // Requiring a longer path makes the test strict: a folder is not inside itself.
  if (f.empty() || p.size() <= f.size() || p.compare(0, f.size(), f) != 0) return false;
  // A shared prefix is not enough: "/ab" starts with "/a" but goes on with a letter. A folder such
  // as "/" already ends in its separator.
  return is_separator(f.back(), style) || is_separator(p[f.size()], style);
}

std::vector<ImagePlan> plan_images(const std::vector<std::string>& image_paths,
                                   std::string_view output_dir_text, base::PathStyle style) {
  return plan_images(image_paths, output_dir_text, style, {});
}

std::vector<ImagePlan> plan_images(const std::vector<std::string>& image_paths,
                                   std::string_view output_dir_text, base::PathStyle style,
                                   const std::vector<std::string>& folder_names) {
  std::vector<ImagePlan> plans;
  std::set<std::u32string> used;
  for (std::size_t n = 0; n < image_paths.size(); ++n) {
    const std::string& path = image_paths[n];
    ImagePlan plan;
    plan.file_name = base::file_name(path, style);
    plan.stem = file_stem(plan.file_name);
    const std::string base = output_base(output_dir_text, path, style);
    const std::string given = n < folder_names.size() ? folder_names[n] : std::string();
    // Tries names until the set accepts one. Given "out", "out_2" and "out", the third finds both
    // names taken and gets "out_3".
    for (int occurrence = 1;; ++occurrence) {
      const std::string name = given.empty()    ? result_folder_name(plan.stem, occurrence)
                               : occurrence > 1 ? given + "_" + std::to_string(occurrence)
                                                : given;
      std::string folder = base::join_path(base, name, style);
      if (used.insert(comparable(folder, style)).second) {
        plan.result_folder = std::move(folder);
        break;
      }
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

}  // namespace exporting
