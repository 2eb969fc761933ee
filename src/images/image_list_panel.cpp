#include "images/image_list_panel.h"

#include <algorithm>
#include <chrono>

#include "base/path_parts.h"
#include "image/header.h"
#include "images/collect.h"
#include "tk/photo.h"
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

/// Photos of thumbnails made in one turn of the event loop, and the time they may take there.
constexpr std::size_t kPhotosPerTurn = 16;
constexpr std::chrono::milliseconds kPhotoTimePerTurn{10};
/// The mark of an image with lines no export wrote yet, beside its thumbnail.
constexpr std::string_view kUnexportedDot = "●";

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
          {"::isp::_image_list_extending",
           [this](const tk::Args& args) -> tk::Reply {
             extending_ = !args.empty() && args[0].str() == "1";
             return {};
           },
           true},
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
  store_.cancel_thumbnails();
  try {
    delete_thumbnails();
    if (!refit_pending_.empty()) root_.eval({"after", "cancel", refit_pending_});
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
                     {{"number", text::kImageColumnNumber, 32, false, "center"},
                      {"name", text::kImageColumnName, 120, true, "w"},
                      {"size", text::kImageColumnSize, 90, false, "center", widest_size},
                      {"lines", text::kImageColumnLines, 44, false, "center"},
                      {"summary", text::kImageColumnName, 120, true, "w"}},
                     8, [this](int pixels) { return owner_.px(pixels); });
  // The columns side by side need this much beside the thumbnails; a narrower list shows each
  // row as its name over its size and line count.
  wide_width_ = 0;
  for (const char* column : {"number", "name", "size", "lines"}) {
    wide_width_ += std::stoi(t.eval({tree_, "column", column, "-width"}).str());
  }
  name_width_ = std::stoi(t.eval({tree_, "column", "name", "-width"}).str());
  t.eval({tree_, "column", "summary", "-minwidth", owner_.px(40)});
  t.eval({tree_, "configure", "-displaycolumns", Obj::list({"summary"})});
  // The tree column holds the thumbnail, and the unexported dot beside it; rows fit thumbnails
  // and the narrow list's three lines of text.
  const int side = store::ImageStore::kThumbnailSide;
  std::string font = t.eval({"ttk::style", "lookup", "Treeview", "-font"}).str();
  if (font.empty()) font = "TkDefaultFont";
  const int line = std::stoi(t.eval({"font", "metrics", font, "-linespace"}).str());
  t.eval({"ttk::style", "configure", "Thumbnails.Treeview", "-rowheight",
          std::max(side, 3 * line) + owner_.px(6)});
  t.eval({tree_, "configure", "-show", Obj::list({"tree", "headings"}), "-style",
          "Thumbnails.Treeview", "-selectmode", "extended"});
  t.eval({tree_, "column", "#0", "-width", side + owner_.px(16), "-minwidth", side, "-stretch", 0,
          "-anchor", "w"});
  // Shift and Ctrl with a click or an arrow add to the selection without paging.
  for (const char* event :
       {"<Shift-ButtonPress-1>", "<Control-ButtonPress-1>", "<Shift-Key-Up>", "<Shift-Key-Down>"}) {
    t.eval({"bind", tree_, event, Obj::list({"::isp::_image_list_extending", 1})});
  }
  for (const char* event : {"<ButtonPress-1>", "<Key-Up>", "<Key-Down>"}) {
    t.eval({"bind", tree_, event, Obj::list({"::isp::_image_list_extending", 0})});
  }
  // The list fills its pane's height.
  t.eval({"grid", "configure", tree_wrap, "-sticky", "nsew"});
  t.eval({"grid", "rowconfigure", frame, 0, "-weight", 1});
  t.eval({"grid", "configure", tree_, "-sticky", "nsew"});
  t.eval({"grid", "rowconfigure", tree_wrap, 0, "-weight", 1});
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
  measured_.clear();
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
  const RowsFitted fitted(*this);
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

void ImageListPanel::refresh() {
  const std::vector<std::string>& paths = document_.image_paths;
  root_.eval({tree_, "delete", root_.eval({tree_, "children", ""})});
  row_of_.clear();
  for (std::size_t i = 0; i < paths.size(); ++i) row_of_[paths[i]] = i;
  request_thumbnails(paths, true);
  // The first rows come at once; the rest of a long list follows in the next turn of the event
  // loop, after the first image is on show.
  constexpr std::size_t kRowsAtOnce = 50;
  const std::size_t now = std::min(paths.size(), kRowsAtOnce);
  const RowsFitted fitted(*this);
  for (std::size_t i = 0; i < now; ++i) {
    insert_row(i, std::nullopt);
  }
  if (now == paths.size()) return;
  poster_.post_to_main([this, serial = serial_, now] {
    if (serial != serial_) return;
    const std::vector<std::string>& paths = document_.image_paths;
    const RowsFitted fitted(*this);
    // The rows there already (the first ones, and any appended meanwhile), read at once.
    std::set<std::string> present;
    for (const Obj& id : tk::split_list(root_.eval({tree_, "children", ""}))) {
      present.insert(id.str());
    }
    for (std::size_t i = now; i < paths.size(); ++i) {
      if (present.count(row_id(i)) != 0) continue;
      // At its place: rows appended meanwhile stay after it.
      insert_row(i, static_cast<int>(i));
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
  if (tree_.empty() || index >= document_.image_paths.size()) return;
  if (root_.eval({tree_, "exists", row_id(index)}).str() != "1") return;
  const RowsFitted fitted(*this);
  std::vector<Obj> command{tree_, "item", row_id(index)};
  append_row_options(*fitter_, index, command);
  root_.eval(command);
}

void ImageListPanel::insert_row(std::size_t index, std::optional<int> at) {
  const RowsFitted fitted(*this);
  std::vector<Obj> command{tree_, "insert", "", at ? Obj(*at) : Obj("end"), "-id", row_id(index)};
  append_row_options(*fitter_, index, command);
  root_.eval(command);
}

void ImageListPanel::append_row_options(tk::CellFitter& fitter, std::size_t index,
                                        std::vector<Obj>& command) {
  const std::vector<std::string>& paths = document_.image_paths;
  const std::string& path = paths[index];
  auto record = document_.records.find(path);
  const std::size_t line_count =
      record != document_.records.end() ? record->second.lines->size() : 0;
  const bool unexported =
      record != document_.records.end() && record->second.has_unexported_lines();
  const std::string id = row_id(index);
  const std::string name = base::file_name(path, style_);
  const std::string size = size_text(path);
  command.insert(command.end(),
                 {"-values",
                  Obj::list({static_cast<int>(index + 1),
                             fitted_cell(fitter, id, "name", name, app::EllipsisAt::middle),
                             fitted_cell(fitter, id, "size", size, app::EllipsisAt::end),
                             static_cast<int>(line_count),
                             narrow_ ? summary_cell(fitter, id, name, size, line_count) : ""}),
                  "-image", thumbnail_of(path), "-text",
                  unexported ? std::string(kUnexportedDot) : std::string()});
}

std::string ImageListPanel::summary_cell(tk::CellFitter& fitter, const std::string& id,
                                         const std::string& name, const std::string& size,
                                         std::size_t line_count) {
  const int width = fitter.width("summary") - owner_.px(10);
  const auto measure = [&fitter](std::string_view text) { return fitter.measure(text); };
  const std::string lines =
      text::format(text::kImageRowLines, {{"lines", std::to_string(line_count)}});
  // Each line fitted alone; the tooltip holds every line whole when one was shortened.
  const std::string full = name + "\n" + size + "\n" + lines;
  const std::string shown = app::ellipsize(name, width, measure, app::EllipsisAt::middle) + "\n" +
                            app::ellipsize(size, width, measure, app::EllipsisAt::end) + "\n" +
                            app::ellipsize(lines, width, measure, app::EllipsisAt::end);
  fitter.keep_tip(id, "summary", shown, full, app::kTooltipArray);
  return shown;
}

std::string ImageListPanel::fitted_cell(tk::CellFitter& fitter, const std::string& id,
                                        const char* column, const std::string& full,
                                        app::EllipsisAt where) {
  return fitter.fit(
      id, column, full, owner_.px(10),
      [where](std::string_view text, int width,
              const std::function<int(std::string_view)>& measure) {
        return app::ellipsize(text, width, measure, where);
      },
      app::kTooltipArray);
}

void ImageListPanel::refit_rows() {
  // Side by side when the list is wide enough for every column, else a name over its details.
  const int tree_width = std::stoi(root_.eval({"winfo", "width", tree_}).str());
  const int beside = tree_width - std::stoi(root_.eval({tree_, "column", "#0", "-width"}).str());
  const bool narrow = tree_width <= 1 || beside < wide_width_;
  if (narrow != narrow_) {
    narrow_ = narrow;
    root_.eval({tree_, "configure", "-displaycolumns",
                narrow ? Obj::list({"summary"}) : Obj::list({"number", "name", "size", "lines"})});
  }
  // The stretching column takes what the others leave, so that no column reaches past the list.
  if (tree_width > 1) {
    const char* stretching = narrow ? "summary" : "name";
    const int others = narrow ? 0 : wide_width_ - name_width_;
    root_.eval({tree_, "column", stretching, "-width",
                std::max(narrow ? owner_.px(40) : name_width_, beside - others)});
  }
  // Only a change of the columns' widths shortens the names differently.
  std::string widths = narrow ? "narrow " : "wide ";
  for (const char* column : {"name", "size", "summary"}) {
    widths += root_.eval({tree_, "column", column, "-width"}).str() + " ";
  }
  if (widths == fitted_widths_) return;
  fitted_widths_ = widths;
  const RowsFitted fitted(*this);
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
  const RowsFitted fitted(*this);
  for (std::string& path : added) {
    const std::size_t index = paths.size();
    row_of_[path] = index;
    paths.push_back(std::move(path));
    insert_row(index, std::nullopt);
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
          const RowsFitted fitted(*this);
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
