#pragma once

#include <optional>
#include <string>
#include <utility>

#include "tk/interp.h"

namespace tk {

/// A rectangle of the screen in pixels.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

/// The work area that the window manager announces for the current desktop (_NET_WORKAREA:
/// the screen without its panels and docks), or nothing when there is no window manager that
/// names one. The main window must exist.
std::optional<Area> work_area(Interp& interp);

/// The work area when the window manager names one; otherwise the whole screen less
/// `reserve_height` pixels at its bottom, where the screen's own panels are assumed.
Area usable_area(Interp& interp, int reserve_height);

/// Gives toplevel `top` the size it asks for, at most `area`, as its size and largest size,
/// centred in `area`; returns the size given (width, height).
std::pair<int, int> fit_and_centre(Interp& interp, const std::string& top, const Area& area);

}  // namespace tk
