// The window's side of the preview: what the preview view asks of it, and the window's own
// preview operations, which hand the drawing to the view.

#include "app/image_splitter.h"
#include "ui/texts.h"

namespace app {

// The view gets the window only as a PreviewOwner, so whatever it asks of the window goes through
// that interface.
void ImageSplitter::create_preview_view() {
  preview::PreviewOwner& owner = *this;
  preview_ = std::make_unique<preview::PreviewView>(root, owner);
}

// Having no picture to draw counts as a full clear, which also resets the lines, the summaries and
// the selection.
void ImageSplitter::update_canvas() {
  if (!display_image) {
    clear_preview_display();
    return;
  }
  preview_->render();
}

void ImageSplitter::refresh_if_shown() { preview_->refresh(); }

void ImageSplitter::show_preview_failure(const std::string& reason) {
  preview_->show_failure(reason);
}

void ImageSplitter::clear_preview_display() {
  original_image.reset();
  display_image.reset();
  // A new list takes the old one's place instead of the old one being emptied, so another holder
  // of the former pointer keeps its lines.
  lines = std::make_shared<LineList>();
  preview_->clear();
  root.eval({image_info, "configure", "-text", text::kNoImage});
  summary_count_var->set(text::kNoImage);
  summary_page_var->set(text::kNoPage);
  if (summary_file_var) summary_file_var->set(text::kNoImage);
  line_list_->keep_selection(std::nullopt);
  refresh_line_list();
}

// An event that the view maps to no image point stays nullopt.
std::optional<std::pair<double, double>> ImageSplitter::_event_to_image_coords(double x, double y) {
  const std::optional<preview::Point> point = preview_->event_to_image(x, y);
  if (!point) return std::nullopt;
  return std::make_pair(point->x, point->y);
}

void ImageSplitter::create_line_item(const doc::SplitLine& line, const std::string& tag,
                                     bool dashed) {
  preview_->draw_line(line, tag, dashed);
}

void ImageSplitter::zoom_in() { preview_->zoom_in(); }
void ImageSplitter::zoom_out() { preview_->zoom_out(); }
void ImageSplitter::zoom_fit() { preview_->zoom_fit(); }
void ImageSplitter::zoom_actual() { preview_->zoom_actual(); }
void ImageSplitter::zoom_at(double factor, double x, double y) { preview_->zoom_at(factor, x, y); }

std::vector<img::Image>* ImageSplitter::reduced_copies() {
  ImagePixels* record = current_pixels();
  // The reduced copies belong to the record's own image, so none are offered while the window
  // displays a different one.
  if (!record || record->image != display_image) return nullptr;
  if (!record->reduced) record->reduced = std::make_shared<std::vector<img::Image>>();
  return record->reduced.get();
}

// Null means there is nothing to snap to: the option is missing or off, or no image is loaded. The
// gutter search is not started from here in those cases.
const GutterRuns* ImageSplitter::snap_gutters() {
  if (!snap_var || snap_var->get() != "1" || !original_image) return nullptr;
  return current_gutters();
}

const GutterRuns* ImageSplitter::current_gutters() {
  ImagePixels* record = current_pixels();
  if (!record || !record->image) return nullptr;
  // The search result stays in the record, so later calls for the same record reuse it. The caller
  // gets a plain pointer that the record still owns.
  if (!record->gutters) record->gutters = find_gutter_runs(*record->image);
  return record->gutters.get();
}

preview::NewLineStyle ImageSplitter::new_line_style() {
  // The first member is true for "horizontal" alone; any other mode gives false.
  return {drawing_mode == "horizontal", line_color, line_width};
}

void ImageSplitter::change_lines(std::string_view step, doc::LineList next) {
  change_current_lines(step, std::move(next), line_list_->selection());
}

void ImageSplitter::move_line(std::size_t index, double coordinate, std::string_view step) {
  move_line_to(index, coordinate, step);
}

void ImageSplitter::draw_overlays() {
  draw_tile_numbers();
  draw_selection();
  // The grid dialog's dashed lines stay on show while it is open.
  _even_grid_preview();
}

void ImageSplitter::show_pointer_readout(std::string_view text) { pointer_var->set(text); }

// The pair is undo first, then redo; without a current record both are false.
std::pair<bool, bool> ImageSplitter::history_steps() {
  ImageRecord* record = current_record();
  return {record && record->history.can_undo(), record && record->history.can_redo()};
}

}  // namespace app
