#pragma once

// What an export will do, worked out before any pixel is touched: per image its result folder,
// its tiles' boxes and file names, what already stands at those names, and what it warns of.
// Needs only the images' sizes; reads the disk only to look at names.

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure_cause.h"
#include "base/path_style.h"
#include "document/grid.h"
#include "document/split_line.h"
#include "export/settings.h"

namespace exporting {

/// A tile's place among all cells of a rows x columns grid in the reading order, from 0.
int reading_index(ReadingOrder order, int row, int column, int rows, int columns);

/// What a size read or a pixel load throws when the image cannot be had, with the cause the
/// user is told.
class LoadError : public std::runtime_error {
 public:
  LoadError(const std::string& what, base::FailureCause cause)
      : std::runtime_error(what), cause_(cause) {}
  base::FailureCause cause() const { return cause_; }

 private:
  base::FailureCause cause_;
};

/// An image's width and height in pixels.
struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};

/// What the document knows of one image.
struct PlanSource {
  std::string path;  // native text, UTF-8 on Linux
  std::vector<doc::SplitLine> lines;
  std::optional<ImageSize> size;  // none when not known yet
};

/// How the user asked for the export.
struct PlanSettings {
  std::string output_dir;  // as typed; blank: beside each image
  base::PathStyle style = base::native_path_style();
  /// Names, order, format and cutting of the tiles; the defaults name them as always.
  ExportSettings tiles = {};
};

/// The size of an image whose size the document does not know (a header read, say); throws
/// LoadError (or any exception) when it cannot be had.
using SizeReader = std::function<ImageSize(const std::string& path)>;

/// The look at the disk a plan takes; tests pass their own.
struct DiskView {
  /// Whether anything stands at a path.
  std::function<bool(const std::string& path)> exists;
  /// The entry names of a folder; none when it is not a folder or cannot be read.
  std::function<std::optional<std::vector<std::string>>(const std::string& folder)> list;
  /// The real file system.
  static DiskView real();
};

/// One tile: the cell of the grid it holds and the file it goes to.
struct PlannedTile {
  doc::Cell cell;
  std::string file_name;
  bool on_disk = false;  // something already stands at that name
  int index = 0;         // its place in the reading order, counted from the first number
  /// The pixels it holds: the rounded cell grown by the overlap, kept inside the image.
  int x = 0, y = 0, width = 0, height = 0;
};

/// Why an image cannot be exported, known before its turn.
struct PlanFailure {
  std::string reason;
  base::FailureCause cause = base::FailureCause::other;
};

/// One image of the export.
struct PlannedImage {
  std::size_t source = 0;     // index among the sources
  std::string image_path;     // as given
  std::string file_name;      // last component of the image path, for failures
  std::string stem;           // names the tiles
  std::string result_folder;  // full path of its result folder
  ImageSize size;
  std::vector<PlannedTile> tiles;  // in grid order, row by row
  /// Other names in the result folder that follow the image's tile pattern (another row or
  /// column), sorted; the export leaves them alone.
  std::vector<std::string> other_tiles;
  int empty_cells = 0;                 // cells of no width or height, left out
  std::optional<PlanFailure> failure;  // set when its size could not be had
  /// The file name of the earlier image whose result folder this one would have had; empty
  /// when it has its own.
  std::string same_name_as;
  /// Whether the export removes other_tiles once this image's tiles are all written.
  bool remove_other_tiles = false;
  int rows = 0, columns = 0;          // of the full grid
  std::vector<doc::SplitLine> lines;  // as cut
  bool over_webp_limit = false;       // a tile too large for WebP: the image is not exported
};

/// The whole export.
struct ExportPlan {
  std::string location;              // the output directory text trimmed of white space
  std::vector<PlannedImage> images;  // the sources with lines, in order
  /// Warnings: cells of no width or height left out, and tiles that replace files.
  int empty_cells = 0;
  int tiles_on_disk = 0;
  int over_webp_limit = 0;  // images blocked by WebP's side limit
  ExportSettings tiles;     // the settings the plan was made with
  int tile_count() const;
};

/// The smallest and the largest tile of an image by area (the first of equals); both zero
/// when it has none.
struct TileSizes {
  ImageSize smallest;
  ImageSize largest;
};
TileSizes tile_sizes(const PlannedImage& image);

/// Whether name is "{stem}_split_{row}_{column}.png" for some decimal row and column. Never
/// fails.
bool is_tile_name(std::string_view name, std::string_view stem);

/// Plans the export of every source with lines, in order: folders and tiles named by the
/// settings' patterns, same-stem images under one folder getting "_2", "_3", ...; boxes follow
/// the grid rules, grown by the overlap; an image whose names clash or whose tiles exceed
/// WebP's limit is marked failed; boxes follow the grid rules (halves to even, empty cells left
/// out, the full grid's row and column kept). An unknown size comes from read_size (a failure there
/// marks that image failed); no pixel is decoded. Never fails.
ExportPlan plan_export(const std::vector<PlanSource>& sources, const PlanSettings& settings,
                       const SizeReader& read_size = nullptr,
                       const DiskView& disk = DiskView::real());

}  // namespace exporting
