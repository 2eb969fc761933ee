/*
 * Turns export settings into JSON and back, and checks their name patterns. Both directions look
 * enum names up in the same two tables, so a name that is written can be read again. Reading
 * starts from the default settings and overwrites just the members present, and the first bad one
 * throws, so no half-filled settings are returned. Patterns are read as plain strings; whether
 * they can name files is for check_settings to tell, in a separate call.
 */
#include "export/settings.h"

#include <cmath>
#include <utility>

namespace exporting {

namespace {

// Holds the enum value as an int, so that one pair of lookups serves both enums.
struct Named {
  std::string_view name;
  int value;
};

// These are the stored spellings, apart from the file extensions: "jpeg" here, ".jpg" in
// tile_extension. The first entry is also what name_of falls back to.
constexpr Named kFormats[] = {{"png", int(TileFormat::png)},
                              {"jpeg", int(TileFormat::jpeg)},
                              {"webp", int(TileFormat::webp)}};
constexpr Named kOrders[] = {{"rows_left_to_right", int(ReadingOrder::rows_left_to_right)},
                             {"rows_right_to_left", int(ReadingOrder::rows_right_to_left)},
                             {"columns_top_down", int(ReadingOrder::columns_top_down)}};

// A value missing from the table gives the first name instead of an error, which keeps to_json
// from failing here.
template <std::size_t N>
std::string_view name_of(const Named (&table)[N], int value) {
  for (const Named& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return table[0].name;
}

// The match is exact, case included: "png" is found, "PNG" throws.
template <std::size_t N>
int value_of(const Named (&table)[N], const base::Json& json, std::string_view member) {
  const std::string& text = json.as_string();
  for (const Named& entry : table) {
    if (entry.name == text) return entry.value;
  }
  throw base::JsonError("unknown value of " + std::string(member) + ": " + text);
}

int whole_number(const base::Json& json, std::string_view member, int low, int high) {
  const double value = json.as_number();
  // NaN differs from its own floor and infinity exceeds `high`, so both are refused, as is 90.5.
  // The cast below relies on this, since converting a double outside int's range is undefined.
  if (value != std::floor(value) || value < low || value > high) {
    throw base::JsonError(std::string(member) + " out of range");
  }
  return static_cast<int>(value);
}

}  // namespace

std::string_view tile_extension(TileFormat format) {
  switch (format) {
    case TileFormat::jpeg:
      return ".jpg";
    case TileFormat::webp:
      return ".webp";
    case TileFormat::png:
      // Leaves the switch for the final return, which also answers values outside the enum.
      break;
  }
  return ".png";
}

base::Json to_json(const ExportSettings& s) {
  base::Json json;
  json.set("file_pattern", s.file_pattern);
  json.set("folder_pattern", s.folder_pattern);
  json.set("pad_numbers", s.pad_numbers);
  json.set("first_number", s.first_number);
  json.set("order", name_of(kOrders, int(s.order)));
  json.set("format", name_of(kFormats, int(s.format)));
  json.set("quality", s.quality);
  json.set("lossless", s.lossless);
  json.set("overlap", s.overlap);
  json.set("skip_blank", s.skip_blank);
  json.set("tolerance", s.tolerance);
  json.set("trim", s.trim);
  json.set("manifest", s.manifest);
  return json;
}

ExportSettings settings_from_json(const base::Json& json) {
  ExportSettings s;
  json.as_object();  // throws for anything but an object
  auto member = [&json](std::string_view name) { return json.find(name); };
  if (auto m = member("file_pattern")) s.file_pattern = m->as_string();
  if (auto m = member("folder_pattern")) s.folder_pattern = m->as_string();
  if (auto m = member("pad_numbers")) s.pad_numbers = m->as_bool();
  if (auto m = member("first_number")) s.first_number = whole_number(*m, "first_number", 0, 1);
  if (auto m = member("order")) s.order = ReadingOrder(value_of(kOrders, *m, "order"));
  if (auto m = member("format")) s.format = TileFormat(value_of(kFormats, *m, "format"));
  if (auto m = member("quality")) {
    s.quality = whole_number(*m, "quality", kMinQuality, kMaxQuality);
  }
  if (auto m = member("lossless")) s.lossless = m->as_bool();
  if (auto m = member("overlap")) s.overlap = whole_number(*m, "overlap", 0, kMaxOverlap);
  if (auto m = member("skip_blank")) s.skip_blank = m->as_bool();
  if (auto m = member("tolerance")) s.tolerance = whole_number(*m, "tolerance", 0, kMaxTolerance);
  if (auto m = member("trim")) s.trim = m->as_bool();
  if (auto m = member("manifest")) s.manifest = m->as_bool();
  return s;
}

std::optional<SettingsProblem> check_settings(const ExportSettings& settings,
                                              base::PathStyle style) {
  // The file pattern goes first: when both are bad, only its error is reported, with the flag
  // false.
  const NamePattern files = NamePattern::for_tiles(settings.file_pattern, style);
  if (files.error()) return SettingsProblem{false, *files.error()};
  const NamePattern folders = NamePattern::for_folders(settings.folder_pattern, style);
  if (folders.error()) return SettingsProblem{true, *folders.error()};
  return std::nullopt;
}

}  // namespace exporting
