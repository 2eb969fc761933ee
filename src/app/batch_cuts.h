#pragma once

// Cuts of the batch mode that need more than a size: gutters found in the pixels.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/gutter_settings.h"
#include "document/split_line.h"
#include "image/image.h"

namespace app {

/// The settings of --gutters[=SETTINGS]: comma-separated KEY=VALUE of tolerance (0 to 128),
/// min (1 to 1000), stray (percent, 0 to 5), background (auto, transparent or #RRGGBB) and
/// place (middle or gap); empty gives the defaults. No value, with error set, on a mistake.
std::optional<doc::GutterSettings> parse_gutter_option(std::string_view text, std::string& error);

/// One line per gutter found between the image's content with the settings, as the window's
/// gutter button places them. Never fails.
std::vector<doc::SplitLine> batch_gutter_lines(const img::Image& image,
                                               const doc::GutterSettings& settings);

}  // namespace app
