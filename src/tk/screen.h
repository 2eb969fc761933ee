#pragma once

#include <optional>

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

}  // namespace tk
