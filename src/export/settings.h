#pragma once

// How tiles are named, ordered, encoded and cut: the export settings, whose defaults give the
// files the program has always written. No file system, no image library.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/path_style.h"
#include "export/name_pattern.h"

namespace exporting {

enum class TileFormat { png, jpeg, webp };

/// The order {index} counts tiles in.
enum class ReadingOrder {
  rows_left_to_right,  // row by row from the top, each from the left
  rows_right_to_left,  // row by row from the top, each from the right (manga)
  columns_top_down,    // column by column from the left, each from the top
};

/// The widest or tallest tile WebP holds.
inline constexpr int kWebpSideLimit = 16383;

struct ExportSettings {
  std::string file_pattern = "{stem}_split_{row}_{column}";
  std::string folder_pattern = "split_results_{stem}";
  bool pad_numbers = false;  // {row}, {column}, {index} as wide as their largest value
  int first_number = 0;      // 0 or 1
  ReadingOrder order = ReadingOrder::rows_left_to_right;
  TileFormat format = TileFormat::png;
  int quality = 90;       // 1-100, JPEG and lossy WebP
  bool lossless = false;  // WebP only
  int overlap = 0;        // 0-1000 pixels into each neighbour
  bool skip_blank = false;
  int tolerance = 8;  // 0-64, for blank tiles and trimming
  bool trim = false;
  bool manifest = false;  // tiles.json in each result folder
  bool operator==(const ExportSettings&) const = default;
};

/// The limits of the numeric settings.
inline constexpr int kMinQuality = 1, kMaxQuality = 100;
inline constexpr int kMaxOverlap = 1000;
inline constexpr int kMaxTolerance = 64;

/// ".png", ".jpg" or ".webp". Never fails.
std::string_view tile_extension(TileFormat format);

/// The settings as a JSON object of named members. Never fails.
base::Json to_json(const ExportSettings& settings);
/// Settings from such an object: missing members keep their defaults, unknown ones are
/// ignored. Throws base::JsonError for a member of the wrong kind or out of its range.
ExportSettings settings_from_json(const base::Json& json);

/// Which pattern of the settings cannot name files.
struct SettingsProblem {
  bool in_folder_pattern = false;
  PatternError error;
};

/// The first reason the settings cannot be exported with, or none. Never fails.
std::optional<SettingsProblem> check_settings(const ExportSettings& settings,
                                              base::PathStyle style);

}  // namespace exporting
