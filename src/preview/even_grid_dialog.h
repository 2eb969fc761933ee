#pragma once

// The even grid window: rows and columns, or a tile size, for the current image or all images.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/gutter_split.h"
#include "document/split_line.h"
#include "tk/command_table.h"
#include "tk/interp.h"
#include "tk/text_var.h"

namespace preview {

/// How the dialog cuts.
enum class GridMode { count, tile, page_height, page_width };

/// What the dialog's values ask for, once they are valid.
struct GridChoice {
  bool by_tile = false;  // GridMode::tile
  int first = 0;         // rows, the tile width, or the page size
  int second = 0;        // columns, or the tile height
  GridMode mode = GridMode::count;
  int offset_x = 0, offset_y = 0, spacing_x = 0, spacing_y = 0;  // tiles
  bool snap = true;                                              // pages: cut in gutters near
  int reach = 200;
  /// Whether the lines need the image's gutters.
  bool needs_gutters() const {
    return snap && (mode == GridMode::page_height || mode == GridMode::page_width);
  }
};

/// The lines of a choice on an image of width x height; page cuts move into the gutters given
/// (none: exact).
std::vector<doc::SplitLine> grid_lines(const GridChoice& choice, int width, int height,
                                       const std::string& color, int line_width,
                                       const doc::FoundGutters* gutters = nullptr);

/// What the dialog shows when it opens: the values it was last confirmed with.
struct EvenGridValues {
  bool by_tile = false;
  int rows = 2, columns = 2;
  int tile_width = 0, tile_height = 0;  // 0: half the image's
  bool all = false;
  bool operator==(const EvenGridValues&) const = default;
};

/// What the dialog needs of the window it belongs to.
class EvenGridOwner {
 public:
  virtual ~EvenGridOwner() = default;
  /// The size of the image on show; none while no image is.
  virtual std::optional<std::pair<int, int>> shown_image_size() = 0;
  /// Shows the dashed lines of a choice on the preview; none takes them away.
  virtual void show_grid_preview(const std::optional<GridChoice>& choice) = 0;
  /// Gives the current image (or every image) the lines of a choice, after the dialog closed.
  virtual void apply_even_grid(const GridChoice& choice, bool all) = 0;
  /// The images selected in the image list, in list order.
  virtual std::vector<std::size_t> selected_images() const { return {}; }
  /// Gives the images selected the lines of a choice, as one step, after the dialog closed.
  virtual void apply_even_grid_to_selected(const GridChoice&) {}
  /// While busy, the dialog's buttons do nothing.
  virtual bool busy() const = 0;
  /// The values the dialog was last confirmed with, kept between runs; none at first.
  virtual std::optional<EvenGridValues> last_grid_values() { return std::nullopt; }
  /// Keeps the values the dialog was just confirmed with.
  virtual void keep_grid_values(const EvenGridValues&) {}
};

/// The modal dialog and its commands (::isp::_even_grid_ok, _cancel, _preview); closes with the
/// object.
class EvenGridDialog {
 public:
  EvenGridDialog(tk::Interp& root, EvenGridOwner& owner);
  ~EvenGridDialog();
  EvenGridDialog(const EvenGridDialog&) = delete;
  EvenGridDialog& operator=(const EvenGridDialog&) = delete;

  /// Opens the dialog for the image on show (nothing without one, or when it is open).
  void open();
  /// OK: applies the grid, or shows what is wrong in the dialog.
  void ok();
  void cancel();
  /// Redraws the dashed lines the dialog's values would give.
  void preview();
  /// The dialog's toplevel while it is open, empty otherwise.
  const std::string& window() const { return dialog_; }

 private:
  /// The values' choice for an image of width x height, or the message saying what is wrong.
  std::optional<GridChoice> read(int width, int height, std::string* error) const;

  tk::Interp& root_;
  EvenGridOwner& owner_;
  std::string dialog_;
  std::optional<tk::TextVar> kind_var_, rows_var_, columns_var_, tile_w_var_, tile_h_var_, all_var_,
      selected_var_, error_var_, offset_x_var_, offset_y_var_, spacing_x_var_, spacing_y_var_,
      page_h_var_, page_w_var_, snap_var_, reach_var_;
  std::unique_ptr<tk::CommandTable> commands_;
};

}  // namespace preview
