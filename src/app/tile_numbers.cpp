// Tile numbers on the preview: each cell shows, faintly, the number its tile will be named with.

#include <string>

#include "app/image_splitter.h"
#include "document/grid.h"
#include "export/plan.h"

namespace app {
namespace {

constexpr const char* kTileNumberTag = "tile_number";
constexpr const char* kTileNumberColor = "#8a8a8a";

/// The pattern's {index} when it names tiles by it, otherwise "row,column", counted from the
/// settings' first number.
std::string tile_label(const exporting::ExportSettings& settings, const doc::Cell& cell, int rows,
                       int columns) {
  const int first = settings.first_number;
  if (settings.file_pattern.find("{index") != std::string::npos) {
    return std::to_string(
        exporting::reading_index(settings.order, cell.row, cell.column, rows, columns) + first);
  }
  return std::to_string(cell.row + first) + "," + std::to_string(cell.column + first);
}

}  // namespace

void ImageSplitter::draw_tile_numbers() {
  root.eval({canvas, "delete", kTileNumberTag});
  if (!tile_numbers_var || tile_numbers_var->get() != "1" || !original_image || !lines) return;
  const int width = original_image->width(), height = original_image->height();
  const int rows = static_cast<int>(doc::row_boundaries(*lines, height).size() - 1);
  const int columns = static_cast<int>(doc::column_boundaries(*lines, width).size() - 1);
  const exporting::ExportSettings& settings = export_settings_->settings();
  const preview::DisplayMapping& m = preview_->mapping();
  for (const doc::Cell& cell : doc::grid_cells(*lines, width, height)) {
    const preview::Point centre =
        m.to_canvas({cell.x + cell.width / 2.0, cell.y + cell.height / 2.0});
    root.eval({canvas, "create", "text", centre.x, centre.y, "-text",
               tile_label(settings, cell, rows, columns), "-fill", kTileNumberColor, "-font",
               hint_font, "-tags", kTileNumberTag});
  }
}

}  // namespace app
