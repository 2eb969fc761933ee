#include "export/grid.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/path_parts.h"
#include "base/unicode_trim.h"

namespace exporting {

namespace {

std::vector<double> boundaries(std::vector<double> cuts, double far_edge) {
  // NaN sorts last instead of breaking the ordering; its cells come out empty.
  std::sort(cuts.begin(), cuts.end(),
            [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
  cuts.insert(cuts.begin(), 0.0);
  cuts.push_back(far_edge);
  return cuts;
}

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
  if (c >= 0x100 && c <= 0x137) return c | 1;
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

std::vector<double> row_boundaries(const std::vector<preview::SplitLine>& lines, int height) {
  std::vector<double> cuts;
  for (const auto& line : lines) {
    if (line.x1 == 0 && line.x2 > 0) cuts.push_back(line.y1);
  }
  return boundaries(std::move(cuts), height);
}

std::vector<double> column_boundaries(const std::vector<preview::SplitLine>& lines, int width) {
  std::vector<double> cuts;
  for (const auto& line : lines) {
    if (line.y1 == 0 && line.y2 > 0) cuts.push_back(line.x1);
  }
  return boundaries(std::move(cuts), width);
}

double round_edge(double value) {
  // Halves go to the even neighbour (the default rounding mode), the same rule as the crop, so
  // that adjacent tiles share their edge.
  return std::nearbyint(value);
}

std::vector<Cell> grid_cells(const std::vector<preview::SplitLine>& lines, int width, int height) {
  const std::vector<double> rows = row_boundaries(lines, height);
  const std::vector<double> columns = column_boundaries(lines, width);
  std::vector<Cell> cells;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    for (std::size_t j = 0; j + 1 < columns.size(); ++j) {
      Cell cell;
      cell.row = static_cast<int>(i);
      cell.column = static_cast<int>(j);
      cell.left = columns[j];
      cell.top = rows[i];
      cell.right = columns[j + 1];
      cell.bottom = rows[i + 1];
      cell.x = round_edge(cell.left);
      cell.y = round_edge(cell.top);
      cell.width = round_edge(cell.right) - cell.x;
      cell.height = round_edge(cell.bottom) - cell.y;
      // Written as a negation so that a NaN coordinate also counts as empty.
      if (!(cell.width > 0 && cell.height > 0)) continue;
      cells.push_back(cell);
    }
  }
  return cells;
}

std::string file_stem(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

std::string tile_file_name(std::string_view stem, int row, int column) {
  return std::string(stem) + "_split_" + std::to_string(row) + "_" + std::to_string(column) +
         ".png";
}

std::string result_folder_name(std::string_view stem, int occurrence) {
  std::string name = "split_results_" + std::string(stem);
  if (occurrence > 1) name += "_" + std::to_string(occurrence);
  return name;
}

std::string output_base(std::string_view output_dir_text, std::string_view image_path,
                        base::PathStyle style) {
  std::string base = base::trim_unicode_space(output_dir_text);
  if (!base.empty()) return base;
  base = base::dir_name(image_path, style);
  return base.empty() ? std::string(".") : base;
}

bool path_is_inside(std::string_view path, std::string_view folder, base::PathStyle style) {
  const std::u32string p = comparable(path, style);
  const std::u32string f = comparable(folder, style);
  if (f.empty() || p.size() <= f.size() || p.compare(0, f.size(), f) != 0) return false;
  return is_separator(f.back(), style) || is_separator(p[f.size()], style);
}

std::vector<ImagePlan> plan_images(const std::vector<std::string>& image_paths,
                                   std::string_view output_dir_text, base::PathStyle style) {
  std::vector<ImagePlan> plans;
  std::set<std::u32string> used;
  for (const std::string& path : image_paths) {
    ImagePlan plan;
    plan.file_name = base::file_name(path, style);
    plan.stem = file_stem(plan.file_name);
    const std::string base = output_base(output_dir_text, path, style);
    for (int occurrence = 1;; ++occurrence) {
      std::string folder = base::join_path(base, result_folder_name(plan.stem, occurrence), style);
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
