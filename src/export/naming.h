#pragma once

// What an export's tiles and result folders are called, and under which folder they go. No file
// system, no image library.

#include <string>
#include <string_view>

#include "base/path_style.h"

namespace exporting {

/// A file name without the part from its last dot on (holiday.final.png -> holiday.final); a
/// name whose only dot leads it (".png") is kept whole. Never fails.
std::string file_stem(std::string_view file_name);

/// "{stem}_split_{row}_{column}.png". Never fails.
std::string tile_file_name(std::string_view stem, int row, int column);

/// "split_results_{stem}" for occurrence 1, "split_results_{stem}_{occurrence}" after it.
std::string result_folder_name(std::string_view stem, int occurrence);

/// The folder under which an image's result folder goes: the output directory text trimmed of
/// Unicode white space, or, when that leaves nothing, the image path's folder ("." for a bare
/// file name). Never fails.
std::string output_base(std::string_view output_dir_text, std::string_view image_path,
                        base::PathStyle style);

}  // namespace exporting
