#include "export/plan.h"

#include <algorithm>
#include <cctype>

#include "base/path_parts.h"
#include "base/unicode_trim.h"
#include "export/naming.h"
#include "export/result_folders.h"
#include "image/image.h"
#include "platform/file_system.h"

namespace exporting {

namespace {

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

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// The cells the grid has in all, empty ones included.
int full_grid_cells(const std::vector<doc::SplitLine>& lines, ImageSize size) {
  const std::size_t rows = doc::row_boundaries(lines, size.height).size() - 1;
  const std::size_t columns = doc::column_boundaries(lines, size.width).size() - 1;
  return static_cast<int>(rows * columns);
}

}  // namespace

DiskView DiskView::real() {
  return {[](const std::string& path) {
            return platform::file_kind(path) != platform::FileKind::missing;
          },
          [](const std::string& folder) -> std::optional<std::vector<std::string>> {
            if (platform::file_kind(folder) != platform::FileKind::directory) return std::nullopt;
            return platform::list_directory(folder);
          }};
}

TileSizes tile_sizes(const PlannedImage& image) {
  TileSizes sizes;
  bool first = true;
  for (const PlannedTile& tile : image.tiles) {
    const ImageSize size{static_cast<int>(tile.cell.width), static_cast<int>(tile.cell.height)};
    auto area = [](ImageSize s) { return static_cast<long long>(s.width) * s.height; };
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
  if (name.size() < head.size() + tail.size() || name.substr(0, head.size()) != head ||
      name.substr(name.size() - tail.size()) != tail) {
    return false;
  }
  const std::string_view numbers =
      name.substr(head.size(), name.size() - head.size() - tail.size());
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
    if (sources[i].lines.empty()) continue;
    chosen.push_back(i);
    paths.push_back(sources[i].path);
  }
  const std::vector<ImagePlan> folders = plan_images(paths, settings.output_dir, settings.style);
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
    const std::string plain_folder =
        base::join_path(output_base(settings.output_dir, source.path, settings.style),
                        result_folder_name(image.stem, 1), settings.style);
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
    if (source.size) {
      image.size = *source.size;
    } else {
      try {
        if (!read_size) throw std::invalid_argument("image size unknown");
        image.size = read_size(source.path);
      } catch (...) {
        image.failure = current_failure();
      }
    }
    if (!image.failure) {
      const std::vector<doc::Cell> cells =
          doc::grid_cells(source.lines, image.size.width, image.size.height);
      image.empty_cells =
          full_grid_cells(source.lines, image.size) - static_cast<int>(cells.size());
      // A folder that is not there holds no tile: no name needs a look then.
      std::optional<std::vector<std::string>> entries;
      if (disk.list) entries = disk.list(image.result_folder);
      std::vector<std::string> names;
      for (const doc::Cell& cell : cells) {
        PlannedTile tile{cell, tile_file_name(image.stem, cell.row, cell.column)};
        if (entries && disk.exists) {
          tile.on_disk =
              disk.exists(base::join_path(image.result_folder, tile.file_name, settings.style));
        }
        plan.tiles_on_disk += tile.on_disk ? 1 : 0;
        names.push_back(tile.file_name);
        image.tiles.push_back(std::move(tile));
      }
      if (entries) {
        std::sort(names.begin(), names.end());
        for (const std::string& entry : *entries) {
          if (is_tile_name(entry, image.stem) &&
              !std::binary_search(names.begin(), names.end(), entry)) {
            image.other_tiles.push_back(entry);
          }
        }
        std::sort(image.other_tiles.begin(), image.other_tiles.end());
      }
      plan.empty_cells += image.empty_cells;
    }
    plan.images.push_back(std::move(image));
  }
  return plan;
}

}  // namespace exporting
