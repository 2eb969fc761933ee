// The image list panel: every image of the list with its size and line count, paging by
// selection, appending, and the header reads that give the sizes before the images are shown.

#include <algorithm>
#include <set>

#include "app/image_splitter.h"
#include "app/row_id.h"
#include "app/texts.h"
#include "base/path_parts.h"
#include "image/header.h"

namespace app {
namespace {

/// Headers a task of the header pool reads before the list takes their sizes in, one batch a
/// turn of the event loop: small enough to keep the window answering.
constexpr std::size_t kHeadersPerBatch = 50;

constexpr std::string_view kRowPrefix = "image";

std::string row_id(std::size_t index) { return app::row_id(kRowPrefix, index); }

std::string size_text(int width, int height) {
  return text::format(text::kImageSize,
                      {{"width", std::to_string(width)}, {"height", std::to_string(height)}});
}

}  // namespace

void ImageSplitter::refresh_image_list() {
  root.eval({image_tree, "delete", root.eval({image_tree, "children", ""})});
  // The first rows come at once; the rest of a long list follows in the next turn of the event
  // loop, after the first image is on show.
  constexpr std::size_t kRowsAtOnce = 50;
  const std::size_t now = std::min(image_paths.size(), kRowsAtOnce);
  for (std::size_t i = 0; i < now; ++i) {
    root.eval({image_tree, "insert", "", "end", "-id", row_id(i)});
    refresh_image_row(i);
  }
  if (now == image_paths.size()) return;
  main_thread_->poster().post_to_main([this, serial = list_serial, now] {
    if (serial != list_serial) return;
    for (std::size_t i = now; i < image_paths.size(); ++i) {
      if (root.eval({image_tree, "exists", row_id(i)}).str() == "1") continue;
      // At its place: rows appended meanwhile stay after it.
      root.eval({image_tree, "insert", "", static_cast<int>(i), "-id", row_id(i)});
      refresh_image_row(i);
    }
    sync_image_list_selection();
  });
}

void ImageSplitter::refresh_image_row(std::size_t index) {
  if (image_tree.empty() || index >= image_paths.size()) return;
  if (root.eval({image_tree, "exists", row_id(index)}).str() != "1") return;
  const std::string& path = image_paths[index];
  std::string size(text::kImageSizeUnknown);
  std::size_t line_count = 0;
  auto record = images_data.find(path);
  auto pixels = image_pixels.find(path);
  auto listed = listed_sizes.find(path);
  if (listed != listed_sizes.end() && listed->second.state == ListedSize::State::failed &&
      (pixels == image_pixels.end() || !pixels->second.image)) {
    size = text::kImageSizeFailed;
  } else if (record != images_data.end() && record->second.width > 0) {
    size = size_text(record->second.width, record->second.height);
  } else if (listed != listed_sizes.end() && listed->second.state == ListedSize::State::known) {
    size = size_text(listed->second.width, listed->second.height);
  }
  if (record != images_data.end()) {
    line_count = record->second.lines->size();
  }
  if (auto mark = image_marks.find(path); mark != image_marks.end()) size = mark->second;
  root.eval({image_tree, "item", row_id(index), "-values",
             tk::Obj::list({static_cast<int>(index + 1), base::file_name(path, platform.path_style),
                            size, static_cast<int>(line_count)})});
}

void ImageSplitter::sync_image_list_selection() {
  if (image_tree.empty()) return;
  if (image_paths.empty()) {
    root.eval({image_tree, "selection", "set", tk::Obj::list({})});
    return;
  }
  const std::string id = row_id(static_cast<std::size_t>(current_index));
  // The rows follow the list; until they exist there is nothing to select.
  if (root.eval({image_tree, "exists", id}).str() != "1") return;
  if (root.eval({image_tree, "selection"}).str() != id) {
    root.eval({image_tree, "selection", "set", id});
  }
  root.eval({image_tree, "focus", id});
  root.eval({image_tree, "see", id});
}

void ImageSplitter::_on_image_list_select() {
  const std::optional<std::size_t> index =
      row_index(kRowPrefix, root.eval({image_tree, "selection"}).str());
  if (!index || *index >= image_paths.size()) return;
  show_image_at(static_cast<int>(*index));
}

void ImageSplitter::append_images() {
  std::vector<std::string> files = ask_for_images();
  if (files.empty()) return;
  append_image_list(files);
}

void ImageSplitter::append_image_list(const std::vector<std::string>& files) {
  std::set<std::string> present(image_paths.begin(), image_paths.end());
  std::vector<std::string> added;
  for (std::string& path : _collect_images_from_paths(files)) {
    if (present.insert(path).second) added.push_back(std::move(path));
  }
  if (added.empty()) {
    set_status(text::kNothingToAppend);
    return;
  }
  const bool was_empty = image_paths.empty();
  const std::size_t first_added = image_paths.size();
  for (std::string& path : added) {
    const std::size_t index = image_paths.size();
    image_paths.push_back(std::move(path));
    root.eval({image_tree, "insert", "", "end", "-id", row_id(index)});
    refresh_image_row(index);
  }
  read_headers_in_background(first_added);
  project_changed();
  bool opened = true;
  if (was_empty) {
    opened = show_image_at(0, true);
  } else {
    // The page texts count the new images too.
    show_page_texts();
    update_nav_buttons();
  }
  if (opened) {
    set_status(text::format(text::kAppended, {{"added", std::to_string(added.size())},
                                              {"count", std::to_string(image_paths.size())}}));
  }
}

void ImageSplitter::read_headers_in_background(std::size_t first) {
  for (std::size_t start = first; start < image_paths.size(); start += kHeadersPerBatch) {
    std::vector<std::size_t> indexes;
    std::vector<std::string> paths;
    for (std::size_t i = start; i < std::min(image_paths.size(), start + kHeadersPerBatch); ++i) {
      // The first image was decoded already; the others have no size yet.
      if (images_data.count(image_paths[i])) continue;
      indexes.push_back(i);
      paths.push_back(image_paths[i]);
    }
    if (paths.empty()) continue;
    ++header_batches_pending;
    image_store->read_headers(
        paths, [this, indexes, paths, serial = list_serial](store::ImageStore::HeaderSizes sizes) {
          --header_batches_pending;
          // Sizes for a list that was replaced meanwhile are of no use.
          if (serial != list_serial) return;
          for (std::size_t k = 0; k < indexes.size(); ++k) {
            const std::size_t index = indexes[k];
            if (index >= image_paths.size() || image_paths[index] != paths[k]) continue;
            ListedSize& listed = listed_sizes[paths[k]];
            if (listed.state != ListedSize::State::unknown) continue;
            if (sizes[k]) {
              listed = {ListedSize::State::known, sizes[k]->width, sizes[k]->height};
            } else {
              listed.state = ListedSize::State::failed;
            }
            refresh_image_row(index);
          }
        });
  }
}

std::optional<std::pair<int, int>> ImageSplitter::image_size_of(const std::string& path) {
  auto record = images_data.find(path);
  if (record != images_data.end() && record->second.width > 0) {
    return std::pair{record->second.width, record->second.height};
  }
  ListedSize& listed = listed_sizes[path];
  if (listed.state == ListedSize::State::unknown) {
    try {
      const img::HeaderSize header = img::read_header(path);
      listed = {ListedSize::State::known, header.width, header.height};
    } catch (const std::exception&) {
      listed.state = ListedSize::State::failed;
    }
  }
  if (listed.state == ListedSize::State::failed) return std::nullopt;
  return std::pair{listed.width, listed.height};
}

}  // namespace app
