// The window's side of the line list and the image list: what they ask of it, the window's
// operations that hand their work to them, and the changes of lines they show.

#include "app/image_splitter.h"
#include "base/path_parts.h"
#include "document/even_grid.h"
#include "document/grid.h"
#include "ui/texts.h"

namespace app {
namespace {

/// The whole pixel where the export cuts along a line, as text.
std::string cut_text(double coordinate) {
  // Printed as a whole number, 12 gives "12"; std::to_string of a double would give "12.000000".
  return std::to_string(static_cast<long long>(doc::round_edge(coordinate)));
}

}  // namespace

void ImageSplitter::create_line_list_panel(const std::string& frame) {
  line_list_->create(frame);
  root.eval({"bind", line_list_->tree(), "<Escape>", tk::Obj::list({"::isp::_on_escape"})});
  // Called before the loop below, so that the loop has the last word on Up and Down: bind replaces
  // an earlier script for the same event on the same tag.
  bind_line_keys(line_list_->tree());
  // In the list the plain arrows move the selection, as in any list; Ctrl with them moves the
  // selected line (Shift too: ten pixels), up or left for Up and down or right for Down.
  for (const char* key : {"Up", "Down"}) {
    // An empty script removes the widget's own binding, which leaves the key to the tree's class
    // binding.
    root.eval({"bind", line_list_->tree(), std::string("<Key-") + key + ">", ""});
    root.eval({"bind", line_list_->tree(), std::string("<Control-Key-") + key + ">",
               tk::Obj::list({"::isp::_on_list_move_key", key, "%s"})});
  }
  command(
      "_on_list_move_key",
      [this](const tk::Args& args) -> tk::Reply {
        if (args.size() < 2 || !current_record()) return {};
        const std::optional<std::size_t> selected = line_list_->selection();
        // The selection is the list's own state, so it is checked against the current lines before
        // it is used as an index.
        if (!selected || *selected >= lines->size()) return {};
        const bool up = args[0].str() == "Up";
        const bool horizontal = doc::is_horizontal((*lines)[*selected]);
        // A vertical line can only move sideways, so for it Up is passed on as Left and Down as
        // Right; a horizontal line keeps the key as pressed. The second argument is the event's
        // modifier state (%s), from which Shift can be told.
        const char* key = horizontal ? (up ? "Up" : "Down") : (up ? "Left" : "Right");
        return preview_->on_line_key(key, std::stoi(args[1].str()));
      },
      false);
}

void ImageSplitter::create_image_list_panel(const std::string& frame) {
  image_list_->create(frame);
  add_cell_tooltips(image_list_->tree());
}

void ImageSplitter::refresh_line_list() {
  line_list_->refresh();
  update_history_buttons();
  // The image list shows each image's line count.
  if (!image_paths.empty() && current_index < static_cast<int>(image_paths.size())) {
    refresh_image_row(static_cast<std::size_t>(current_index));
  }
}

void ImageSplitter::select_line(std::optional<std::size_t> index) { line_list_->select(index); }

void ImageSplitter::_on_line_list_select() { line_list_->on_select(); }

void ImageSplitter::_on_line_list_click(int x, int y) { line_list_->on_click(x, y); }

void ImageSplitter::apply_position() { line_list_->apply_position(); }

void ImageSplitter::delete_selected_line() { line_list_->delete_selected_line(); }

void ImageSplitter::edit_line_position(std::size_t index) { line_list_->edit_position(index); }

// Deletes the old overlay before any early return, so that clearing the selection also clears the
// canvas and repeated calls leave no second overlay. The overlay is drawn from a copy, which keeps
// the selection colour out of the document's line.
void ImageSplitter::draw_selection() {
  root.eval({canvas, "delete", "selected_line"});
  const std::optional<std::size_t> selected = line_list_->selection();
  if (!selected || !original_image || *selected >= lines->size()) return;
  doc::SplitLine overlay = (*lines)[*selected];
  overlay.color = kSelectionColor;
  create_line_item(overlay, "selected_line", true);
}

// Moves one line and, if a gap is given, changes that too; without one the line keeps its gap. The
// index must be within lines, as it is not checked here. The change is made on a copy, so the old
// line is still there to compare with.
void ImageSplitter::move_line_to(std::size_t index, double coordinate, std::string_view step,
                                 std::optional<double> gap) {
  LineList next = *lines;
  doc::set_line_coordinate(next[index], coordinate);
  if (gap) next[index].gap = *gap;
  const bool horizontal = doc::is_horizontal(next[index]);
  // A line that ends up where it was, with the same gap, is only selected, so no step is made for
  // it. The comparison is exact: going from 100.0 to 100.2 counts as a change even if both print
  // as the same pixel.
  if (doc::line_coordinate((*lines)[index]) != coordinate ||
      (*lines)[index].gap != next[index].gap) {
    change_current_lines(step, std::move(next), index);
  } else {
    select_line(index);
  }
  set_status(text::format(horizontal ? text::kMovedHorizontal : text::kMovedVertical,
                          {{"position", cut_text(coordinate)}}));
}

void ImageSplitter::place_line(std::size_t index, double coordinate, double gap,
                               std::string_view step) {
  move_line_to(index, coordinate, step, gap);
}

void ImageSplitter::delete_line(std::size_t index) {
  LineList next = *lines;
  next.erase(next.begin() + static_cast<std::ptrdiff_t>(index));
  // Nothing stays selected, because the index now means another line: after deleting index 1 of
  // three lines, index 1 is the former third.
  change_current_lines(text::kStepDeleteSelected, std::move(next), std::nullopt);
  set_status(text::kDeletedSelected);
}

// The common way for this file's operations to change the current image's lines: they pass a
// complete new list, not an edit. The selection to keep is handed over before the document
// changes, so that a list refresh during the change can already use it. The position is shown
// last, since it belongs to the new lines.
void ImageSplitter::change_current_lines(std::string_view step, LineList next,
                                         std::optional<std::size_t> select) {
  if (!current_record()) return;
  line_list_->keep_selection(select);
  document.change_lines({{static_cast<std::size_t>(current_index), std::move(next)}}, step);
  if (select) line_list_->show_position(*select);
}

// The indexes are those of images, not of lines. For the image on screen, refresh_line_list also
// refreshes its row in the image list, so the other branch is needed only for the rest.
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

// Rescales the lines when the size they were placed for, width by height, differs from that of the
// decoded image. With lines placed for 4000 by 3000 and an image decoded at 2000 by 1500,
// scale_lines gets both sizes; with equal sizes nothing changes and no step is made.
void ImageSplitter::_adjust_lines_to_decoded_size(int width, int height) {
  if (!original_image || lines->empty()) return;
  const int decoded_w = original_image->width();
  const int decoded_h = original_image->height();
  if (decoded_w == width && decoded_h == height) return;
  const std::string& path = image_paths[static_cast<std::size_t>(current_index)];
  // Marked before the lines change, so that a row refresh brought on by the change finds the mark
  // in place.
  image_list_->mark_adjusted(path);
  change_current_lines(text::kStepAdjustToSize,
                       doc::scale_lines(*lines, width, height, decoded_w, decoded_h), std::nullopt);
  set_status(
      text::format(text::kLinesAdjusted, {{"file name", base::file_name(path, platform.path_style)},
                                          {"w", std::to_string(decoded_w)},
                                          {"h", std::to_string(decoded_h)}}));
}

// Returns null if no image is loaded, the index is past the end or the path has no record. The
// pointer leads into images_data, so it must not be kept once that entry may be removed.
ImageRecord* ImageSplitter::current_record() {
  if (!original_image || image_paths.empty() ||
      current_index >= static_cast<int>(image_paths.size())) {
    return nullptr;
  }
  auto found = images_data.find(image_paths[static_cast<std::size_t>(current_index)]);
  return found == images_data.end() ? nullptr : &found->second;
}

ImagePixels* ImageSplitter::current_pixels() {
  // This check also makes sure that current_index is below the size of image_paths, which the next
  // line relies on.
  if (!current_record()) return nullptr;
  auto found = image_pixels.find(image_paths[static_cast<std::size_t>(current_index)]);
  return found == image_pixels.end() ? nullptr : &found->second;
}

void ImageSplitter::refresh_image_list() { image_list_->refresh(); }

void ImageSplitter::sync_image_list_selection() { image_list_->sync_selection(); }

void ImageSplitter::refresh_image_row(std::size_t index) { image_list_->refresh_row(index); }

void ImageSplitter::_on_image_list_select() { image_list_->on_select(); }

void ImageSplitter::append_images() { image_list_->append_images(); }

void ImageSplitter::append_image_list(const std::vector<std::string>& files) {
  image_list_->append(files);
}

void ImageSplitter::read_headers_in_background(std::size_t first) {
  image_list_->read_headers(first);
}

std::optional<std::pair<int, int>> ImageSplitter::image_size_of(const std::string& path) {
  return image_list_->size_of(path);
}

bool ImageSplitter::has_pixels(const std::string& path) const {
  auto found = image_pixels.find(path);
  // An entry may exist without a decoded image, so finding the path is not enough.
  return found != image_pixels.end() && found->second.image != nullptr;
}

// Expects image_paths to hold the new images already: adding 3 to 5 reports 3 added and 8 in all.
// If the list was empty, the first image is opened; otherwise the image on screen stays and only
// the texts and buttons around it are updated.
void ImageSplitter::images_appended(std::size_t count, bool was_empty) {
  project_changed();
  bool opened = true;
  if (was_empty) {
    opened = show_image_at(0, true);
  } else {
    // The page texts count the new images too.
    show_page_texts();
    update_nav_buttons();
  }
  // If the first image could not be opened, the status is left as show_image_at left it.
  if (opened) {
    set_status(text::format(text::kAppended, {{"added", std::to_string(count)},
                                              {"count", std::to_string(image_paths.size())}}));
  }
}

}  // namespace app
