// The main window opens where it was closed: its size and place are kept in the settings file
// when it closes, and brought back within the work area of the screen it opens on.

#include <string>

#include "app/image_splitter.h"

namespace app {
namespace {

constexpr const char* kPlaceSetting = "window_geometry";

}  // namespace

void ImageSplitter::restore_window_place(const WindowPlace& area, const WindowSizes& sizes) {
  const base::Json* kept = settings_file_->get(kPlaceSetting);
  if (kept == nullptr || kept->kind() != base::Json::Kind::string) return;
  std::optional<WindowPlace> saved = parse_geometry(kept->as_string());
  if (!saved) return;
  const WindowPlace placed = place_within(*saved, area, sizes.min_width, sizes.min_height);
  root.eval({"wm", "geometry", ".", geometry_text(placed)});
}

void ImageSplitter::keep_window_place() {
  // Read once, as the window closes: a <Configure> binding would write the file at every step
  // of a drag.
  try {
    std::optional<WindowPlace> place = parse_geometry(root.eval({"wm", "geometry", "."}).str());
    if (place) settings_file_->set(kPlaceSetting, base::Json(geometry_text(*place)));
  } catch (const tk::Error&) {
    // A window already going has no place worth keeping.
  }
}

}  // namespace app
