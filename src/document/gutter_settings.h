#pragma once

// How gutters are found: what counts as background, how wide a gutter must be, and whether a
// line sits in a gutter's middle or takes the whole gutter as its gap.

#include <string>

#include "base/json.h"

namespace doc {

/// Which colour a gutter is made of.
enum class GutterBackground {
  automatic,    // the colour found most often on the image's edges
  transparent,  // any pixel whose alpha is within the tolerance of 0
  colour,       // the colour given
};

/// Where a found gutter puts its line.
enum class GutterPlacement {
  middle,  // one line in the middle, gap 0
  gap,     // one line in the middle whose gap is the gutter's width
};

/// The gutter finder's settings, each within its range.
struct GutterSettings {
  int tolerance = 12;        // per channel, 0 to 128
  int min_width = 3;         // pixels, 1 to 1000
  double stray_percent = 0;  // share of a row or column that may differ, 0 to 5
  GutterBackground background = GutterBackground::automatic;
  std::string colour = "#FFFFFF";  // "#RRGGBB", used by GutterBackground::colour
  GutterPlacement placement = GutterPlacement::middle;
  friend bool operator==(const GutterSettings&, const GutterSettings&) = default;
};

inline constexpr int kMaxGutterTolerance = 128;
inline constexpr int kMaxGutterMinWidth = 1000;
inline constexpr double kMaxStrayPercent = 5;

/// The settings as a JSON object. Never fails.
base::Json to_json(const GutterSettings& settings);

/// Settings read from a JSON object: a member that is missing, of the wrong kind or out of
/// range keeps its default. Never fails.
GutterSettings gutter_settings_from_json(const base::Json& json);

/// Whether text is a colour "#RRGGBB".
bool is_hex_colour(const std::string& text);

}  // namespace doc
