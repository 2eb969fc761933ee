/*
 * Turns the sources that have lines into an ExportPlan in two passes. The first expands every
 * folder name, so that plan_images can settle clashes over the whole run; the second works out
 * each image's size, tiles and file names. The lists chosen, paths, folder_names and folders run
 * in parallel, and PlannedImage::source leads back to the caller's list. A failure is stored on
 * the image it concerns and planning goes on with the next one.
 */
#include "export/plan.h"

#include <algorithm>
#include <cctype>

#include "base/path_parts.h"
#include "base/unicode_trim.h"
#include "export/name_pattern.h"
#include "export/naming.h"
#include "export/result_folders.h"
#include "image/image.h"
#include "platform/file_system.h"

namespace exporting {

namespace {

// Must be called from inside a catch handler: the bare throw raises the exception being handled
// again, and with none in flight the program would terminate. LoadError derives from
// std::exception, so its handler has to stand first or its cause would be lost.
PlanFailure current_failure() {
  PlanFailure failure;
  try {
    throw;
  } catch (const LoadError& e) {
    failure = {e.what(), e.cause()};
  } catch (const img::Error& e) {
    failure = {e.what(), e.cause()};
  } catch (const std::exception& e) {
    failure.reason = e.what();
  } catch (...) {
  }
  // Never empty: an empty reason would read as "no error".
  if (failure.reason.empty()) failure.reason = "unknown error";
  return failure;
}

// Empty text is refused, so a tile name with nothing before or after the gap does not pass in
// is_tile_name.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    // The cast matters: std::isdigit is undefined for negative values, which bytes above 0x7F
    // become where char is signed.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// The cells the grid has in all, empty ones included.
int full_grid_cells(const std::vector<doc::SplitLine>& lines, ImageSize size) {
  // The boundaries include both outer edges, so there is one cell fewer than boundaries: 3 row and
  // 4 column boundaries make 2 * 3 = 6 cells.
  const std::size_t rows = doc::row_boundaries(lines, size.height).size() - 1;
  const std::size_t columns = doc::column_boundaries(lines, size.width).size() - 1;
  return static_cast<int>(rows * columns);
}

// The width of the largest number in decimal: 12 gives 2, and a negative number counts as 0 and
// gives 1.
int digits(int largest) { return static_cast<int>(std::to_string(std::max(largest, 0)).size()); }

// The rounded cell grown by the overlap on every side, never past the image's edges (a cell
// that already reaches beyond them keeps its own edge there).
void place_tile(PlannedTile& tile, const doc::Cell& cell, int overlap, ImageSize size) {
  const int left = static_cast<int>(cell.x), top = static_cast<int>(cell.y);
  const int right = left + static_cast<int>(cell.width);
  const int bottom = top + static_cast<int>(cell.height);
  // The inner max stops the growth at the edge, the outer min keeps the cell's own edge if it lies
  // further out. With overlap 10, a left of 100 becomes 90, and a left of 4 becomes 0.
  const int grown_left = std::min(left, std::max(0, left - overlap));
  const int grown_top = std::min(top, std::max(0, top - overlap));
  // The same mirrored: in an image 155 wide, a right edge of 150 with overlap 10 stops at 155,
  // while one already at 160 stays at 160.
  const int grown_right = std::max(right, std::min(size.width, right + overlap));
  const int grown_bottom = std::max(bottom, std::min(size.height, bottom + overlap));
  tile.x = grown_left;
  tile.y = grown_top;
  tile.width = grown_right - grown_left;
  tile.height = grown_bottom - grown_top;
}

}  // namespace

// For row 1, column 0 of a grid with 2 rows and 3 columns, left to right gives 3, right to left
// gives 5 and top down gives 1.
int reading_index(ReadingOrder order, int row, int column, int rows, int columns) {
  switch (order) {
    case ReadingOrder::rows_right_to_left:
      return row * columns + (columns - 1 - column);
    case ReadingOrder::columns_top_down:
      return column * rows + row;
    case ReadingOrder::rows_left_to_right:
      break;
  }
  return row * columns + column;
}

DiskView DiskView::real() {
  return {[](const std::string& path) {
            return platform::file_kind(path) != platform::FileKind::missing;
          },
          [](const std::string& folder) -> std::optional<std::vector<std::string>> {
            // Anything but a directory gives nullopt rather than an empty list, which lets
            // plan_export skip the look at each tile name.
            if (platform::file_kind(folder) != platform::FileKind::directory) return std::nullopt;
            return platform::list_directory(folder);
          }};
}

TileSizes tile_sizes(const PlannedImage& image) {
  TileSizes sizes;
  bool first = true;
  for (const PlannedTile& tile : image.tiles) {
    // Measured on the cell itself, before the overlap is added.
    const ImageSize size{static_cast<int>(tile.cell.width), static_cast<int>(tile.cell.height)};
    // Widened before multiplying: 50000 * 50000 pixels would overflow an int.
    auto area = [](ImageSize s) { return static_cast<long long>(s.width) * s.height; };
    // The flag is needed because smallest starts at zero area, which no tile could go below.
    if (first || area(size) < area(sizes.smallest)) sizes.smallest = size;
    if (first || area(size) > area(sizes.largest)) sizes.largest = size;
    first = false;
  }
  return sizes;
}

int ExportPlan::tile_count() const {
  int count = 0;
  for (const PlannedImage& image : images) count += static_cast<int>(image.tiles.size());
  return count;
}

bool is_tile_name(std::string_view name, std::string_view stem) {
  const std::string head = std::string(stem) + "_split_";
  constexpr std::string_view tail = ".png";
  // The length is tested first, so the head and the tail cannot share characters and the
  // subtraction below cannot wrap around.
  if (name.size() < head.size() + tail.size() || name.substr(0, head.size()) != head ||
      name.substr(name.size() - tail.size()) != tail) {
    return false;
  }
  const std::string_view numbers =
      name.substr(head.size(), name.size() - head.size() - tail.size());
  // Splits at the first underscore: "2_10" passes as "2" and "10", while "2_10_3" leaves "10_3",
  // which is not all digits.
  const std::size_t gap = numbers.find('_');
  return gap != std::string_view::npos && all_digits(numbers.substr(0, gap)) &&
         all_digits(numbers.substr(gap + 1));
}

ExportPlan plan_export(const std::vector<PlanSource>& sources, const PlanSettings& settings,
                       const SizeReader& read_size, const DiskView& disk) {
  ExportPlan plan;
  plan.location = base::trim_unicode_space(settings.output_dir);
  std::vector<std::size_t> chosen;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // A source without lines gets no entry in the plan, so an index into plan.images is not an
    // index into sources.
    if (sources[i].lines.empty()) continue;
    chosen.push_back(i);
    paths.push_back(sources[i].path);
  }
  const ExportSettings& tiles = settings.tiles;
  plan.tiles = tiles;
  const NamePattern tile_pattern = NamePattern::for_tiles(tiles.file_pattern, settings.style);
  const NamePattern folder_pattern = NamePattern::for_folders(tiles.folder_pattern, settings.style);
  const std::string extension(tile_extension(tiles.format));
  std::vector<std::string> folder_names;
  for (std::size_t i : chosen) {
    TileNameValues values;
    values.stem = file_stem(base::file_name(sources[i].path, settings.style));
    // Folder names are needed before any size is read, so the boundaries are worked out for size 0
    // and only their number is used.
    values.rows = static_cast<int>(doc::row_boundaries(sources[i].lines, 0).size() - 1);
    values.columns = static_cast<int>(doc::column_boundaries(sources[i].lines, 0).size() - 1);
    folder_names.push_back(folder_pattern.expand(values));
  }
  const std::vector<ImagePlan> folders =
      plan_images(paths, settings.output_dir, settings.style, folder_names);
  // Which image first had each folder of the plain name, to tell a later one where it goes.
  std::vector<std::pair<std::string, std::string>> first_of_folder;

  for (std::size_t n = 0; n < chosen.size(); ++n) {
    const PlanSource& source = sources[chosen[n]];
    PlannedImage image;
    image.source = chosen[n];
    image.image_path = source.path;
    image.file_name = folders[n].file_name;
    image.stem = folders[n].stem;
    image.result_folder = folders[n].result_folder;
    // The folder this image would have without a suffix. If it differs from the one it got, an
    // earlier image was there first: with two images named "out", the second gets "out_2" and
    // same_name_as names the first.
    const std::string plain_folder =
        base::join_path(output_base(settings.output_dir, source.path, settings.style),
                        folder_names[n], settings.style);
    if (plain_folder == image.result_folder) {
      first_of_folder.emplace_back(plain_folder, image.file_name);
    } else {
      for (const auto& [folder, name] : first_of_folder) {
        if (folder == plain_folder) {
          image.same_name_as = name;
          break;
        }
      }
    }
    image.lines = source.lines;
    if (source.size) {
      image.size = *source.size;
    } else {
      try {
        // A missing reader throws into the handler below, so it becomes this image's failure like
        // a failed read.
        if (!read_size) throw std::invalid_argument("image size unknown");
        image.size = read_size(source.path);
      } catch (...) {
        image.failure = current_failure();
      }
    }
    if (!image.failure) {
      const std::vector<doc::Cell> cells =
          doc::grid_cells(source.lines, image.size.width, image.size.height);
      // grid_cells leaves out cells of no width or height, so the difference from the full grid is
      // their number.
      image.empty_cells =
          full_grid_cells(source.lines, image.size) - static_cast<int>(cells.size());
      // A folder that is not there holds no tile: no name needs a look then.
      std::optional<std::vector<std::string>> entries;
      if (disk.list) entries = disk.list(image.result_folder);
      std::vector<std::string> names;
      image.rows =
          static_cast<int>(doc::row_boundaries(source.lines, image.size.height).size() - 1);
      image.columns =
          static_cast<int>(doc::column_boundaries(source.lines, image.size.width).size() - 1);
      const int first = tiles.first_number;
      PadWidths pad;
      if (tiles.pad_numbers) {
        // The widths fit the last number of each kind: 12 rows counted from 1 end at 11 + 1 = 12,
        // so rows take 2 digits.
        pad = {digits(image.rows - 1 + first), digits(image.columns - 1 + first),
               digits(image.rows * image.columns - 1 + first)};
      }
      for (const doc::Cell& cell : cells) {
        PlannedTile tile{cell, {}};
        // Counted over the full grid, so an empty cell leaves a gap: three columns in one row with
        // the middle one empty give 1 and 3 when counting from 1.
        tile.index =
            reading_index(tiles.order, cell.row, cell.column, image.rows, image.columns) + first;
        // Has to come before the values are gathered, since they carry the tile's grown position
        // and size.
        place_tile(tile, cell, tiles.overlap, image.size);
        TileNameValues values{image.stem, cell.row + first, cell.column + first,
                              tile.index, image.rows,       image.columns,
                              tile.x,     tile.y,           tile.width,
                              tile.height};
        tile.file_name = tile_pattern.expand(values, pad) + extension;
        // Only the first refused name is kept as the reason. With an invalid pattern the check is
        // skipped, as that failure replaces any other below.
        if (!image.failure && tile_pattern.valid()) {
          if (auto error = check_file_name(tile.file_name, settings.style)) {
            image.failure =
                PlanFailure{"file name not allowed: " + tile.file_name, base::FailureCause::other};
          }
        }
        if (tiles.format == TileFormat::webp &&
            (tile.width > kWebpSideLimit || tile.height > kWebpSideLimit)) {
          image.over_webp_limit = true;
        }
        if (entries && disk.exists) {
          tile.on_disk =
              disk.exists(base::join_path(image.result_folder, tile.file_name, settings.style));
        }
        plan.tiles_on_disk += tile.on_disk ? 1 : 0;
        names.push_back(tile.file_name);
        image.tiles.push_back(std::move(tile));
      }
      // Sorting puts equal names side by side for adjacent_find, and the binary_search further
      // down relies on it too.
      std::sort(names.begin(), names.end());
      const auto same = std::adjacent_find(names.begin(), names.end());
      if (!image.failure && same != names.end()) {
        image.failure = PlanFailure{*same, base::FailureCause::same_tile_names};
      }
      if (!tile_pattern.valid()) {
        // Set without looking at image.failure: a bad pattern outranks a refused or repeated name
        // that came from it.
        image.failure = PlanFailure{"invalid naming pattern", base::FailureCause::other};
      }
      // Counted only when the limit is what blocks the image; one that failed for another reason
      // keeps that reason.
      if (!image.failure && image.over_webp_limit) {
        image.failure = PlanFailure{"tile larger than WebP's 16383-pixel limit",
                                    base::FailureCause::over_webp_limit};
        ++plan.over_webp_limit;
      }
      if (entries) {
        for (const std::string& entry : *entries) {
          if (tile_pattern.matches(entry, image.stem, extension) &&
              !std::binary_search(names.begin(), names.end(), entry)) {
            image.other_tiles.push_back(entry);
          }
        }
        std::sort(image.other_tiles.begin(), image.other_tiles.end());
      }
      plan.empty_cells += image.empty_cells;
    }
    // Failed images are kept as well, so the plan still holds one entry for each chosen source, in
    // order.
    plan.images.push_back(std::move(image));
  }
  return plan;
}

}  // namespace exporting
