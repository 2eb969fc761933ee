// The line list panel: the rows of the current image's lines, the selected line, typed
// positions and the export summary.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "app/image_splitter.h"
#include "app/row_id.h"
#include "app/texts.h"
#include "base/unicode_trim.h"
#include "document/even_grid.h"
#include "document/grid.h"
#include "preview/nearest_line.h"
#include "preview/position.h"

namespace app {
namespace {

// tree_item() and item_index() have to use the same prefix, or an id could not be turned back into
// its index.
constexpr std::string_view kRowPrefix = "line";

// The id is made from the line's index, so it fits the list as it was when the row was inserted;
// after a deletion the rows have to be rebuilt.
std::string tree_item(std::size_t index) { return row_id(kRowPrefix, index); }

/// The index of a tree item named by tree_item, or no value.
std::optional<std::size_t> item_index(const std::string& item) {
  return row_index(kRowPrefix, item);
}

/// The whole pixel where the export cuts along a line, as text.
std::string cut_text(double coordinate) {
  return std::to_string(static_cast<long long>(doc::round_edge(coordinate)));
}

/// A gap as text: whole pixels without a fraction.
std::string gap_text(double gap) {
  char buffer[32];
  // %g writes 4.0 as "4" and 2.5 as "2.5".
  std::snprintf(buffer, sizeof buffer, "%g", gap);
  return buffer;
}

/// A gap typed into its spinbox: 0 to doc::kMaxLineGap pixels; no value otherwise.
std::optional<double> typed_gap(const std::string& typed) {
  const std::string trimmed = base::trim_unicode_space(typed);
  double value = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // Refuses an empty text, one that does not start with a number and one with a rest, such as
  // "5px", where parsing stops at the p.
  if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size()) {
    return std::nullopt;
  }
  // The negated form also refuses NaN, for which both comparisons are false.
  if (!(value >= 0 && value <= doc::kMaxLineGap)) return std::nullopt;
  return value;
}

}  // namespace

// Reads the first end alone, which relies on both ends having the same coordinate;
// set_line_coordinate() keeps it so.
double line_coordinate(const doc::SplitLine& line) {
  return doc::is_horizontal(line) ? line.y1 : line.x1;
}

// Writes both ends, so the line stays parallel to its axis; changing one would tilt it.
void set_line_coordinate(doc::SplitLine& line, double coordinate) {
  if (doc::is_horizontal(line)) {
    line.y1 = line.y2 = coordinate;
  } else {
    line.x1 = line.x2 = coordinate;
  }
}

// Rebuilds the rows from *lines instead of patching them, then restores the selection, summary,
// history buttons and the image's own row. The position and gap fields are not touched.
void ImageSplitter::refresh_line_list() {
  // The list may have become shorter; an index past the end would name a row that no longer
  // exists.
  if (selected_line && *selected_line >= lines->size()) selected_line.reset();
  root.eval({line_tree, "delete", root.eval({line_tree, "children", ""})});
  for (std::size_t i = 0; i < lines->size(); ++i) {
    const doc::SplitLine& line = (*lines)[i];
    // The number shown counts from 1, while the id is made from the index, which counts from 0.
    tk::Obj values = tk::Obj::list({static_cast<int>(i + 1),
                                    doc::is_horizontal(line) ? text::kHorizontal : text::kVertical,
                                    cut_text(line_coordinate(line)), gap_text(line.gap)});
    root.eval({line_tree, "insert", "", "end", "-id", tree_item(i), "-values", values});
  }
  if (selected_line) {
    root.eval({line_tree, "selection", "set", tree_item(*selected_line)});
    root.eval({line_tree, "see", tree_item(*selected_line)});
  }
  update_export_summary();
  update_history_buttons();
  // The image list shows each image's line count.
  if (!image_paths.empty() && current_index < static_cast<int>(image_paths.size())) {
    refresh_image_row(static_cast<std::size_t>(current_index));
  }
}

// Shows one of three texts: nothing without an image, a note when there are no lines, and
// otherwise the rows, columns and tiles that the export would give.
void ImageSplitter::update_export_summary() {
  if (!original_image) {
    export_summary_var->set("");
    return;
  }
  if (lines->empty()) {
    export_summary_var->set(text::kExportNoLines);
    return;
  }
  doc::ExportSummary summary =
      doc::export_summary(*lines, original_image->width(), original_image->height());
  export_summary_var->set(
      text::format(text::kExportSummary, {{"rows", std::to_string(summary.rows)},
                                          {"columns", std::to_string(summary.columns)},
                                          {"count", std::to_string(summary.tiles)}}));
}

// An index past the end counts as no selection. Clearing the selection leaves the text in the
// position and gap fields as it was.
void ImageSplitter::select_line(std::optional<std::size_t> index) {
  if (index && *index >= lines->size()) index.reset();
  selected_line = index;
  if (index) {
    root.eval({line_tree, "selection", "set", tree_item(*index)});
    root.eval({line_tree, "see", tree_item(*index)});
    position_var->set(cut_text(line_coordinate((*lines)[*index])));
    gap_var->set(gap_text((*lines)[*index].gap));
  } else {
    root.eval({line_tree, "selection", "set", tk::Obj::list({})});
  }
  draw_selection();
}

void ImageSplitter::_on_line_list_select() {
  std::optional<std::size_t> index;
  auto chosen = tk::split_list(root.eval({line_tree, "selection"}));
  // Uses the first selected item; an id that is not a line row gives no index.
  if (!chosen.empty()) index = item_index(chosen.front().str());
  if (index && *index >= lines->size()) index.reset();
  // Setting the tree's selection raises a select event of its own. When select_line() caused it,
  // the index is already the selected one and the matter ends here instead of selecting again.
  if (index == selected_line) return;
  select_line(index);
}

void ImageSplitter::_on_line_list_click(int x, int y) {
  // A Treeview keeps its selection when the empty area below the rows is clicked, so it is cleared
  // here.
  if (root.eval({line_tree, "identify", "item", x, y}).str().empty()) select_line(std::nullopt);
}

void ImageSplitter::draw_selection() {
  // Removing the old overlay by its tag first means there is at most one, and none when nothing is
  // selected.
  root.eval({canvas, "delete", "selected_line"});
  if (!selected_line || !original_image || *selected_line >= lines->size()) return;
  // A copy is recoloured, so the line in the document keeps its own colour.
  doc::SplitLine overlay = (*lines)[*selected_line];
  overlay.color = kSelectionColor;
  create_line_item(overlay, "selected_line", true);
}

// Checks the selection, then the position, then the gap, and reports the first problem in the
// status. Nothing changes until all three are good.
void ImageSplitter::apply_position() {
  if (!selected_line || !original_image || *selected_line >= lines->size()) {
    set_status(text::kSelectLineFirst);
    return;
  }
  const std::size_t index = *selected_line;
  const bool horizontal = doc::is_horizontal((*lines)[index]);
  // A horizontal line moves along y, so the height limits it: in an 800 by 600 image up to 600,
  // while a vertical line may go up to 800.
  const int max = horizontal ? original_image->height() : original_image->width();
  const std::string typed = position_var->get();
  auto parsed = preview::parse_position(typed, max);
  if (auto* error = std::get_if<preview::PositionError>(&parsed)) {
    if (*error == preview::PositionError::out_of_range) {
      set_status(text::format(text::kPositionOutOfRange, {{"max", std::to_string(max)}}));
    } else {
      set_status(text::format(text::kPositionInvalid, {{"text", typed}}));
    }
    return;
  }
  const std::optional<double> gap = typed_gap(gap_var->get());
  if (!gap) {
    set_status(text::format(text::kGutterInvalid, {{"field", std::string(text::kLineGap)},
                                                   {"min", "0"},
                                                   {"max", std::to_string(doc::kMaxLineGap)}}));
    return;
  }
  move_line_to(index, std::get<double>(parsed), text::kStepSetPosition, gap);
}

// Changes a copy of the list and hands it over as one step. Without a gap the line keeps the one
// it has. The index is not checked here, so it must name an existing line.
void ImageSplitter::move_line_to(std::size_t index, double coordinate, std::string_view step,
                                 std::optional<double> gap) {
  LineList next = *lines;
  set_line_coordinate(next[index], coordinate);
  if (gap) next[index].gap = *gap;
  const bool horizontal = doc::is_horizontal(next[index]);
  // Equal values add no step to the history and just select the line. The comparison uses the
  // stored coordinate, not the rounded text shown in the field.
  if (line_coordinate((*lines)[index]) != coordinate || (*lines)[index].gap != next[index].gap) {
    change_current_lines(step, std::move(next), index);
  } else {
    select_line(index);
  }
  set_status(text::format(horizontal ? text::kMovedHorizontal : text::kMovedVertical,
                          {{"position", cut_text(coordinate)}}));
}

void ImageSplitter::delete_selected_line() {
  if (!selected_line || *selected_line >= lines->size()) {
    set_status(text::kSelectLineFirst);
    return;
  }
  delete_line(*selected_line);
}

// Trusts the index; delete_selected_line() checks it before calling. Nothing is selected
// afterwards, as the following lines move up by one.
void ImageSplitter::delete_line(std::size_t index) {
  LineList next = *lines;
  next.erase(next.begin() + static_cast<std::ptrdiff_t>(index));
  change_current_lines(text::kStepDeleteSelected, std::move(next), std::nullopt);
  set_status(text::kDeletedSelected);
}

void ImageSplitter::change_current_lines(std::string_view step, LineList next,
                                         std::optional<std::size_t> select) {
  if (!current_record()) return;
  // Set before the document changes, so that a refresh_line_list() caused by the change already
  // marks the right row.
  selected_line = select;
  document.change_lines({{static_cast<std::size_t>(current_index), std::move(next)}}, step);
  // Checked against the list as it is after the change, and the fields are filled from the stored
  // line.
  if (select && *select < lines->size()) {
    position_var->set(cut_text(line_coordinate((*lines)[*select])));
    gap_var->set(gap_text((*lines)[*select].gap));
  }
}

// The image on display needs its canvas and line list redrawn, and refresh_line_list() also
// updates its row in the image list. For another image that row is enough.
void ImageSplitter::_on_lines_changed(const std::vector<std::size_t>& changed) {
  for (std::size_t index : changed) {
    if (static_cast<int>(index) == current_index && current_record()) {
      update_canvas();
      refresh_line_list();
    } else {
      refresh_image_row(index);
    }
  }
}

// Null without an image, with an index past the paths or for a path with no record. The pointer
// refers into images_data, so it must not be kept once that entry is removed.
ImageRecord* ImageSplitter::current_record() {
  if (!original_image || image_paths.empty() ||
      current_index >= static_cast<int>(image_paths.size())) {
    return nullptr;
  }
  auto found = images_data.find(image_paths[static_cast<std::size_t>(current_index)]);
  return found == images_data.end() ? nullptr : &found->second;
}

ImagePixels* ImageSplitter::current_pixels() {
  // current_record() also proves that current_index is below the number of paths, which the lookup
  // below needs.
  if (!current_record()) return nullptr;
  auto found = image_pixels.find(image_paths[static_cast<std::size_t>(current_index)]);
  return found == image_pixels.end() ? nullptr : &found->second;
}

}  // namespace app
