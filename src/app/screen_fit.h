#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

/// How many screen pixels one 96-dpi pixel is, for the toolkit's scaling (pixels per point).
/// The screen's dots per inch are rounded to a whole number first, so a server that reports
/// 96.08 dpi counts as 96 and sizes there stay exactly as designed.
double pixel_scale(double tk_scaling);

/// A 96-dpi pixel size at the given scale, rounded to the nearest pixel.
int scale_px(int pixels, double scale);

/// The size the main window asks for and its minimum size, in pixels.
struct WindowSizes {
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool operator==(const WindowSizes&) const = default;
};

/// Shrinks the asked and the minimum size so that neither exceeds the usable area of the
/// screen; sizes that fit stay as they are. Areas of 0 or less leave the sizes alone.
WindowSizes fit_window(WindowSizes wanted, int area_width, int area_height);

/// A window's size and the place of its top-left corner, or a screen's area, in pixels.
struct WindowPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowPlace&) const = default;
};

/// Reads "WxH+X+Y" as the toolkit's wm geometry gives it (a coordinate may be negative, as in
/// "+-8"); nothing for any other text or a size below 1.
std::optional<WindowPlace> parse_geometry(std::string_view text);

/// "WxH+X+Y", as wm geometry takes it.
std::string geometry_text(const WindowPlace& place);

/// Brings a saved window into the area: its size no larger than the area and no smaller than
/// the minimum (itself at most the area), then moved so that the whole window lies inside it.
/// A place on a screen that is gone thus comes back to the nearest edge of this one.
WindowPlace place_within(WindowPlace saved, const WindowPlace& area, int min_width, int min_height);

/// Where a tooltip of tip_width x tip_height goes for the widget (or list cell) at target:
/// below it, else above, right or left of it, else further below or above past rows of
/// controls, the first of these that lies on the screen and covers neither the target nor any
/// of the controls in avoid; when every one covers some, the one that covers least. gap is the
/// space kept from the target. Returns the top-left corner.
std::pair<int, int> place_tooltip(const WindowPlace& target, int tip_width, int tip_height,
                                  const WindowPlace& screen, const std::vector<WindowPlace>& avoid,
                                  int gap);

/// The height below which the screen's own panels are assumed when the window manager names
/// no work area.
inline constexpr int kScreenReserveHeight = 48;

}  // namespace app
