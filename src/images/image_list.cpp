/*
 * Replaces the window's image list, pages through it and puts the current image on show. Chosen
 * files are filtered into image_paths; load_current_image then decodes the entry at current_index,
 * or reuses the pixels held for that path in images_data. original_image and lines are shared
 * pointers into the current record, so paging stores lines back before it moves current_index, and
 * refreshes the buttons once the new image has loaded or failed.
 */
#include "app/failure_text.h"
#include "app/image_splitter.h"
#include "app/texts.h"
#include "base/path_parts.h"
#include "images/collect.h"
#include "platform/native_text.h"

namespace app {

bool ImageSplitter::_is_image_file(const std::string& path) {
  return images::is_image_file(path, platform.path_style);
}

std::vector<std::string> ImageSplitter::_collect_images_from_paths(
    const std::vector<std::string>& paths) {
  return images::collect_images_from_paths(paths, platform.path_style);
}

void ImageSplitter::replace_image_list(const std::vector<std::string>& files,
                                       std::string_view source_text) {
  // Collected before anything is cleared: when no image is found, or the user declines the
  // confirmation, the old list stays as it was.
  std::vector<std::string> collected = _collect_images_from_paths(files);
  if (collected.empty()) {
    set_status(text::kNoImagesFound);
    return;
  }
  if (!confirm_discarding_lines(text::kConfirmTitle, text::kConfirmReplace)) return;
  image_paths = std::move(collected);
  current_index = 0;
  images_data.clear();
  listed_sizes.clear();
  refresh_image_list();
  lines = std::make_shared<LineList>();
  original_image.reset();
  display_image.reset();
  // Loading ends by refreshing the current row and the selection, so the rows are rebuilt before
  // it. It also relies on current_index being 0 and on the records of the old list being gone.
  bool opened = load_current_image();
  update_nav_buttons();
  // A failed first image keeps its own message in the status bar.
  if (opened) {
    set_status(text::format(text::kImported, {{"source", std::string(source_text)},
                                              {"count", std::to_string(image_paths.size())}}));
  }
}

std::vector<std::string> ImageSplitter::ask_for_images() {
  tk::Obj filetypes = tk::Obj::list(
      {tk::Obj::list({text::kFileTypeLabel,
                      tk::Obj::list({"*.png", "*.jpg", "*.jpeg", "*.bmp", "*.gif", "*.webp"})})});
  tk::Obj chosen =
      root.eval({"tk_getOpenFile", "-multiple", 1, "-parent", ".", "-filetypes", filetypes});
  std::vector<std::string> files;
  // With -multiple the dialog answers with a Tcl list, so it is split as one and paths with spaces
  // stay whole. A cancel gives an empty list and so an empty vector.
  for (const tk::Obj& item : tk::split_list(chosen)) files.push_back(item.str());
  return files;
}

void ImageSplitter::open_images() {
  std::vector<std::string> files = ask_for_images();
  if (files.empty()) return;
  replace_image_list(files, text::kSourceOpened);
}

// Needs a non-empty image_paths and a current_index within it, since the path is looked up
// unchecked. The number shown counts from 1: index 0 of 3 images gives number 1, count 3.
void ImageSplitter::show_page_texts() {
  std::string number = std::to_string(current_index + 1);
  std::string count = std::to_string(image_paths.size());
  root.eval({image_info, "configure", "-text",
             text::format(text::kPageInfo, {{"number", number}, {"count", count}})});
  summary_page_var->set(text::format(text::kSummaryPage, {{"number", number}, {"count", count}}));
  summary_count_var->set(text::format(text::kSummaryCount, {{"count", count}}));
  const std::string& path = image_paths[static_cast<std::size_t>(current_index)];
  auto found = images_data.find(path);
  // The size is shown only when original_image is the very object held in this path's record;
  // otherwise another image's dimensions could appear beside this file name.
  if (original_image && found != images_data.end() && found->second.image == original_image) {
    summary_file_var->set(
        text::format(text::kSummaryFile, {{"file name", base::file_name(path, platform.path_style)},
                                          {"width", std::to_string(original_image->width())},
                                          {"height", std::to_string(original_image->height())}}));
  } else {
    summary_file_var->set(text::kNoImage);
  }
  refresh_image_row(static_cast<std::size_t>(current_index));
  sync_image_list_selection();
}

// Returns false only when decoding fails; an empty list clears the preview and counts as success.
// After a failure current_index stays on the failed image, so paging can go on from there.
bool ImageSplitter::load_current_image() {
  if (image_paths.empty()) {
    clear_preview_display();
    return true;
  }
  const std::string& path = image_paths[static_cast<std::size_t>(current_index)];
  auto found = images_data.find(path);
  // A record made for lines alone has no pixels yet: they are decoded now.
  if (found == images_data.end() || !found->second.image) {
    std::shared_ptr<const img::Image> image;
    try {
      image = std::make_shared<const img::Image>(img::open_image(path));
    } catch (const std::exception& e) {
      // Show the failure and bring the preview in line with current_index; no record is made.
      listed_sizes[path].state = ListedSize::State::failed;
      clear_preview_display();
      show_page_texts();
      // An img::Error brings its own cause; other exceptions are reported under the general cause,
      // with their message passed along.
      const auto* image_error = dynamic_cast<const img::Error*>(&e);
      const std::string reason =
          failure_text(image_error ? image_error->cause() : base::FailureCause::other,
                       base::FileAccess::read, e.what());
      // Kept so that show_page_after_paging can recognise this message in the status bar later.
      failed_open_status = text::format(
          text::kCannotOpenImage,
          {{"file name", base::file_name(path, platform.path_style)}, {"error", reason}});
      set_status(failed_open_status);
      show_preview_failure(reason);
      return false;
    }
    if (found == images_data.end()) {
      found = images_data.emplace(path, new_record(image)).first;
    } else {
      // The record already holds lines, so only its pixels and size are filled in; replacing the
      // whole record would lose them.
      found->second.image = image;
      found->second.width = image->width();
      found->second.height = image->height();
    }
  }
  // Set before show_page_texts, which compares this pointer with the record's to decide whether
  // the size can be shown.
  original_image = found->second.image;
  lines = found->second.lines;
  // Every image opens fitted, with nothing selected and no gesture going on.
  view.fitted = true;
  selected_line.reset();
  is_drawing = false;
  grabbed_line.reset();
  moving_line = false;
  right_pressed = false;
  // The decoded image is never drawn into, so the working copy can share its pixels.
  display_image = original_image;
  update_canvas();
  show_page_texts();
  refresh_line_list();
  return true;
}

// The ends of the list disable their button: of 3 images, index 0 disables previous and index 2
// disables next. A single image disables both.
void ImageSplitter::update_nav_buttons() {
  if (image_paths.empty()) {
    for (const std::string& button : {prev_button, next_button, save_button}) {
      root.eval({button, "configure", "-state", "disabled"});
    }
    clear_preview_display();
    return;
  }
  int count = static_cast<int>(image_paths.size());
  root.eval({prev_button, "configure", "-state", current_index > 0 ? "normal" : "disabled"});
  root.eval(
      {next_button, "configure", "-state", current_index < count - 1 ? "normal" : "disabled"});
  root.eval({save_button, "configure", "-state", "normal"});
}

void ImageSplitter::prev_image() {
  if (current_index <= 0) return;
  // Must come before the index moves, because the record to write is found through current_index.
  _persist_current_lines();
  --current_index;
  show_page_after_paging();
}

void ImageSplitter::next_image() {
  // The size is made an int before 1 is taken off: an empty list gives -1 and returns here, where
  // an unsigned size would wrap to a huge value.
  if (current_index >= static_cast<int>(image_paths.size()) - 1) return;
  _persist_current_lines();
  ++current_index;
  show_page_after_paging();
}

void ImageSplitter::show_page_after_paging() {
  const bool opened = load_current_image();
  // Comparing the text leaves newer messages alone: if image 2 failed and its message is still
  // showing, opening image 3 replaces it with the page text.
  update_nav_buttons();
  // Paging writes no status, except that another image's failure must not stay on show.
  if (opened && !failed_open_status.empty() && status_text() == failed_open_status) {
    set_status(text::format(text::kPageInfo, {{"number", std::to_string(current_index + 1)},
                                              {"count", std::to_string(image_paths.size())}}));
  }
}

void ImageSplitter::_persist_current_lines() {
  if (image_paths.empty() || current_index >= static_cast<int>(image_paths.size())) return;
  auto found = images_data.find(image_paths[static_cast<std::size_t>(current_index)]);
  // Stores the pointer, not a copy of the list. An image without a record, such as one that never
  // opened and has no lines, is passed over.
  if (found != images_data.end()) found->second.lines = lines;
}

}  // namespace app
