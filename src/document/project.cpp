/*
 * Turns an image list with its split lines into JSON text and back, and does the file access
 * around that. project_of gathers a document's images and project_text writes them, while
 * parse_project rebuilds them and image_state compares one with the disk. Templates go through
 * template_text and parse_template; both parsers share checked_document and lines_from, so they
 * accept the same line objects. Nothing is kept between calls. Image paths inside the given folder
 * are stored relative to it, so a project and its images can move together.
 */
#include "document/project.h"

#include <array>
#include <cctype>
#include <cmath>

#include "base/path_norm.h"
#include "base/path_parts.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/input_file.h"

namespace doc {

namespace {

using base::Json;
using base::JsonArray;
using base::JsonObject;

constexpr std::string_view kProjectKind = "image-splitter project";
constexpr std::string_view kTemplateKind = "image-splitter lines";
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{256} << 20;

// Callers rely on this never returning: member dereferences its pointer right after calling it for
// a missing key.
[[noreturn]] void damaged(const std::string& what) {
  throw ProjectError(ProjectFailure::damaged, what);
}

bool is_separator(char c, base::PathStyle style) {
  return c == '/' || (style == base::PathStyle::windows && c == '\\');
}

// On Windows a leading separator is enough even without a drive, so such a path is never joined to
// the project's folder.
bool is_absolute(std::string_view path, base::PathStyle style) {
  if (style == base::PathStyle::windows) {
    return !base::windows_drive(path).empty() || (!path.empty() && is_separator(path[0], style));
  }
  return !path.empty() && path[0] == '/';
}

/// The path relative to folder when it lies inside it, written with "/"; else the path itself.
std::string path_in_file(const std::string& path, std::string_view folder, base::PathStyle style) {
  if (folder.empty()) return path;
  const std::string base_folder = base::normalize_path(folder, style);
  const std::string normal = base::normalize_path(path, style);
  std::size_t prefix = base_folder.size();
  // A path equal to the folder is not inside it and comes back as given. Passing this test also
  // means that normal[prefix] exists.
  if (normal.size() <= prefix || normal.compare(0, prefix, base_folder) != 0) return path;
  // A root folder ("/", "C:\") already ends with its separator.
  if (!is_separator(base_folder.back(), style)) {
    // Without this check "/a/bc/x.png" would count as lying inside "/a/b", because the first four
    // characters match.
    if (!is_separator(normal[prefix], style)) return path;
    // Steps over the separator; a leading "/" left in the text would make is_absolute true when
    // the file is read.
    ++prefix;
  }
  std::string relative = normal.substr(prefix);
  // Only for Windows paths, because elsewhere a backslash can be part of a file name.
  if (style == base::PathStyle::windows) {
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
  }
  return relative;
}

// The reverse of path_in_file. Only a relative path is joined to the folder and normalised; an
// absolute one, or any path when folder is empty, is returned exactly as written.
std::string path_from_file(const std::string& written, std::string_view folder,
                           base::PathStyle style) {
  if (is_absolute(written, style) || folder.empty()) return written;
  return base::normalize_path(base::join_path(folder, written, style), style);
}

// Stores an axis and one coordinate only; lines_from stretches the line over the whole width or
// height again. project_text writes the same members by hand, so a change here has to be made
// there too.
Json line_json(const SplitLine& line) {
  Json out;
  const bool horizontal = is_horizontal(line);
  out.set("axis", horizontal ? "horizontal" : "vertical");
  out.set("position", horizontal ? line.y1 : line.x1);
  out.set("gap", line.gap);
  out.set("color", line.color);
  out.set("width", line.width);
  return out;
}

Json lines_json(const std::vector<SplitLine>& lines) {
  JsonArray items;
  items.reserve(lines.size());
  for (const SplitLine& line : lines) items.push_back(line_json(line));
  return Json(std::move(items));
}

// The result refers into object, which must therefore outlive it.
const Json& member(const Json& object, std::string_view key, Json::Kind kind) {
  const Json* found = object.find(key);
  if (!found) damaged("missing \"" + std::string(key) + "\"");
  if (found->kind() != kind) damaged("\"" + std::string(key) + "\" has the wrong type");
  return *found;
}

double whole_number(const Json& object, std::string_view key, double low, double high) {
  const double value = member(object, key, Json::Kind::number).as_number();
  // Both bounds are allowed. NaN fails the first comparison because it is unequal to everything,
  // and an infinity fails a bound, so callers can cast the result to an integer type that holds
  // low to high.
  if (value != std::floor(value) || value < low || value > high) {
    damaged("\"" + std::string(key) + "\" is out of range");
  }
  return value;
}

// 0 is accepted because it stands for an unknown size; the upper limit fits an int.
int size_member(const Json& object, std::string_view key) {
  return static_cast<int>(whole_number(object, key, 0, 10'000'000));
}

bool is_colour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    // The cast matters for bytes above 127: passing a negative char to isxdigit is undefined
    // behaviour.
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Needs the image's size to rebuild each line's ends. The order of the items is kept, and one bad
// item refuses the whole list.
std::vector<SplitLine> lines_from(const Json& items, int width, int height) {
  std::vector<SplitLine> lines;
  for (const Json& item : items.as_array()) {
    if (item.kind() != Json::Kind::object) damaged("a line is not an object");
    const std::string& axis = member(item, "axis", Json::Kind::string).as_string();
    const double position = member(item, "position", Json::Kind::number).as_number();
    const double gap = member(item, "gap", Json::Kind::number).as_number();
    // Written as a negated >= so that NaN is refused as well, which a plain "< 0" would let
    // through.
    if (!(position >= 0) || !(gap >= 0)) damaged("a line's position or gap is negative");
    SplitLine line;
    line.color = member(item, "color", Json::Kind::string).as_string();
    if (!is_colour(line.color)) damaged("a line's colour is not #RRGGBB");
    line.width = static_cast<int>(whole_number(item, "width", 1, 100));
    if (axis == "horizontal") {
      // Checked per line, so an image of size 0 x 0 still loads when its list is empty. Each axis
      // needs only the dimension it spans.
      if (width <= 0) damaged("lines on an image of unknown size");
      // For example, position 40 on an image 800 wide gives a line from (0, 40) to (800, 40).
      line = {0, position, static_cast<double>(width), position, line.color, line.width};
    } else if (axis == "vertical") {
      if (height <= 0) damaged("lines on an image of unknown size");
      line = {position, 0, position, static_cast<double>(height), line.color, line.width};
    } else {
      damaged("a line's axis is neither horizontal nor vertical");
    }
    // Set after the branches, because the assignments there replace the whole line and would reset
    // a gap stored earlier.
    line.gap = gap;
    lines.push_back(std::move(line));
  }
  return lines;
}

/// The document after its kind and version were checked.
Json checked_document(std::string_view text, std::string_view kind) {
  Json document;
  try {
    document = base::parse_json(text);
  } catch (const base::JsonError& e) {
    damaged(e.what());
  }
  if (document.kind() != Json::Kind::object) {
    throw ProjectError(ProjectFailure::not_a_project, "not a JSON object");
  }
  // A missing kind, or one that is not a string, counts as another sort of file and not as damage.
  const Json* written_kind = document.find("kind");
  if (!written_kind || written_kind->kind() != Json::Kind::string ||
      written_kind->as_string() != kind) {
    throw ProjectError(ProjectFailure::not_a_project, "no \"kind\": \"" + std::string(kind) + "\"");
  }
  // Checked after the kind, so that an unrelated JSON object is reported as not_a_project and not
  // as damaged for lacking a version.
  const double version = whole_number(document, "format_version", 1, 1e9);
  // Version 2, for instance, ends here with the detail "2", before any other member is looked at.
  if (version > kProjectFormatVersion) {
    throw ProjectError(ProjectFailure::newer_version, std::to_string(static_cast<long>(version)));
  }
  return document;
}

Json header(std::string_view kind) {
  Json out;
  out.set("format_version", kProjectFormatVersion);
  out.set("kind", kind);
  return out;
}

}  // namespace

// A record takes precedence: size_of is asked only for paths that have none.
Project project_of(
    const Document& document,
    const std::function<std::optional<std::pair<int, int>>(const std::string&)>& size_of) {
  Project project;
  project.images.reserve(document.image_paths.size());
  for (const std::string& path : document.image_paths) {
    ProjectImage image;
    image.path = path;
    auto found = document.records.find(path);
    if (found != document.records.end()) {
      const ImageRecord& record = found->second;
      // Copies the list, so later edits to the document do not reach the project.
      image.lines = *record.lines;
      image.width = record.width;
      image.height = record.height;
      // A default identity means none is known. Leaving the field empty makes image_state check
      // only that the file exists.
      if (record.identity != platform::FileIdentity{}) {
        image.identity = saved_identity(record.identity.size, record.identity.modified_ns);
      }
    } else if (std::optional<std::pair<int, int>> size = size_of(path)) {
      image.width = size->first;
      image.height = size->second;
    }
    project.images.push_back(std::move(image));
  }
  return project;
}

// The members written here must stay in step with those parse_project reads, since no shared
// description ties them together.
std::string project_text(const Project& project, std::string_view folder, base::PathStyle style) {
  // Streamed rather than built as a tree: a recovery file of thousands of lines is written on
  // the event loop. One line of text per line object keeps the file readable.
  std::string out =
      "{\n  \"format_version\": " + std::to_string(kProjectFormatVersion) + ",\n  \"kind\": ";
  base::append_json_string(out, kProjectKind);
  out += ",\n  \"images\": [";
  for (std::size_t i = 0; i < project.images.size(); ++i) {
    const ProjectImage& image = project.images[i];
    // The comma goes before every item but the first, so the list never ends in one, which JSON
    // forbids.
    out += i == 0 ? "\n    {\"path\": " : ",\n    {\"path\": ";
    base::append_json_string(out, path_in_file(image.path, folder, style));
    out += ", \"width\": " + std::to_string(image.width) +
           ", \"height\": " + std::to_string(image.height);
    if (image.identity) {
      // Nanoseconds since the epoch do not fit a double exactly; seconds and the rest do.
      const std::int64_t ns = image.identity->modified_ns;
      std::int64_t seconds = ns / 1'000'000'000;
      // Division rounds towards zero, but the nanoseconds must not be negative or parse_project
      // refuses them. For ns = -1, seconds goes from 0 to -1 and the rest becomes 999,999,999.
      if (ns % 1'000'000'000 < 0) --seconds;
      out += ", \"file\": {\"size\": " + std::to_string(image.identity->size) +
             ", \"modified_seconds\": " + std::to_string(seconds) +
             ", \"modified_nanoseconds\": " + std::to_string(ns - seconds * 1'000'000'000) + "}";
    }
    out += ", \"lines\": [";
    for (std::size_t k = 0; k < image.lines.size(); ++k) {
      const SplitLine& line = image.lines[k];
      const bool horizontal = is_horizontal(line);
      out += k == 0 ? "\n      {\"axis\": " : ",\n      {\"axis\": ";
      out += horizontal ? "\"horizontal\"" : "\"vertical\"";
      out += ", \"position\": ";
      base::append_json_number(out, horizontal ? line.y1 : line.x1);
      out += ", \"gap\": ";
      base::append_json_number(out, line.gap);
      out += ", \"color\": ";
      base::append_json_string(out, line.color);
      out += ", \"width\": " + std::to_string(line.width) + "}";
    }
    out += image.lines.empty() ? "]}" : "\n    ]}";
  }
  out += project.images.empty() ? "],\n" : "\n  ],\n";
  out += "  \"export_settings\": " + base::write_json(project.export_settings);
  out += ",\n  \"output_directory\": ";
  base::append_json_string(out, project.output_directory);
  // Left out when empty; parse_project treats the member as optional and then keeps the empty
  // string.
  if (!project.project_file.empty()) {
    out += ",\n  \"project_file\": ";
    base::append_json_string(out, project.project_file);
  }
  out += "\n}\n";
  return out;
}

Project parse_project(std::string_view text, std::string_view folder, base::PathStyle style) {
  // Held in a local for the whole function, because the references member returns point into it.
  const Json document = checked_document(text, kProjectKind);
  Project project;
  for (const Json& item : member(document, "images", Json::Kind::array).as_array()) {
    if (item.kind() != Json::Kind::object) damaged("an image is not an object");
    ProjectImage image;
    const std::string& written = member(item, "path", Json::Kind::string).as_string();
    // A zero byte is refused too, since it would end the path early wherever it is passed on as a
    // C string.
    if (written.empty() || written.find('\0') != std::string::npos) damaged("an empty image path");
    image.path = path_from_file(written, folder, style);
    image.width = size_member(item, "width");
    image.height = size_member(item, "height");
    // Optional: an image saved without an identity loads without one.
    if (const Json* file = item.find("file")) {
      if (file->kind() != Json::Kind::object) damaged("\"file\" has the wrong type");
      // The upper bound is 2^53, up to which a double holds every whole number exactly.
      const double size = whole_number(*file, "size", 0, 9007199254740992.0);
      // The bounds keep the sum below in range: 9.2e9 seconds are 9.2e18 nanoseconds, just under
      // the 64-bit limit of about 9.22e18.
      const double seconds = whole_number(*file, "modified_seconds", -9.2e9, 9.2e9);
      const double rest = whole_number(*file, "modified_nanoseconds", 0, 999'999'999);
      image.identity = SavedIdentity{
          static_cast<std::uint64_t>(size),
          static_cast<std::int64_t>(seconds) * 1'000'000'000 + static_cast<std::int64_t>(rest)};
    }
    // Has to follow the width and height, from which the lines' ends are rebuilt.
    image.lines = lines_from(member(item, "lines", Json::Kind::array), image.width, image.height);
    project.images.push_back(std::move(image));
  }
  // Only checked to be an object; its contents are taken over unexamined.
  project.export_settings = member(document, "export_settings", Json::Kind::object);
  project.output_directory = member(document, "output_directory", Json::Kind::string).as_string();
  if (const Json* file = document.find("project_file")) {
    if (file->kind() != Json::Kind::string) damaged("\"project_file\" has the wrong type");
    project.project_file = file->as_string();
  }
  return project;
}

std::string read_small_file(const std::string& path) {
  try {
    platform::InputFile file(path);
    if (file.kind() != platform::FileKind::regular) {
      throw ProjectError(ProjectFailure::unreadable, "not a regular file",
                         base::FailureCause::not_regular);
    }
    if (file.size() > kMaxFileBytes) damaged("larger than 256 MiB");
    std::string bytes;
    std::array<char, 65536> buffer;
    while (std::size_t got = file.read(buffer.data(), buffer.size())) {
      bytes.append(buffer.data(), got);
      // Checked again while reading, because the file can grow after its size was taken. The
      // excess held is at most one buffer.
      if (bytes.size() > kMaxFileBytes) damaged("larger than 256 MiB");
    }
    return bytes;
  } catch (const platform::FileError& e) {
    // Callers thus handle one exception type for reading and parsing, with the system's cause
    // kept.
    throw ProjectError(ProjectFailure::unreadable, e.what(), e.cause());
  }
}

void write_file_atomically(const std::string& path, std::string_view text, base::PathStyle style) {
  std::string folder = base::dir_name(path, style);
  // A bare file name has no folder part and means the current directory.
  if (folder.empty()) folder = ".";
  platform::AtomicFile file(folder, base::file_name(path, style));
  file.write(text.data(), text.size());
  file.commit();
}

// project_of and image_state both build identities here, so the two sides of the comparison are
// formed alike.
SavedIdentity saved_identity(std::uint64_t size, std::int64_t modified_ns) {
  return SavedIdentity{size, modified_ns};
}

ImageState image_state(const ProjectImage& image) {
  if (platform::file_kind(image.path) != platform::FileKind::regular) return ImageState::missing;
  if (image.identity) {
    const std::optional<platform::FileIdentity> now = platform::file_identity(image.path);
    // The file can vanish between the two queries, so no identity also counts as missing.
    if (!now) return ImageState::missing;
    if (saved_identity(now->size, now->modified_ns) != *image.identity) return ImageState::changed;
  }
  return ImageState::unchanged;
}

std::string template_text(const LineTemplate& line_template) {
  Json out = header(kTemplateKind);
  out.set("width", line_template.width);
  out.set("height", line_template.height);
  out.set("lines", lines_json(line_template.lines));
  return base::write_json(out, true);
}

LineTemplate parse_template(std::string_view text) {
  const Json document = checked_document(text, kTemplateKind);
  LineTemplate line_template;
  line_template.width = size_member(document, "width");
  line_template.height = size_member(document, "height");
  // Stricter than for a project's images: a template without a size is refused even when it has no
  // lines.
  if (line_template.width == 0 || line_template.height == 0) damaged("the image size is 0");
  line_template.lines = lines_from(member(document, "lines", Json::Kind::array),
                                   line_template.width, line_template.height);
  return line_template;
}

}  // namespace doc
