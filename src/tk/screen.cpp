/*
 * Finds the part of the screen a window may cover and places toplevels inside it. On X11 the area
 * comes from properties on the root window; elsewhere, or when these are missing or unusable,
 * usable_area falls back to Tk's screen size less a reserved strip. fit_and_centre then works
 * within whatever area its caller passes.
 */
#include "tk/screen.h"

#include <algorithm>
#include <string>

#include <tk.h>

#if !defined(_WIN32) && !defined(__APPLE__)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace tk {

#if !defined(_WIN32) && !defined(__APPLE__)

namespace {

/// The CARDINAL values of a property of the root window (empty when it is not set).
std::vector<long> root_cardinals(Display* display, Window root, const char* name) {
  std::vector<long> values;
  Atom atom = XInternAtom(display, name, True);
  if (atom == 0) return values;  // no client ever named it: no window manager set it
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so 1024 covers the four numbers of up to 256 desktops.
  if (XGetWindowProperty(display, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, &count,
                         &remaining, &data) == 0 &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32) {
      // Format 32 comes as longs whatever the size of a long.
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + count);
    }
    XFree(data);
  }
  return values;
}

}  // namespace

std::optional<Area> work_area(Interp& interp) {
  Tk_Window main = Tk_MainWindow(interp.raw());
  if (main == nullptr) return std::nullopt;
  Display* display = Tk_Display(main);
  Window root = RootWindow(display, Tk_ScreenNumber(main));
  std::vector<long> areas = root_cardinals(display, root, "_NET_WORKAREA");
  std::vector<long> desktop = root_cardinals(display, root, "_NET_CURRENT_DESKTOP");
  // Each desktop has four numbers: x, y, width and height. Desktop 2 therefore needs 12 values and
  // starts at the ninth. When the list is too short for the current desktop, the first desktop's
  // area is taken instead.
  std::size_t index = desktop.empty() || desktop[0] < 0 ? 0 : static_cast<std::size_t>(desktop[0]);
  if (areas.size() < 4 * (index + 1)) index = 0;
  if (areas.size() < 4) return std::nullopt;
  Area area{static_cast<int>(areas[4 * index]), static_cast<int>(areas[4 * index + 1]),
            static_cast<int>(areas[4 * index + 2]), static_cast<int>(areas[4 * index + 3])};
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

#else

std::optional<Area> work_area(Interp&) { return std::nullopt; }

#endif

Area usable_area(Interp& interp, int reserve_height) {
  if (std::optional<Area> announced = work_area(interp)) return *announced;
  // With a screen 1080 pixels high and 60 reserved, the area is 1020 high.
  return {0, 0, std::stoi(interp.eval({"winfo", "screenwidth", "."}).str()),
          std::stoi(interp.eval({"winfo", "screenheight", "."}).str()) - reserve_height};
}

std::pair<int, int> fit_and_centre(Interp& interp, const std::string& top, const Area& area) {
  // Lets the geometry managers finish pending layout first; otherwise the requested sizes read
  // next could be out of date.
  interp.eval({"update", "idletasks"});
  const int width = std::min(std::stoi(interp.eval({"winfo", "reqwidth", top}).str()), area.width);
  const int height =
      std::min(std::stoi(interp.eval({"winfo", "reqheight", top}).str()), area.height);
  interp.eval({"wm", "maxsize", top, area.width, area.height});
  // An 800x600 window in an area at (0, 30) of 1920x1050 gets (1920 - 800) / 2 = 560 and 30 +
  // (1050 - 600) / 2 = 255, so "800x600+560+255".
  interp.eval({"wm", "geometry", top,
               std::to_string(width) + "x" + std::to_string(height) + "+" +
                   std::to_string(area.x + std::max(0, (area.width - width) / 2)) + "+" +
                   std::to_string(area.y + std::max(0, (area.height - height) / 2))});
  return {width, height};
}

}  // namespace tk
