#pragma once

// Naming patterns for tiles and result folders: "{stem}_split_{row}_{column}" and the like,
// parsed once, checked for names no file system takes, and expanded per tile. No file system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_style.h"

namespace exporting {

/// What a pattern may say of one tile; text is literal text.
enum class PatternField { text, stem, row, column, index, rows, columns, x, y, w, h };

/// Why a pattern cannot name files.
enum class PatternProblem {
  empty,                // nothing at all
  unknown_placeholder,  // "{colour}"; detail: the name in the braces
  unclosed_brace,       // "{row" or a lone "}"
  bad_padding,          // "{row:x}", "{stem:03}"; detail: the placeholder
  path_separator,       // "/" or "\"
  forbidden_character,  // a character the file system refuses; detail: the character
  reserved_name,        // "." or ".." or a name ending in a dot or a space on Windows
  same_names,           // two tiles of one image would get one name
};

/// A problem with the text it concerns.
struct PatternError {
  PatternProblem problem = PatternProblem::empty;
  std::string detail;
  bool operator==(const PatternError&) const = default;
};

/// One piece of a parsed pattern.
struct PatternPart {
  PatternField field = PatternField::text;
  std::string text;  // the literal text of a text part
  int width = 0;     // "{row:03}" pads to 3 digits; 0: as wide as needed
  bool operator==(const PatternPart&) const = default;
};

/// The values of one tile that a pattern can name.
struct TileNameValues {
  std::string stem;
  int row = 0, column = 0, index = 0;  // already counted from the first number
  int rows = 1, columns = 1;
  int x = 0, y = 0, w = 0, h = 0;
};

/// The widths that {row}, {column} and {index} without a width of their own are padded to.
struct PadWidths {
  int row = 0, column = 0, index = 0;
};

class NamePattern {
 public:
  /// Parses text: "{name}" or "{name:0N}" placeholders, "{{" and "}}" for braces. Fields not in
  /// allowed are unknown. Returns the pattern or why it cannot be one. Never throws.
  static NamePattern parse(std::string_view text, const std::vector<PatternField>& allowed,
                           base::PathStyle style);
  /// A tile pattern: every field allowed.
  static NamePattern for_tiles(std::string_view text, base::PathStyle style);
  /// A folder pattern: {stem}, {rows} and {columns}.
  static NamePattern for_folders(std::string_view text, base::PathStyle style);

  bool valid() const { return !error_; }
  const std::optional<PatternError>& error() const { return error_; }
  const std::vector<PatternPart>& parts() const { return parts_; }
  /// Whether the pattern uses a field.
  bool uses(PatternField field) const;

  /// The name for one tile; an invalid pattern gives "". Never throws.
  std::string expand(const TileNameValues& values, const PadWidths& pad = {}) const;

  /// Whether file_name is "{expansion}{extension}" for the stem and some numbers of any row,
  /// column, index and rectangle (padded or not). Never throws.
  bool matches(std::string_view file_name, std::string_view stem, std::string_view extension) const;

 private:
  std::vector<PatternPart> parts_;
  std::optional<PatternError> error_;
};

/// The problem of a name that expand made, checked as a file name under style; none when the
/// file system takes it.
std::optional<PatternError> check_file_name(std::string_view name, base::PathStyle style);

}  // namespace exporting
