// The first view of an image not in memory: drawn at once from a reduced decode, at the full
// image's coordinates, while the full decode runs on the executor and replaces it.

#include <chrono>
#include <cstdlib>
#include <utility>

#include "app/image_splitter.h"
#include "base/path_parts.h"
#include "ui/texts.h"

namespace app {

namespace {

// Pages shown from first views closer together than this are a key held down (its repeats come
// every 30-50 ms): their full decodes wait until the user stops on one for this long.
constexpr std::chrono::milliseconds kPagingHeld{250};

}  // namespace

void ImageSplitter::_show_open_failure(const std::string& path, const store::Failure& failure) {
  // Show the failure and bring the preview in line with current_index; a record made earlier
  // keeps its lines.
  image_list_->mark_failed(path);
  clear_preview_display();
  show_page_texts();
  const std::string reason = open_failure_text(failure);
  failed_open_status =
      text::format(text::kCannotOpenImage,
                   {{"file name", base::file_name(path, platform.path_style)}, {"error", reason}});
  set_status(failed_open_status);
  show_preview_failure(reason);
}

store::FirstViewRequest ImageSplitter::_first_view_request(const std::string& path, int canvas_w,
                                                           int canvas_h) const {
  store::FirstViewRequest request;
  request.path = path;
  request.view_w = canvas_w;
  request.view_h = canvas_h;
  request.photo_size = [canvas_w, canvas_h](int width, int height) {
    const preview::Fit fit = preview::fit_image(canvas_w, canvas_h, width, height);
    return std::pair{fit.display_w, fit.display_h};
  };
  request.list_serial = list_serial;
  return request;
}

bool ImageSplitter::_show_first_view(const std::string& path) {
  first_view_path_.clear();
  gutters_after_full_ = false;
  auto held = image_pixels.find(path);
  if ((held != image_pixels.end() && held->second.image) || decoded_ahead.count(path) != 0) {
    return false;
  }
  const int canvas_w = std::atoi(root.eval({"winfo", "width", canvas}).str().c_str());
  const int canvas_h = std::atoi(root.eval({"winfo", "height", canvas}).str().c_str());
  if (canvas_w < 2 || canvas_h < 2) return false;
  // Made ahead while paging this way, or made now.
  std::shared_ptr<store::FirstViewResult> made =
      image_store->take_first_view(path, list_serial, canvas_w, canvas_h);
  if (!made) made = store::first_view_now(_first_view_request(path, canvas_w, canvas_h));
  if (!made->first || !made->identity || !made->stand_in) return false;
  const std::optional<platform::FileIdentity> identity = made->identity;
  auto found = images_data.find(path);
  // A record made earlier is the file it knew, or the full decode says it changed.
  if (found != images_data.end() && !(found->second.identity == *identity)) return false;
  if (found == images_data.end()) {
    ImageRecord record;
    record.identity = *identity;
    found = images_data.emplace(path, std::move(record)).first;
  }
  found->second.width = made->first->width;
  found->second.height = made->first->height;
  preview_->offer_ready_preview(made->stand_in, std::move(made->photo));
  original_image = made->stand_in;
  display_image = made->stand_in;
  lines = found->second.lines;
  preview_->reset_for_new_image();
  line_list_->select(std::nullopt);
  first_view_path_ = path;
  update_canvas();
  show_page_texts();
  refresh_line_list();

  const auto now = std::chrono::steady_clock::now();
  const bool paging_held = now - last_first_view_ < kPagingHeld;
  last_first_view_ = now;
  if (!full_decode_timer_.empty()) root.eval({"after", "cancel", full_decode_timer_});
  full_decode_timer_.clear();
  if (paging_held) {
    // The cores go to the first views of the next pages; the full decodes of the pages passed
    // and of their neighbours stop, and this one's starts once the user stops here.
    full_decode_.cancel();
    ahead_targets_.clear();
    image_store->cancel_decode_ahead();
    full_decode_timer_ = root.eval({"after", static_cast<int>(kPagingHeld.count()),
                                    tk::Obj::list({"::isp::_full_decode_due"})})
                             .str();
  } else {
    _start_full_decode(path);
  }
  _first_views_ahead(canvas_w, canvas_h);
  return true;
}

void ImageSplitter::_start_full_decode(const std::string& path) {
  auto found = images_data.find(path);
  if (found == images_data.end()) return;
  if (!image_store->decoding_ahead(path) &&
      !(full_decode_path_ == path && !full_decode_.finished())) {
    const int canvas_w = std::atoi(root.eval({"winfo", "width", canvas}).str().c_str());
    const int canvas_h = std::atoi(root.eval({"winfo", "height", canvas}).str().c_str());
    store::AheadRequest request;
    request.path = path;
    request.expected = found->second.identity;
    request.preview_size = [canvas_w, canvas_h](int width, int height) {
      const preview::Fit fit = preview::fit_image(canvas_w, canvas_h, width, height);
      return std::pair{fit.display_w, fit.display_h};
    };
    request.list_serial = list_serial;
    // Paging faster than full decodes go leaves only the latest ones to run.
    full_decode_.cancel();
    full_decode_path_ = path;
    full_decode_ = image_store->decode_full(
        std::move(request), [this](store::AheadResult& result) { _take_full_decode(result); });
  }
  _decode_neighbours_ahead();
}

void ImageSplitter::_first_views_ahead(int canvas_w, int canvas_h) {
  // The next few pages the way the user is paging: a held key then finds each first view made.
  constexpr int kAhead = 3;
  std::vector<store::FirstViewRequest> requests;
  for (int step = 1; step <= kAhead; ++step) {
    const int index = current_index + step * page_direction_;
    if (index < 0 || index >= static_cast<int>(image_paths.size())) break;
    const std::string& path = image_paths[static_cast<std::size_t>(index)];
    auto held = image_pixels.find(path);
    if ((held != image_pixels.end() && held->second.image) || decoded_ahead.count(path) != 0) {
      continue;
    }
    requests.push_back(_first_view_request(path, canvas_w, canvas_h));
  }
  image_store->first_views_ahead(std::move(requests));
}

void ImageSplitter::_take_full_decode(store::AheadResult& result) {
  if (result.list_serial != list_serial) return;
  const bool shown = result.path == first_view_path_ && !image_paths.empty() &&
                     image_paths[static_cast<std::size_t>(current_index)] == result.path;
  if (!shown) {
    // Paged away meanwhile: kept as if decoded ahead, so that paging back shows it at once.
    if (result.path != first_view_path_) _take_decoded_ahead(result);
    return;
  }
  first_view_path_.clear();
  const bool find_gutters_now = std::exchange(gutters_after_full_, false);
  if (!result.image) {
    _show_open_failure(result.path, result.error.value_or(store::Failure{}));
    return;
  }
  if (!(platform::file_identity(result.path) == result.identity)) {
    // Rewritten since: opened again from the file as it is now.
    load_current_image();
    return;
  }
  ImagePixels& pixels = image_pixels[result.path];
  pixels.image = std::move(result.image);
  pixels.pixel_bytes = store::pixel_bytes(*pixels.image);
  ImageRecord& record = images_data.at(result.path);
  record.width = pixels.image->width();
  record.height = pixels.image->height();
  pixel_budget().hold(result.path, pixels.pixel_bytes);
  pixel_budget().touch(result.path);
  preview_->offer_ready_preview(pixels.image, std::move(result.preview));
  original_image = pixels.image;
  display_image = original_image;
  _release_over_budget();
  update_canvas();
  show_page_texts();
  refresh_line_list();
  if (find_gutters_now) find_gutters();
}

}  // namespace app
