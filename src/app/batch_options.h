#pragma once

// The options of the command-line batch mode, `image-splitter split [OPTIONS] FILE|FOLDER...`:
// how each image is cut and where its tiles go. No toolkit, no image library.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "document/gutter_settings.h"
#include "document/split_line.h"
#include "export/settings.h"

namespace app {

/// A line position as given: pixels, or a percentage of the image's height or width.
struct BatchPosition {
  double value = 0;
  bool percent = false;
  friend bool operator==(const BatchPosition&, const BatchPosition&) = default;
};

/// What the batch mode is asked to do.
struct BatchOptions {
  enum class Cut { none, grid, tile, lines, line_template, project, gutters };
  Cut cut = Cut::none;
  /// --grid ROWSxCOLUMNS
  int rows = 0;
  int columns = 0;
  /// --tile WIDTHxHEIGHT[+OFFX+OFFY]
  int tile_w = 0;
  int tile_h = 0;
  int offset_x = 0;
  int offset_y = 0;
  /// ...,SPACINGX,SPACINGY: the space between tiles, which belongs to no tile.
  int spacing_x = 0;
  int spacing_y = 0;
  /// --gutters[=SETTINGS]
  doc::GutterSettings gutters;
  /// --lines h:Y1,Y2,...;v:X1,...
  std::vector<BatchPosition> ys;
  std::vector<BatchPosition> xs;
  /// --template FILE.islines or --project FILE.isproj
  std::string cut_file;
  /// --delete-old-tiles: tiles of an earlier export that this one does not write are removed
  /// (kept and reported otherwise).
  bool delete_old_tiles = false;
  /// Files and folders, in the order given.
  std::vector<std::string> inputs;
  /// --out DIR (empty: beside each image).
  std::string out;
  /// --jobs N (0: every core).
  unsigned jobs = 0;
  /// The export settings given (--name, --format, --skip-blank, ...), as members of the
  /// settings' JSON object; they override a project's settings, which override the defaults.
  base::Json settings = base::JsonObject{};
  /// --memory-budget=MB
  std::optional<std::size_t> memory_budget_mib;
  bool dry_run = false;
  bool json = false;
  bool quiet = false;
  bool help = false;
};

/// What parsing gave: the options, or a one-line error (exit status 2).
struct BatchParse {
  BatchOptions options;
  std::string error;
};

/// Parses the arguments after `split`. Exactly one of --grid, --tile, --lines, --template and
/// --project is needed, and at least one file or folder (none with --project, whose images are
/// cut), unless --help. Never throws.
BatchParse parse_batch_options(const std::vector<std::string>& args);

/// The export settings of a run: the defaults, then the project's (when given), then those of
/// the command line. Throws base::JsonError for a project's member out of its range.
exporting::ExportSettings batch_settings(const BatchOptions& options,
                                         const base::Json& project_settings = base::JsonObject{});

/// The text `split --help` prints, ending in a line end.
std::string batch_help_text();

/// The lines --grid, --tile or --lines give a width x height image, horizontal ones first, as the
/// window would place them (red, 2 px: colour and width do not change the tiles). Positions
/// outside the image are dropped. None for the cuts read from a file. Never fails.
std::vector<doc::SplitLine> batch_lines(const BatchOptions& options, int width, int height);

}  // namespace app
