#pragma once

// What lasts between runs: a project file (the image list with each image's lines, size and file
// identity, the export settings and the output directory) and line templates (one image's lines
// with its size). Plain code: text in, text out, and the few file reads and writes they need.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure_cause.h"
#include "base/json.h"
#include "base/path_style.h"
#include "document/document.h"
#include "document/split_line.h"

namespace doc {

/// The version of the files this program writes; a higher one is refused.
inline constexpr int kProjectFormatVersion = 1;
inline constexpr std::string_view kProjectExtension = ".isproj";
inline constexpr std::string_view kTemplateExtension = ".islines";

/// Why a project or template file was refused.
enum class ProjectFailure {
  unreadable,     // the file could not be read (detail: the system's reason)
  damaged,        // not JSON, or JSON that breaks the format (detail: what)
  newer_version,  // written by a newer program (detail: its version)
  not_a_project,  // JSON of another kind
};

class ProjectError : public std::runtime_error {
 public:
  ProjectError(ProjectFailure failure, std::string detail, base::FailureCause cause = {})
      : std::runtime_error(detail), failure_(failure), cause_(cause) {}
  ProjectFailure failure() const { return failure_; }
  /// For unreadable: what the system said, in the program's kinds.
  base::FailureCause cause() const { return cause_; }

 private:
  ProjectFailure failure_;
  base::FailureCause cause_;
};

/// What a project keeps of a file: enough to tell whether it changed since.
struct SavedIdentity {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const SavedIdentity&, const SavedIdentity&) = default;
};

struct ProjectImage {
  /// Absolute (or as the list holds it), in UTF-8.
  std::string path;
  std::vector<SplitLine> lines;
  /// 0 when the size was not known at save.
  int width = 0;
  int height = 0;
  std::optional<SavedIdentity> identity;
};

struct Project {
  std::vector<ProjectImage> images;
  /// Kept as read, for settings this program version does not know.
  base::Json export_settings = base::JsonObject{};
  std::string output_directory;
  /// The project file a recovery file was written for (empty when none).
  std::string project_file;
};

/// The document's images as a project: each with its record's lines, size and identity; one
/// without a record with the size size_of gives (0 x 0 when none) and no identity. Never fails.
Project project_of(
    const Document& document,
    const std::function<std::optional<std::pair<int, int>>(const std::string&)>& size_of);

/// The project as UTF-8 JSON text; image paths inside folder (the project file's) are written
/// relative to it, each line with its gap. Never fails for finite positions and gaps.
std::string project_text(const Project& project, std::string_view folder, base::PathStyle style);
/// Reads project text; relative image paths are taken from folder; a line's gap must not be
/// negative. Throws ProjectError (damaged, newer_version, not_a_project).
Project parse_project(std::string_view text, std::string_view folder, base::PathStyle style);

/// The bytes of a project or template file of at most 256 MiB. Throws ProjectError (unreadable).
std::string read_small_file(const std::string& path);
/// Writes text as the file at path in one step (a temporary file renamed over it), so that a
/// crash leaves the old file or the new one. Throws platform::FileError.
void write_file_atomically(const std::string& path, std::string_view text, base::PathStyle style);

/// How an image of a project stands now against what the project saved.
enum class ImageState { unchanged, missing, changed };
/// missing when no regular file stands at the path; changed when its size or modification time
/// differs from the saved identity.
ImageState image_state(const ProjectImage& image);

/// The identity a project saves of a file's identity.
SavedIdentity saved_identity(std::uint64_t size, std::int64_t modified_ns);

/// One image's lines and that image's size.
struct LineTemplate {
  std::vector<SplitLine> lines;
  int width = 0;
  int height = 0;
};
/// The template as UTF-8 JSON text. Never fails for finite positions.
std::string template_text(const LineTemplate& line_template);
/// Reads template text. Throws ProjectError (damaged, newer_version, not_a_project).
LineTemplate parse_template(std::string_view text);

}  // namespace doc
