#pragma once

#include <memory>
#include <vector>

#include "document/gutter_split.h"
#include "document/gutters.h"
#include "image/image.h"

namespace app {

/// The uniform pixel rows and columns of an image, as runs a line can snap to.
struct GutterRuns {
  std::vector<doc::UniformRun> rows;
  std::vector<doc::UniformRun> columns;
};

/// The uniform runs (at least doc::kSnapRunLength long) of an image's rows and columns.
std::shared_ptr<const GutterRuns> find_gutter_runs(const img::Image& image);

/// The gutters between the content of an image, found with the settings.
doc::FoundGutters find_image_gutters(const img::Image& image, const doc::GutterSettings& settings);

}  // namespace app
