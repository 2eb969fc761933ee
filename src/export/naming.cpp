/*
 * Builds the names of tiles and result folders from plain strings and picks the folder they go
 * under; no function here depends on another.
 */
#include "export/naming.h"

#include "base/path_parts.h"
#include "base/unicode_trim.h"

namespace exporting {

std::string file_stem(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // Position 0 is excluded because cutting there would leave an empty stem.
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
  // The trimmed text is what is returned, so white space around the given folder does not end up
  // in the path.
  if (!base.empty()) return base;
  base = base::dir_name(image_path, style);
  return base.empty() ? std::string(".") : base;
}

}  // namespace exporting
