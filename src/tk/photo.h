#pragma once

#include <cstdint>
#include <string>

#include "tk/interp.h"

namespace tk {

/// Creates (or reuses) the photo image `name` with exactly width x height pixels taken from
/// 8-bit RGBA rows; throws tk::Error when the toolkit cannot take them.
void put_rgba_photo(Interp& interp, const std::string& name, int width, int height,
                    const std::uint8_t* rgba);

}  // namespace tk
