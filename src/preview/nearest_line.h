#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "document/split_line.h"
#include "preview/mapping.h"

namespace preview {

/// How close, in screen pixels, the pointer must come to a line to pick it.
inline constexpr double kPickDistance = 6.0;

/// The index of the line nearest to a canvas point, measured on the screen: a horizontal line by
/// the vertical distance, a vertical one by the horizontal distance. Only lines within reach
/// (inclusive) count; of equally near lines the one placed last (highest index) wins, since it
/// is drawn on top. No value when none is in reach. Never fails.
std::optional<std::size_t> nearest_line(const std::vector<doc::SplitLine>& lines, Point canvas,
                                        const DisplayMapping& mapping,
                                        double reach = kPickDistance);

}  // namespace preview
