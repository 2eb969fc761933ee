#pragma once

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

/// The height below which the screen's own panels are assumed when the window manager names
/// no work area.
inline constexpr int kScreenReserveHeight = 48;

}  // namespace app
