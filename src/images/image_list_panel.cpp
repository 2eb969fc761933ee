#include "images/image_list_panel.h"

#include <algorithm>
#include <chrono>

#include "base/path_parts.h"
#include "image/header.h"
#include "images/collect.h"
#include "images/middle_ellipsis.h"
#include "tk/photo.h"
#include "tk/tree_list.h"
#include "ui/row_id.h"
#include "ui/texts.h"

namespace images {
namespace {

using tk::Obj;

/// Headers a task of the image store reads before the list takes their sizes in, one batch a
/// turn of the event loop: small enough to keep the window answering.
constexpr std::size_t kHeadersPerBatch = 50;

constexpr std::string_view kRowPrefix = "image";

/// Photos of thumbnails made in one turn of the event loop, and the time they may take there.
constexpr std::size_t kPhotosPerTurn = 16;
constexpr std::chrono::milliseconds kPhotoTimePerTurn{10};
/// The mark of an image with lines no export wrote yet, beside its thumbnail.
constexpr std::string_view kUnexportedDot = "●";
constexpr int kTooltipDelayMs = 600;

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
          {"::isp::_image_list_fit_names", call(&ImageListPanel::fit_names), true},
          {"::isp::_image_list_leave", call(&ImageListPanel::leave), true},
          {"::isp::_image_list_extending",
           [this](const tk::Args& args) -> tk::Reply {
             extending_ = !args.empty() && args[0].str() == "1";
             leave();
             return {};
           },
           true},
          {"::isp::_image_list_hover",
           [this](const tk::Args& args) -> tk::Reply {
             if (args.size() >= 4) {
               hover(std::stoi(args[0].str()), std::stoi(args[1].str()), std::stoi(args[2].str()),
                     std::stoi(args[3].str()));
             }
             return {};
           },
           true},
          {"::isp::_image_list_tip",
           [this](const tk::Args& args) -> tk::Reply {
             tip_pending_.clear();
             if (args.size() < 3 || args[0].str() != tip_path_) return {};
             if (tip_window_.empty()) {
               tip_window_ = tree_ + "_tip";
               root_.eval({"toplevel", tip_window_, "-borderwidth", 0});
               root_.eval({"wm", "withdraw", tip_window_});
               root_.eval({"wm", "overrideredirect", tip_window_, 1});
               root_.eval({"ttk::label", tip_window_ + ".label", "-style", "Tooltip.TLabel"});
               root_.eval({"pack", tip_window_ + ".label"});
             }
             root_.eval({tip_window_ + ".label", "configure", "-text",
                         base::file_name(tip_path_, style_)});
             // Below and right of the pointer, clear of the row it names.
             root_.eval({"wm", "geometry", tip_window_,
                         "+" + std::to_string(std::stoi(args[1].str()) + owner_.px(12)) + "+" +
                             std::to_string(std::stoi(args[2].str()) + owner_.px(18))});
             root_.eval({"wm", "deiconify", tip_window_});
             root_.eval({"raise", tip_window_});
             return {};
           },
           true}},
      [this] { return owner_.busy(); });
}

ImageListPanel::~ImageListPanel() {
  store_.cancel_thumbnails();
  try {
    delete_thumbnails();
    if (!tip_pending_.empty()) root_.eval({"after", "cancel", tip_pending_});
  } catch (const std::exception&) {
    // The interpreter is going too.
  }
}

void ImageListPanel::create(const std::string& frame) {
  auto& t = root_;
  const std::string tree_wrap = frame + ".tree_wrap";
  tree_ = tree_wrap + ".image_tree";
  tree_scrollbar_ = tree_wrap + ".scrollbar";
  tk::make_tree_list(t, frame, tree_wrap, tree_, tree_scrollbar_,
                     {{"number", text::kImageColumnNumber, 32, false, "center"},
                      {"name", text::kImageColumnName, 120, true, "w"},
                      {"size", text::kImageColumnSize, 80, false, "center"},
                      {"lines", text::kImageColumnLines, 40, false, "center"}},
                     8, [this](int pixels) { return owner_.px(pixels); });
  // The tree column holds the thumbnail, and the unexported dot beside it; rows fit thumbnails.
  const int side = store::ImageStore::kThumbnailSide;
  t.eval({"ttk::style", "configure", "Thumbnails.Treeview", "-rowheight",
          store::ImageStore::kThumbnailSide + owner_.px(6)});
  t.eval({tree_, "configure", "-show", Obj::list({"tree", "headings"}), "-style",
          "Thumbnails.Treeview", "-selectmode", "extended"});
  t.eval({tree_, "column", "#0", "-width", side + owner_.px(24), "-minwidth", side, "-stretch", 0,
          "-anchor", "w"});
  // Shift and Ctrl with a click or an arrow add to the selection without paging.
  for (const char* event :
       {"<Shift-ButtonPress-1>", "<Control-ButtonPress-1>", "<Shift-Key-Up>", "<Shift-Key-Down>"}) {
    t.eval({"bind", tree_, event, Obj::list({"::isp::_image_list_extending", 1})});
  }
  for (const char* event : {"<ButtonPress-1>", "<Key-Up>", "<Key-Down>"}) {
    t.eval({"bind", tree_, event, Obj::list({"::isp::_image_list_extending", 0})});
  }
  t.eval({"bind", tree_, "<Configure>", Obj::list({"::isp::_image_list_fit_names"})});
  t.eval(
      {"bind", tree_, "<Motion>", Obj::list({"::isp::_image_list_hover", "%x", "%y", "%X", "%Y"})});
  t.eval({"bind", tree_, "<Leave>", Obj::list({"::isp::_image_list_leave"})});
  t.eval({"bind", tree_, "<ButtonPress>", "+" + Obj::list({"::isp::_image_list_leave"}).str()});
  // The list fills its pane's height.
  t.eval({"grid", "configure", tree_wrap, "-sticky", "nsew"});
  t.eval({"grid", "rowconfigure", frame, 0, "-weight", 1});
  t.eval({"grid", "configure", tree_, "-sticky", "nsew"});
  t.eval({"grid", "rowconfigure", tree_wrap, 0, "-weight", 1});
  t.eval({"bind", tree_, "<<TreeviewSelect>>", Obj::list({"::isp::_on_image_list_select"})});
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
  store_.cancel_thumbnails();
  thumbnails_asked_ = false;
  delete_thumbnails();
}

void ImageListPanel::delete_thumbnails() {
  arrived_.clear();
  for (const auto& [path, photo] : photos_) root_.eval({"image", "delete", photo});
  photos_.clear();
}

std::string ImageListPanel::thumbnail_of(const std::string& path) const {
  auto found = photos_.find(path);
  return found == photos_.end() ? std::string() : found->second;
}

std::string ImageListPanel::shortened_name(const std::string& path) const {
  auto found = shortened_.find(path);
  return found == shortened_.end() ? std::string() : found->second;
}

void ImageListPanel::request_thumbnails(std::vector<std::string> paths, bool replace) {
  if (!replace && thumbnails_asked_) {
    store_.add_thumbnails(std::move(paths));
    return;
  }
  // The first images of an empty list ask for thumbnails as a new list does.
  thumbnails_asked_ = true;
  store_.make_thumbnails(
      std::move(paths),
      [this, serial = serial_](store::ThumbnailResult& result) { take_thumbnail(serial, result); });
}

void ImageListPanel::take_thumbnail(std::uint64_t serial, store::ThumbnailResult& result) {
  if (serial != serial_) return;
  arrived_.push_back(std::move(result));
  if (showing_posted_) return;
  showing_posted_ = true;
  poster_.post_to_main([this, serial] {
    showing_posted_ = false;
    if (serial == serial_) show_thumbnails();
  });
}

void ImageListPanel::show_thumbnails() {
  const auto start = std::chrono::steady_clock::now();
  std::size_t done = 0;
  while (done < arrived_.size() && done < kPhotosPerTurn &&
         std::chrono::steady_clock::now() - start < kPhotoTimePerTurn) {
    store::ThumbnailResult& result = arrived_[done++];
    auto row = row_of_.find(result.path);
    if (row == row_of_.end()) continue;
    // No picture: the row's mark says why once the image is read. What opens or fails is
    // the full decode's to say, not the thumbnail's.
    if (result.failed || result.pixels.width < 1) continue;
    std::string photo = "::isp::thumbnail" + std::to_string(++photo_count_);
    tk::put_rgba_photo(root_, photo, result.pixels.width, result.pixels.height,
                       result.pixels.pixels.data());
    if (auto old = photos_.find(result.path); old != photos_.end()) {
      root_.eval({"image", "delete", old->second});
    }
    photos_[result.path] = photo;
    refresh_row(row->second);
  }
  arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(done));
  if (arrived_.empty() || showing_posted_) return;
  // The rest in later turns, so that no turn grows long.
  showing_posted_ = true;
  poster_.post_to_main([this, serial = serial_] {
    showing_posted_ = false;
    if (serial == serial_) show_thumbnails();
  });
}

std::string ImageListPanel::fitted_name(const std::string& path) {
  const std::string name = base::file_name(path, style_);
  const int column = std::stoi(root_.eval({tree_, "column", "name", "-width"}).str());
  const std::string font = root_.eval({"ttk::style", "lookup", "Treeview", "-font"}).str();
  const std::string measured_font = font.empty() ? "TkDefaultFont" : font;
  // The cell's own padding on both sides.
  const int room = column - owner_.px(8);
  std::string shown = middle_ellipsis(name, room, [&](std::string_view text) {
    return std::stoi(root_.eval({"font", "measure", measured_font, text}).str());
  });
  if (shown != name) {
    shortened_[path] = shown;
  } else {
    shortened_.erase(path);
  }
  return shown;
}

void ImageListPanel::fit_names() {
  const std::vector<std::string>& paths = document_.image_paths;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (root_.eval({tree_, "exists", row_id(i)}).str() != "1") continue;
    root_.eval({tree_, "set", row_id(i), "name", fitted_name(paths[i])});
  }
}

void ImageListPanel::hover(int x, int y, int root_x, int root_y) {
  const std::optional<std::size_t> index =
      app::row_index(kRowPrefix, root_.eval({tree_, "identify", "row", x, y}).str());
  const bool on_name = root_.eval({tree_, "identify", "column", x, y}).str() == "#2";
  std::string path;
  if (index && on_name && *index < document_.image_paths.size() &&
      shortened_.count(document_.image_paths[*index])) {
    path = document_.image_paths[*index];
  }
  if (path == tip_path_) return;
  leave();
  tip_path_ = path;
  if (path.empty()) return;
  tip_pending_ = root_
                     .eval({"after", kTooltipDelayMs,
                            Obj::list({"::isp::_image_list_tip", path, root_x, root_y})})
                     .str();
}

void ImageListPanel::leave() {
  tip_path_.clear();
  if (!tip_pending_.empty()) root_.eval({"after", "cancel", tip_pending_});
  tip_pending_.clear();
  if (!tip_window_.empty()) root_.eval({"wm", "withdraw", tip_window_});
}

void ImageListPanel::refresh() {
  const std::vector<std::string>& paths = document_.image_paths;
  root_.eval({tree_, "delete", root_.eval({tree_, "children", ""})});
  row_of_.clear();
  shortened_.clear();
  for (std::size_t i = 0; i < paths.size(); ++i) row_of_[paths[i]] = i;
  request_thumbnails(paths, true);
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
  const bool unexported =
      record != document_.records.end() && record->second.has_unexported_lines();
  root_.eval({tree_, "item", row_id(index), "-values",
              Obj::list({static_cast<int>(index + 1), fitted_name(path), size_text(path),
                         static_cast<int>(line_count)}),
              "-image", thumbnail_of(path), "-text",
              unexported ? std::string(kUnexportedDot) : std::string()});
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
  if (extending_) {
    // The current image stays the one paged to; the keys go on from its row.
    extending_ = false;
    const std::string current = row_id(owner_.current_image());
    if (root_.eval({tree_, "exists", current}).str() == "1") {
      root_.eval({tree_, "focus", current});
    }
    owner_.selection_changed();
    return;
  }
  const std::optional<std::size_t> index =
      app::row_index(kRowPrefix, root_.eval({tree_, "selection"}).str());
  if (index && *index < document_.image_paths.size()) owner_.page_to(*index);
  owner_.selection_changed();
}

std::vector<std::size_t> ImageListPanel::selected() const {
  std::vector<std::size_t> indexes;
  for (const Obj& id : tk::split_list(root_.eval({tree_, "selection"}))) {
    const std::optional<std::size_t> index = app::row_index(kRowPrefix, id.str());
    if (index && *index < document_.image_paths.size()) indexes.push_back(*index);
  }
  std::sort(indexes.begin(), indexes.end());
  return indexes;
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
  request_thumbnails(added, false);
  for (std::string& path : added) {
    const std::size_t index = paths.size();
    row_of_[path] = index;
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
