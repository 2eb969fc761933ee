#pragma once

// Split lines placed in the gutters of an image for the user.

#include <string>
#include <vector>

#include "document/gutters.h"
#include "document/split_line.h"

namespace doc {

/// One line in the middle of every gutter: every run of at least kGutterRunLength uniform rows
/// (columns) that touches neither image edge gives a horizontal (vertical) line at the run's
/// middle index; horizontal lines first, each in ascending order. Shorter runs, such as those
/// kept for snapping, are passed over. Never fails.
std::vector<SplitLine> gutter_split_lines(const std::vector<UniformRun>& row_runs,
                                          const std::vector<UniformRun>& column_runs, int width,
                                          int height, const std::string& color, int line_width);

}  // namespace doc
