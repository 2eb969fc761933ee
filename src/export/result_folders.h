#pragma once

// Which result folder each image of an export run gets: images of one stem under one base must
// not share a folder, and the comparison of folder names follows the path rules of the system
// (letter case ignored under the Windows rules). No file system.

#include <string>
#include <string_view>
#include <vector>

#include "base/path_style.h"

namespace exporting {

/// Whether path lies strictly inside folder, judged on the texts alone (letter case ignored under
/// the Windows rules). Never fails.
bool path_is_inside(std::string_view path, std::string_view folder, base::PathStyle style);

/// Where one image of an export run goes.
struct ImagePlan {
  std::string file_name;      // last component of the image path, for failures
  std::string stem;           // names the tiles
  std::string result_folder;  // full path of its result folder
};

/// Plans the result folders of a run in image-list order: an image whose result folder an
/// earlier image of the same run already has gets "_2", "_3", ... (the first free one), so
/// that no image replaces another's tiles. Never fails.
std::vector<ImagePlan> plan_images(const std::vector<std::string>& image_paths,
                                   std::string_view output_dir_text, base::PathStyle style);

/// The same with each image's folder name given (folder_names[n] for image n, before any
/// "_2"); an image whose name is empty gets "split_results_{stem}". Never fails.
std::vector<ImagePlan> plan_images(const std::vector<std::string>& image_paths,
                                   std::string_view output_dir_text, base::PathStyle style,
                                   const std::vector<std::string>& folder_names);

}  // namespace exporting
