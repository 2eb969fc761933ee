#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "app/image_splitter.h"
#include "base/path_parts.h"
#include "images/collect.h"
#include "platform/native_text.h"
#include "ui/failure_text.h"
#include "ui/texts.h"

namespace app {

std::string open_failure_text(const store::Failure& failure) {
  return failure_text(failure.cause, base::FileAccess::read, failure.detail);
}

bool ImageSplitter::_is_image_file(const std::string& path) {
  return images::is_image_file(path, platform.path_style);
}

std::vector<std::string> ImageSplitter::_collect_images_from_paths(
    const std::vector<std::string>& paths) {
  return images::collect_images_from_paths(paths, platform.path_style);
}

void ImageSplitter::replace_image_list(const std::vector<std::string>& files,
                                       std::string_view source_text) {
  std::vector<std::string> collected = _collect_images_from_paths(files);
  if (collected.empty()) {
    set_status(text::kNoImagesFound);
    return;
  }
  if (!confirm_discarding_lines(text::kConfirmTitle, text::kConfirmReplace)) return;
  const bool opened = install_image_list(std::move(collected));
  // A failed first image keeps its own message in the status bar.
  if (opened) {
    set_status(text::format(text::kImported, {{"source", std::string(source_text)},
                                              {"count", std::to_string(image_paths.size())}}));
  }
}

bool ImageSplitter::install_image_list(std::vector<std::string> paths,
                                       std::map<std::string, ImageRecord> records,
                                       std::map<std::string, std::string> marks) {
  image_paths = std::move(paths);
  images_data = std::move(records);
  image_pixels.clear();
  // Work for the old list is dropped, whether queued, under way or already done.
  ++list_serial;
  image_store->cancel_decode_ahead();
  image_store->first_views_ahead({});
  full_decode_.cancel();
  decoded_ahead.clear();
  ahead_targets_.clear();
  preview_->drop_ready_preview();
  pixel_budget().clear();
  image_list_->forget_list();
  image_list_->set_marks(std::move(marks));
  refresh_image_list();
  lines = std::make_shared<LineList>();
  original_image.reset();
  display_image.reset();
  const bool opened = show_image_at(0, true);
  // The other sizes are read once the first image is shown, so that it comes as fast as alone.
  read_headers_in_background(0);
  project_changed();
  return opened;
}

std::vector<std::string> ImageSplitter::ask_for_images() {
  tk::Obj filetypes = tk::Obj::list(
      {tk::Obj::list({text::kFileTypeLabel,
                      tk::Obj::list({"*.png", "*.jpg", "*.jpeg", "*.bmp", "*.gif", "*.webp"})})});
  tk::Obj chosen =
      root.eval({"tk_getOpenFile", "-multiple", 1, "-parent", ".", "-filetypes", filetypes});
  std::vector<std::string> files;
  for (const tk::Obj& item : tk::split_list(chosen)) files.push_back(item.str());
  return files;
}

void ImageSplitter::open_images() {
  std::vector<std::string> files = ask_for_images();
  if (files.empty()) return;
  replace_image_list(files, text::kSourceOpened);
}

void ImageSplitter::show_page_texts() {
  std::string number = std::to_string(current_index + 1);
  std::string count = std::to_string(image_paths.size());
  root.eval({image_info, "configure", "-text",
             text::format(text::kPageInfo, {{"number", number}, {"count", count}})});
  summary_page_var->set(text::format(text::kSummaryPage, {{"number", number}, {"count", count}}));
  summary_count_var->set(text::format(text::kSummaryCount, {{"count", count}}));
  const std::string& path = image_paths[static_cast<std::size_t>(current_index)];
  auto found = image_pixels.find(path);
  if (original_image && found != image_pixels.end() && found->second.image == original_image) {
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

bool ImageSplitter::load_current_image() {
  if (image_paths.empty()) {
    clear_preview_display();
    return true;
  }
  const std::string& path = image_paths[static_cast<std::size_t>(current_index)];
  if (_show_first_view(path)) return true;
  ImagePixels* pixels = nullptr;
  // The size the record's lines were placed for, which a decode may not confirm.
  std::optional<std::pair<int, int>> placed_for;
  if (auto record = images_data.find(path);
      record != images_data.end() && record->second.width > 0) {
    placed_for = std::pair{record->second.width, record->second.height};
  }
  try {
    pixels = &_record_with_pixels(path);
  } catch (const std::exception& e) {
    _show_open_failure(path, store::failure_of(e));
    return false;
  }
  pixel_budget().touch(path);
  original_image = pixels->image;
  lines = images_data.at(path).lines;
  // Every image opens fitted, with nothing selected and no gesture going on.
  preview_->reset_for_new_image();
  line_list_->keep_selection(std::nullopt);
  // The decoded image is never drawn into, so the working copy can share its pixels.
  display_image = original_image;
  _release_over_budget();
  update_canvas();
  show_page_texts();
  _decode_neighbours_ahead();
  _first_views_ahead(std::atoi(root.eval({"winfo", "width", canvas}).str().c_str()),
                     std::atoi(root.eval({"winfo", "height", canvas}).str().c_str()));
  refresh_line_list();
  if (placed_for) _adjust_lines_to_decoded_size(placed_for->first, placed_for->second);
  return true;
}

ImagePixels& ImageSplitter::_record_with_pixels(const std::string& path) {
  auto found = images_data.find(path);
  ImagePixels& pixels = image_pixels[path];
  if (found != images_data.end() && pixels.image) return pixels;

  std::optional<store::DecodedFile> decoded;
  if (auto ahead = decoded_ahead.find(path); ahead != decoded_ahead.end()) {
    DecodedAhead entry = std::move(ahead->second);
    decoded_ahead.erase(ahead);
    // What was decoded ahead stands only while the file is still the one decoded.
    const std::optional<platform::FileIdentity> now = platform::file_identity(path);
    if (entry.image && now == entry.identity) {
      preview_->offer_ready_preview(entry.image, std::move(entry.preview));
      decoded.emplace(store::DecodedFile{std::move(entry.image), entry.identity});
    } else if (!entry.image && now == entry.tried) {
      throw store::OpenFailure(*entry.error);
    } else {
      pixel_budget().drop(path);
    }
  }
  if (!decoded) {
    // The user paged to the image being decoded ahead: its decode is waited for, not repeated.
    std::shared_ptr<store::AheadResult> ahead = image_store->wait_for_ahead(path);
    if (ahead && ahead->list_serial == list_serial) {
      const std::optional<platform::FileIdentity> now = platform::file_identity(path);
      if (ahead->image && now == ahead->identity) {
        preview_->offer_ready_preview(ahead->image, std::move(ahead->preview));
        decoded.emplace(store::DecodedFile{ahead->image, ahead->identity});
      } else if (!ahead->image && now == ahead->tried) {
        throw store::OpenFailure(*ahead->error);
      }
    }
  }
  if (!decoded) {
    // Room first, at the size it had or, for a first decode, at the size of the one shown.
    std::uint64_t expected = pixels.pixel_bytes;
    if (expected == 0 && original_image) expected = store::pixel_bytes(*original_image);
    _release_over_budget(expected);
    decoded = found == images_data.end() ? image_store->pixels_of(path)
                                         : image_store->pixels_of(path, found->second.identity);
  }
  if (found == images_data.end()) {
    ImageRecord record;
    record.identity = decoded->identity;
    found = images_data.emplace(path, std::move(record)).first;
  }
  ImageRecord& record = found->second;
  pixels.image = std::move(decoded->image);
  record.width = pixels.image->width();
  record.height = pixels.image->height();
  pixels.pixel_bytes = store::pixel_bytes(*pixels.image);
  pixel_budget().hold(path, pixels.pixel_bytes);
  return pixels;
}

void ImageSplitter::_release_over_budget(std::uint64_t incoming) {
  std::vector<std::string> keep = ahead_targets_;
  if (!image_paths.empty() && original_image) {
    keep.push_back(image_paths[static_cast<std::size_t>(current_index)]);
  }
  const std::uint64_t alive = pixel_ledger().bytes();
  const std::uint64_t held = pixel_budget().held();
  // Pixels alive outside the records (an export's, say) count as well, and so do those about
  // to be decoded: their room is made before the decode, not after.
  const std::uint64_t elsewhere = (alive > held ? alive - held : 0) + incoming;
  for (const std::string& path : pixel_budget().to_release(elsewhere, keep)) {
    pixel_budget().drop(path);
    decoded_ahead.erase(path);
    auto found = image_pixels.find(path);
    if (found != image_pixels.end()) {
      // The halved copies for zooming go with the pixels they were made from.
      found->second.image.reset();
      found->second.reduced.reset();
    }
  }
}

void ImageSplitter::_decode_neighbours_ahead() {
  ahead_targets_.clear();
  if (export_busy() || !original_image) {
    // The full decode behind a first view on show goes on.
    image_store->decode_ahead({}, {first_view_path_});
    return;
  }
  const std::string current = image_paths[static_cast<std::size_t>(current_index)];
  const auto near = [&](const std::string& path) {
    for (int index : {current_index - 1, current_index, current_index + 1}) {
      if (index >= 0 && index < static_cast<int>(image_paths.size()) &&
          image_paths[static_cast<std::size_t>(index)] == path) {
        return true;
      }
    }
    return false;
  };
  // Paged on past it: the cores go to the images near the current one.
  if (!full_decode_.finished() && !near(full_decode_path_)) full_decode_.cancel();
  const std::uint64_t alive = pixel_ledger().bytes();
  const std::uint64_t held = pixel_budget().held();
  std::uint64_t elsewhere = alive > held ? alive - held : 0;
  const int canvas_w = std::atoi(root.eval({"winfo", "width", canvas}).str().c_str());
  const int canvas_h = std::atoi(root.eval({"winfo", "height", canvas}).str().c_str());
  const std::uint64_t current_bytes = store::pixel_bytes(*original_image);

  std::vector<store::AheadRequest> requests;
  std::uint64_t reserved = 0;
  for (int index : {current_index + 1, current_index - 1}) {
    if (index < 0 || index >= static_cast<int>(image_paths.size())) continue;
    const std::string& path = image_paths[static_cast<std::size_t>(index)];
    auto found = images_data.find(path);
    auto pixels = image_pixels.find(path);
    auto ahead = decoded_ahead.find(path);
    if (ahead != decoded_ahead.end() && !ahead->second.image) continue;  // failed: reported later
    if (path == full_decode_path_ && !full_decode_.finished()) {
      // Decoded already behind its first view; the result is kept as if decoded ahead.
      ahead_targets_.push_back(path);
      continue;
    }
    const bool in_memory =
        (pixels != image_pixels.end() && pixels->second.image) || ahead != decoded_ahead.end();
    // An image never decoded is guessed at the size of the current one, as in a batch of photos.
    const std::uint64_t bytes = pixels != image_pixels.end() && pixels->second.pixel_bytes
                                    ? pixels->second.pixel_bytes
                                    : current_bytes;
    std::vector<std::string> keep = ahead_targets_;
    keep.push_back(current);
    if (in_memory) {
      // Held already: kept beside the current image while both fit.
      if (pixel_budget().could_fit(bytes, elsewhere, keep)) ahead_targets_.push_back(path);
      continue;
    }
    if (!pixel_budget().could_fit(bytes, elsewhere, keep)) continue;
    store::AheadRequest request;
    request.path = path;
    if (found != images_data.end()) request.expected = found->second.identity;
    if (canvas_w > 0 && canvas_h > 0) {
      request.preview_size = [canvas_w, canvas_h](int width, int height) {
        const preview::Fit fit = preview::fit_image(canvas_w, canvas_h, width, height);
        return std::pair{fit.display_w, fit.display_h};
      };
    }
    request.list_serial = list_serial;
    requests.push_back(std::move(request));
    ahead_targets_.push_back(path);
    // Room for it is taken now, before its pixels exist.
    elsewhere += bytes;
    reserved += bytes;
  }
  if (reserved > 0) _release_over_budget(reserved);
  image_store->decode_ahead(std::move(requests), {current});
}

void ImageSplitter::_take_decoded_ahead(store::AheadResult& result) {
  if (result.list_serial != list_serial) return;
  if (result.path == first_view_path_) return _take_full_decode(result);
  auto found = image_pixels.find(result.path);
  if (found != image_pixels.end() && found->second.image) return;
  // The user paged there first and it was decoded on the spot.
  if (!image_paths.empty() && image_paths[static_cast<std::size_t>(current_index)] == result.path &&
      original_image) {
    return;
  }
  DecodedAhead entry;
  entry.image = std::move(result.image);
  entry.identity = result.identity;
  entry.preview = std::move(result.preview);
  entry.error = std::move(result.error);
  entry.tried = result.tried;
  const std::uint64_t bytes = entry.image ? store::pixel_bytes(*entry.image) : 0;
  decoded_ahead[result.path] = std::move(entry);
  if (bytes > 0) {
    pixel_budget().hold(result.path, bytes);
    _release_over_budget();
  }
}

bool ImageSplitter::background_work_pending() const {
  // Results are posted before their task ends, so the sum never passes through 0 between them.
  return export_busy() || !full_decode_timer_.empty() ||
         image_store->pending() + main_thread_->queued() + image_list_->thumbnails_pending() > 0;
}

void ImageSplitter::set_memory_budget(std::uint64_t bytes) {
  pixel_budget().set_limit(bytes);
  _release_over_budget();
}

void ImageSplitter::update_nav_buttons() {
  if (image_paths.empty()) {
    for (const std::string& button :
         {prev_button, next_button, save_button, export_preview_button}) {
      root.eval({button, "configure", "-state", "disabled"});
    }
    clear_preview_display();
    return;
  }
  int count = static_cast<int>(image_paths.size());
  root.eval({prev_button, "configure", "-state", current_index > 0 ? "normal" : "disabled"});
  root.eval(
      {next_button, "configure", "-state", current_index < count - 1 ? "normal" : "disabled"});
  update_save_button();
}

void ImageSplitter::update_save_button() {
  // While an export runs the save button is its cancel.
  if (save_button.empty() || export_busy()) return;
  // The export preview goes with the save.
  const bool can_save = !image_paths.empty() && export_settings_->valid();
  for (const std::string& button : {save_button, export_preview_button}) {
    root.eval({button, "configure", "-state", can_save ? "normal" : "disabled"});
  }
}

void ImageSplitter::prev_image() { show_image_at(current_index - 1); }

void ImageSplitter::next_image() { show_image_at(current_index + 1); }

bool ImageSplitter::show_image_at(int index, bool new_list) {
  const int count = static_cast<int>(image_paths.size());
  if (!new_list && (index < 0 || index >= count || index == current_index)) return true;
  if (!new_list) _persist_current_lines();
  page_direction_ = new_list || index > current_index ? 1 : -1;
  current_index = std::clamp(index, 0, std::max(count - 1, 0));
  const bool opened = load_current_image();
  update_nav_buttons();
  // Paging writes no status, except that another image's failure must not stay on show.
  if (opened && !image_paths.empty() && !failed_open_status.empty() &&
      status_text() == failed_open_status) {
    set_status(text::format(text::kPageInfo, {{"number", std::to_string(current_index + 1)},
                                              {"count", std::to_string(count)}}));
  }
  return opened;
}

void ImageSplitter::_persist_current_lines() {
  // Only a shown image's lines are the window's: a failed one's record keeps its own.
  if (!original_image || image_paths.empty() ||
      current_index >= static_cast<int>(image_paths.size())) {
    return;
  }
  auto found = images_data.find(image_paths[static_cast<std::size_t>(current_index)]);
  if (found != images_data.end()) found->second.lines = lines;
}

}  // namespace app
