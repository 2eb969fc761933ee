#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/path_style.h"

namespace images {

/// Whether a file name ends in one of the image extensions (.png .jpg .jpeg .bmp .gif .webp, any
/// letter case); the extension runs from the last dot, and leading dots do not start one.
bool has_image_extension(std::string_view file_name);

/// Whether path (under the given rules) names an existing regular file, symbolic links followed,
/// with an image extension; false when it cannot be examined.
bool is_image_file(const std::string& path, base::PathStyle style);

/// Normalised image paths of the given files and of the files directly inside given folders (by
/// name, byte order), each at its first occurrence; skips what it cannot read; never fails.
/// Each distinct item (after normalisation) is examined once, however often it is given.
std::vector<std::string> collect_images_from_paths(const std::vector<std::string>& paths,
                                                   base::PathStyle style);

}  // namespace images
