// The image list panel: every image of the list with its size and line count, paging by
// selection, appending, and the header reads that give the sizes before the images are shown.

#include <set>

#include "app/image_splitter.h"
#include "app/texts.h"
#include "base/path_parts.h"
#include "image/header.h"

namespace app {
namespace {

/// How many headers one step of the event loop reads; small enough to keep the window answering.
constexpr std::size_t kHeadersPerStep = 50;

std::string row_id(std::size_t index) { return "image" + std::to_string(index); }

std::string size_text(int width, int height) {
  return text::format(text::kImageSize,
                      {{"width", std::to_string(width)}, {"height", std::to_string(height)}});
}

}  // namespace

void ImageSplitter::refresh_image_list() {
  root.eval({image_tree, "delete", root.eval({image_tree, "children", ""})});
  header_queue.clear();
  header_next = 0;
  for (std::size_t i = 0; i < image_paths.size(); ++i) {
    root.eval({image_tree, "insert", "", "end", "-id", row_id(i)});
    refresh_image_row(i);
    header_queue.push_back(i);
  }
  if (!header_step_pending && !header_queue.empty()) {
    header_step_pending = true;
    root.eval({"after", "idle", tk::Obj::list({"::isp::_read_headers_step"})});
  }
}

void ImageSplitter::refresh_image_row(std::size_t index) {
  if (image_tree.empty() || index >= image_paths.size()) return;
  const std::string& path = image_paths[index];
  std::string size(text::kImageSizeUnknown);
  std::size_t line_count = 0;
  auto record = images_data.find(path);
  auto listed = listed_sizes.find(path);
  if (listed != listed_sizes.end() && listed->second.state == ListedSize::State::failed &&
      (record == images_data.end() || !record->second.image)) {
    size = text::kImageSizeFailed;
  } else if (record != images_data.end() && record->second.width > 0) {
    size = size_text(record->second.width, record->second.height);
  } else if (listed != listed_sizes.end() && listed->second.state == ListedSize::State::known) {
    size = size_text(listed->second.width, listed->second.height);
  }
  if (record != images_data.end() && record->second.lines) {
    line_count = record->second.lines->size();
  }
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
  if (root.eval({image_tree, "selection"}).str() != id) {
    root.eval({image_tree, "selection", "set", id});
  }
  root.eval({image_tree, "focus", id});
  root.eval({image_tree, "see", id});
}

void ImageSplitter::_on_image_list_select() {
  const std::string chosen = root.eval({image_tree, "selection"}).str();
  const std::string prefix = "image";
  if (chosen.rfind(prefix, 0) != 0) return;
  const std::size_t index = std::stoul(chosen.substr(prefix.size()));
  if (index >= image_paths.size() || static_cast<int>(index) == current_index) return;
  // Exactly as the previous and next buttons page.
  _persist_current_lines();
  current_index = static_cast<int>(index);
  show_page_after_paging();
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
  for (std::string& path : added) {
    const std::size_t index = image_paths.size();
    image_paths.push_back(std::move(path));
    root.eval({image_tree, "insert", "", "end", "-id", row_id(index)});
    refresh_image_row(index);
    header_queue.push_back(index);
  }
  if (!header_step_pending) {
    header_step_pending = true;
    root.eval({"after", "idle", tk::Obj::list({"::isp::_read_headers_step"})});
  }
  bool opened = true;
  if (was_empty) {
    current_index = 0;
    opened = load_current_image();
  } else {
    // The page texts count the new images too.
    show_page_texts();
  }
  update_nav_buttons();
  if (opened) {
    set_status(text::format(text::kAppended, {{"added", std::to_string(added.size())},
                                              {"count", std::to_string(image_paths.size())}}));
  }
}

void ImageSplitter::_read_headers_step() {
  header_step_pending = false;
  std::size_t done = 0;
  while (header_next < header_queue.size() && done < kHeadersPerStep) {
    const std::size_t index = header_queue[header_next++];
    if (index >= image_paths.size()) continue;
    const std::string& path = image_paths[index];
    if (images_data.count(path) || listed_sizes.count(path)) continue;
    ListedSize& size = listed_sizes[path];
    try {
      const img::HeaderSize header = img::read_header(path);
      size = {ListedSize::State::known, header.width, header.height};
    } catch (const std::exception&) {
      size.state = ListedSize::State::failed;
    }
    refresh_image_row(index);
    ++done;
  }
  if (header_next < header_queue.size()) {
    // A timer, not an idle handler, so that the window's own events run in between.
    header_step_pending = true;
    root.eval({"after", 1, tk::Obj::list({"::isp::_read_headers_step"})});
  } else {
    header_queue.clear();
    header_next = 0;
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
