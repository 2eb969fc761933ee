#include "images/image_list_panel.h"

#include <algorithm>

#include "base/path_parts.h"
#include "image/header.h"
#include "images/collect.h"
#include "tk/tree_list.h"
#include "ui/ellipsis.h"
#include "ui/row_id.h"
#include "ui/texts.h"

namespace images {
namespace {

using tk::Obj;

/// Headers a task of the image store reads before the list takes their sizes in, one batch a
/// turn of the event loop: small enough to keep the window answering.
constexpr std::size_t kHeadersPerBatch = 50;

constexpr std::string_view kRowPrefix = "image";

std::string row_id(std::size_t index) { return app::row_id(kRowPrefix, index); }

std::string size_words(int width, int height) {
  return text::format(text::kImageSize,
                      {{"width", std::to_string(width)}, {"height", std::to_string(height)}});
}

}  // namespace

ImageListPanel::ImageListPanel(tk::Interp& root, ImageListOwner& owner, doc::Document& document,
                               store::ImageStore& store, tk::MainThread::Poster poster,
                               base::PathStyle style)
    : root_(root),
      owner_(owner),
      document_(document),
      store_(store),
      poster_(std::move(poster)),
      style_(style) {
  auto call = [this](void (ImageListPanel::*method)()) { return tk::call_member(this, method); };
  commands_ = std::make_unique<tk::CommandTable>(
      root_,
      std::vector<tk::CommandRow>{
          {"::isp::append_images", call(&ImageListPanel::append_images), false},
          {"::isp::_on_image_list_select", call(&ImageListPanel::on_select), false},
          {"::isp::_refit_image_list",
           [this](const tk::Args& args) -> tk::Reply {
             // The list gives its columns their new widths when it redraws, after the
             // <Configure>: the rows are fitted once that is done.
             if (args.empty()) {
               if (refit_pending_.empty()) {
                 refit_pending_ =
                     root_.eval({"after", "idle", Obj::list({"::isp::_refit_image_list", "now"})})
                         .str();
               }
             } else {
               refit_pending_.clear();
               refit_rows();
             }
             return {};
           }}},
      [this] { return owner_.busy(); });
}

ImageListPanel::~ImageListPanel() {
  if (refit_pending_.empty()) return;
  try {
    root_.eval({"after", "cancel", refit_pending_});
  } catch (const std::exception&) {
    // The interpreter is going: nothing will run.
  }
}

void ImageListPanel::create(const std::string& frame) {
  auto& t = root_;
  const std::string tree_wrap = frame + ".tree_wrap";
  tree_ = tree_wrap + ".image_tree";
  tree_scrollbar_ = tree_wrap + ".scrollbar";
  // Sizes up to four digits a side show whole; longer ones are shortened with a tooltip.
  const std::string widest_size = size_words(8888, 8888);
  tk::make_tree_list(t, frame, tree_wrap, tree_, tree_scrollbar_,
                     {{"number", text::kImageColumnNumber, 40, false, "center"},
                      {"name", text::kImageColumnName, 120, true, "w"},
                      {"size", text::kImageColumnSize, 90, false, "center", widest_size},
                      {"lines", text::kImageColumnLines, 44, false, "center"}},
                     8, [this](int pixels) { return owner_.px(pixels); });
  t.eval({"bind", tree_, "<<TreeviewSelect>>", Obj::list({"::isp::_on_image_list_select"})});
  // Names are shortened to the width their column gets once the list is laid out.
  t.eval({"bind", tree_, "<Configure>", Obj::list({"::isp::_refit_image_list"})});
  append_button_ = frame + ".append_button";
  t.eval({"ttk::button", append_button_, "-text", text::kAppendButton, "-style", "Tool.TButton",
          "-command", Obj::list({"::isp::append_images"})});
  t.eval({"grid", append_button_, "-row", 1, "-column", 0, "-sticky", "ew", "-pady",
          Obj::list({owner_.px(8), owner_.px(0)})});
}

ListedSize ImageListPanel::listed_size(const std::string& path) const {
  auto found = listed_sizes_.find(path);
  return found == listed_sizes_.end() ? ListedSize{} : found->second;
}

void ImageListPanel::forget_list() {
  ++serial_;
  listed_sizes_.clear();
  adjusted_.clear();
  marks_.clear();
}

void ImageListPanel::refresh() {
  const std::vector<std::string>& paths = document_.image_paths;
  root_.eval({tree_, "delete", root_.eval({tree_, "children", ""})});
  // The first rows come at once; the rest of a long list follows in the next turn of the event
  // loop, after the first image is on show.
  constexpr std::size_t kRowsAtOnce = 50;
  const std::size_t now = std::min(paths.size(), kRowsAtOnce);
  for (std::size_t i = 0; i < now; ++i) {
    root_.eval({tree_, "insert", "", "end", "-id", row_id(i)});
    refresh_row(i);
  }
  if (now == paths.size()) return;
  poster_.post_to_main([this, serial = serial_, now] {
    if (serial != serial_) return;
    const std::vector<std::string>& paths = document_.image_paths;
    for (std::size_t i = now; i < paths.size(); ++i) {
      if (root_.eval({tree_, "exists", row_id(i)}).str() == "1") continue;
      // At its place: rows appended meanwhile stay after it.
      root_.eval({tree_, "insert", "", static_cast<int>(i), "-id", row_id(i)});
      refresh_row(i);
    }
    sync_selection();
  });
}

std::string ImageListPanel::size_text(const std::string& path) const {
  // A project's image that is gone or changed says so in place of its size.
  if (auto mark = marks_.find(path); mark != marks_.end()) return mark->second;
  auto record = document_.records.find(path);
  auto listed = listed_sizes_.find(path);
  if (listed != listed_sizes_.end() && listed->second.state == ListedSize::State::failed &&
      !owner_.has_pixels(path)) {
    return std::string(text::kImageSizeFailed);
  }
  if (record != document_.records.end() && record->second.width > 0) {
    std::string size = size_words(record->second.width, record->second.height);
    if (adjusted_.count(path)) size += text::kImageSizeAdjusted;
    return size;
  }
  if (listed != listed_sizes_.end() && listed->second.state == ListedSize::State::known) {
    return size_words(listed->second.width, listed->second.height);
  }
  return std::string(text::kImageSizeUnknown);
}

void ImageListPanel::refresh_row(std::size_t index) {
  const std::vector<std::string>& paths = document_.image_paths;
  if (tree_.empty() || index >= paths.size()) return;
  if (root_.eval({tree_, "exists", row_id(index)}).str() != "1") return;
  const std::string& path = paths[index];
  auto record = document_.records.find(path);
  const std::size_t line_count =
      record != document_.records.end() ? record->second.lines->size() : 0;
  const std::string id = row_id(index);
  root_.eval(
      {tree_, "item", id, "-values",
       Obj::list({static_cast<int>(index + 1),
                  fitted_cell(id, "name", base::file_name(path, style_), app::EllipsisAt::middle),
                  fitted_cell(id, "size", size_text(path), app::EllipsisAt::end),
                  static_cast<int>(line_count)})});
}

std::string ImageListPanel::fitted_cell(const std::string& id, const char* column,
                                        const std::string& full, app::EllipsisAt where) {
  return tk::fit_cell(
      root_, tree_, id, column, full, owner_.px(10),
      [where](std::string_view text, int width,
              const std::function<int(std::string_view)>& measure) {
        return app::ellipsize(text, width, measure, where);
      },
      app::kTooltipArray);
}

void ImageListPanel::refit_rows() {
  // Only a change of the columns' widths shortens the names differently.
  std::string widths;
  for (const char* column : {"name", "size"}) {
    widths += root_.eval({tree_, "column", column, "-width"}).str() + " ";
  }
  if (widths == fitted_widths_) return;
  fitted_widths_ = widths;
  for (std::size_t i = 0; i < document_.image_paths.size(); ++i) refresh_row(i);
}

void ImageListPanel::sync_selection() {
  if (tree_.empty()) return;
  if (document_.image_paths.empty()) {
    root_.eval({tree_, "selection", "set", Obj::list({})});
    return;
  }
  const std::string id = row_id(owner_.current_image());
  // The rows follow the list; until they exist there is nothing to select.
  if (root_.eval({tree_, "exists", id}).str() != "1") return;
  if (root_.eval({tree_, "selection"}).str() != id) {
    root_.eval({tree_, "selection", "set", id});
  }
  root_.eval({tree_, "focus", id});
  root_.eval({tree_, "see", id});
}

void ImageListPanel::on_select() {
  const std::optional<std::size_t> index =
      app::row_index(kRowPrefix, root_.eval({tree_, "selection"}).str());
  if (!index || *index >= document_.image_paths.size()) return;
  owner_.page_to(*index);
}

void ImageListPanel::append_images() {
  std::vector<std::string> files = owner_.ask_for_images();
  if (files.empty()) return;
  append(files);
}

void ImageListPanel::append(const std::vector<std::string>& files) {
  std::vector<std::string>& paths = document_.image_paths;
  std::set<std::string> present(paths.begin(), paths.end());
  std::vector<std::string> added;
  for (std::string& path : collect_images_from_paths(files, style_)) {
    if (present.insert(path).second) added.push_back(std::move(path));
  }
  if (added.empty()) {
    owner_.show_status(text::kNothingToAppend);
    return;
  }
  const bool was_empty = paths.empty();
  const std::size_t first_added = paths.size();
  for (std::string& path : added) {
    const std::size_t index = paths.size();
    paths.push_back(std::move(path));
    root_.eval({tree_, "insert", "", "end", "-id", row_id(index)});
    refresh_row(index);
  }
  read_headers(first_added);
  owner_.images_appended(added.size(), was_empty);
}

void ImageListPanel::read_headers(std::size_t first) {
  const std::vector<std::string>& all = document_.image_paths;
  for (std::size_t start = first; start < all.size(); start += kHeadersPerBatch) {
    std::vector<std::size_t> indexes;
    std::vector<std::string> paths;
    for (std::size_t i = start; i < std::min(all.size(), start + kHeadersPerBatch); ++i) {
      // The first image was decoded already; the others have no size yet.
      if (document_.records.count(all[i])) continue;
      indexes.push_back(i);
      paths.push_back(all[i]);
    }
    if (paths.empty()) continue;
    ++header_batches_pending_;
    store_.read_headers(
        paths, [this, indexes, paths, serial = serial_](store::ImageStore::HeaderSizes sizes) {
          --header_batches_pending_;
          // Sizes for a list that was replaced meanwhile are of no use.
          if (serial != serial_) return;
          for (std::size_t k = 0; k < indexes.size(); ++k) {
            const std::size_t index = indexes[k];
            if (index >= document_.image_paths.size() || document_.image_paths[index] != paths[k]) {
              continue;
            }
            ListedSize& listed = listed_sizes_[paths[k]];
            if (listed.state != ListedSize::State::unknown) continue;
            if (sizes[k]) {
              listed = {ListedSize::State::known, sizes[k]->width, sizes[k]->height};
            } else {
              listed.state = ListedSize::State::failed;
            }
            refresh_row(index);
          }
        });
  }
}

std::optional<std::pair<int, int>> ImageListPanel::size_of(const std::string& path) {
  auto record = document_.records.find(path);
  if (record != document_.records.end() && record->second.width > 0) {
    return std::pair{record->second.width, record->second.height};
  }
  ListedSize& listed = listed_sizes_[path];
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

void ImageListPanel::take_size(const std::string& path, int width, int height) {
  listed_sizes_[path] = {ListedSize::State::known, width, height};
}

void ImageListPanel::mark_failed(const std::string& path) {
  listed_sizes_[path].state = ListedSize::State::failed;
}

void ImageListPanel::mark_adjusted(const std::string& path) { adjusted_.insert(path); }

}  // namespace images
