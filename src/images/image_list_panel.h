#pragma once

// The image list panel: a row per image of the list with its name, size and line count, paging
// by choosing a row, appending images, and the header reads that give the sizes before the
// images are shown. It reaches the rest of the window only through ImageListOwner.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/path_style.h"
#include "document/document.h"
#include "store/image_store.h"
#include "store/thumbnails.h"
#include "tk/command_table.h"
#include "tk/interp.h"
#include "tk/main_thread.h"
#include "tk/tree_list.h"
#include "ui/ellipsis.h"

namespace images {

/// What the image list knows of an image's size before it is shown.
struct ListedSize {
  enum class State { unknown, known, failed };
  State state = State::unknown;
  int width = 0;
  int height = 0;
};

/// What the image list needs of the window that holds it.
class ImageListOwner {
 public:
  virtual ~ImageListOwner() = default;
  /// The index of the current image in the list.
  virtual std::size_t current_image() const = 0;
  /// Whether the pixels of image path are in memory now.
  virtual bool has_pixels(const std::string& path) const = 0;
  /// Makes image index current and shows it.
  virtual void page_to(std::size_t index) = 0;
  /// The files chosen in the open dialog (none on a cancel).
  virtual std::vector<std::string> ask_for_images() = 0;
  /// count images were appended to the list, which was empty before when was_empty.
  virtual void images_appended(std::size_t count, bool was_empty) = 0;
  /// Puts a message in the status bar.
  virtual void show_status(std::string_view text) = 0;
  /// A size designed in 96-dpi pixels, in pixels of this screen.
  virtual int px(int pixels) const = 0;
  /// While busy, choosing a row and appending do nothing.
  virtual bool busy() const = 0;
  /// The rows selected changed (the buttons for the selected images follow).
  virtual void selection_changed() {}
};

/// The panel, the sizes it knows and its commands (::isp::_on_image_list_select,
/// ::isp::append_images), deleted with it.
class ImageListPanel {
 public:
  ImageListPanel(tk::Interp& root, ImageListOwner& owner, doc::Document& document,
                 store::ImageStore& store, tk::MainThread::Poster poster, base::PathStyle style);
  ~ImageListPanel();
  ImageListPanel(const ImageListPanel&) = delete;
  ImageListPanel& operator=(const ImageListPanel&) = delete;

  /// Builds the widgets into frame, a frame of the sidebar laid out by grid.
  void create(const std::string& frame);

  // Read-only state, for the window and tests.
  const std::string& tree() const { return tree_; }
  const std::string& tree_scrollbar() const { return tree_scrollbar_; }
  const std::string& append_button() const { return append_button_; }
  /// Batches of header reads handed to the image store whose sizes the list has yet to take in.
  int header_batches_pending() const { return header_batches_pending_; }
  /// The photo image of image path's thumbnail; empty while it has none.
  std::string thumbnail_of(const std::string& path) const;
  /// Thumbnails made and not yet shown, or still to be made.
  std::size_t thumbnails_pending() const { return arrived_.size() + store_.thumbnails_pending(); }
  /// What the list knows of image path's size.
  ListedSize listed_size(const std::string& path) const;
  std::vector<std::string> command_names() const { return commands_->names(); }

  /// A new list: the sizes and marks of the old one are forgotten, its pending results dropped.
  void forget_list();
  /// Fills the rows anew from the document's paths.
  void refresh();
  /// Rewrites the size and line count of row index.
  void refresh_row(std::size_t index);
  /// Selects the current image's row and brings it into view.
  void sync_selection();
  /// Reads the headers of images first to the end of the list on the image store, in batches;
  /// each batch's sizes are taken in on the event loop.
  void read_headers(std::size_t first);
  /// The size of image path: from its record, the list, or read from its header now; no value
  /// when its header cannot be read.
  std::optional<std::pair<int, int>> size_of(const std::string& path);
  /// The size image path was decoded at.
  void take_size(const std::string& path, int width, int height);
  /// Image path could not be opened.
  void mark_failed(const std::string& path);
  /// Image path's lines were rescaled to the size it was decoded at: its row says so.
  void mark_adjusted(const std::string& path);
  /// Texts shown in place of the size of these images ("找不到", "已修改"), until the list is
  /// replaced.
  void set_marks(std::map<std::string, std::string> marks) { marks_ = std::move(marks); }

  /// A row chosen: pages to its image; with Shift or Ctrl, only the selection grows.
  void on_select();
  /// The images whose rows are selected, in list order.
  std::vector<std::size_t> selected() const;
  /// "追加图片…": appends the images chosen in the open dialog.
  void append_images();
  /// Appends the images among files (folders are looked into) not in the list yet.
  void append(const std::vector<std::string>& files);

 private:
  /// The size column's text for image path.
  std::string size_text(const std::string& path) const;
  /// Asks the image store for thumbnails of paths, the list's serial going with them.
  void request_thumbnails(std::vector<std::string> paths, bool replace);
  /// A thumbnail made for the list of that serial: kept until the next turn shows a few.
  void take_thumbnail(std::uint64_t serial, store::ThumbnailResult& result);
  /// Makes the photos of the thumbnails that arrived, a few a turn.
  void show_thumbnails();
  void delete_thumbnails();
  /// full as it fits the column of row id, shortened with an ellipsis (the full text then goes
  /// to the cell's tooltip).
  std::string fitted_cell(tk::CellFitter& fitter, const std::string& id, const char* column,
                          const std::string& full, app::EllipsisAt where);
  /// The narrow list's cell of row id: the name over the size column's text over the line
  /// count, each line fitted alone.
  std::string summary_cell(tk::CellFitter& fitter, const std::string& id, const std::string& name,
                           const std::string& size, std::size_t line_count);
  /// Inserts the row of image index at `at` (the end when none), its cells written at once.
  void insert_row(std::size_t index, std::optional<int> at);
  /// The item options of the row of image index: its cells, thumbnail and mark.
  void append_row_options(tk::CellFitter& fitter, std::size_t index, std::vector<tk::Obj>& command);
  /// While one lives, the rows written share one fitter: a run of rows looks the font and the
  /// columns' widths up once and measures each text once. Runs nest; the outermost one counts.
  /// A row written alone makes a run of its own.
  class RowsFitted {
   public:
    explicit RowsFitted(ImageListPanel& panel) : panel_(panel), outer_(!panel.fitter_) {
      if (outer_) panel_.fitter_.emplace(panel_.root_, panel_.tree_, panel_.measured_);
    }
    ~RowsFitted() {
      if (outer_) panel_.fitter_.reset();
    }
    RowsFitted(const RowsFitted&) = delete;
    RowsFitted& operator=(const RowsFitted&) = delete;

   private:
    ImageListPanel& panel_;
    bool outer_;
  };
  std::optional<tk::CellFitter> fitter_;
  /// The widths of the names and sizes measured for the rows; forgotten with the list.
  tk::MeasuredTexts measured_;
  /// Writes the rows again when the columns' widths changed.
  void refit_rows();
  /// The width the number, name, size and line columns need side by side.
  int wide_width_ = 0;
  /// The name column's own width, the least it gets when the columns are side by side.
  int name_width_ = 0;
  /// Whether the list shows each row as one cell of two lines.
  bool narrow_ = true;
  /// The widths the rows were last shortened for.
  std::string fitted_widths_;
  /// The idle call that fits the rows after the list was laid out, while one is due.
  std::string refit_pending_;

  tk::Interp& root_;
  ImageListOwner& owner_;
  doc::Document& document_;
  store::ImageStore& store_;
  tk::MainThread::Poster poster_;
  base::PathStyle style_;
  std::string tree_, tree_scrollbar_, append_button_;
  std::map<std::string, ListedSize> listed_sizes_;
  /// Images whose lines were rescaled to their decoded size.
  std::set<std::string> adjusted_;
  std::map<std::string, std::string> marks_;
  int header_batches_pending_ = 0;
  /// Each image's row and its thumbnail's photo.
  std::map<std::string, std::size_t> row_of_;
  std::map<std::string, std::string> photos_;
  std::vector<store::ThumbnailResult> arrived_;
  bool showing_posted_ = false;
  std::uint64_t photo_count_ = 0;
  bool thumbnails_asked_ = false;
  /// Set by Shift or Ctrl with a click or an arrow, until the selection it changes is taken in.
  bool extending_ = false;
  /// Counts the lists, so that results of work for an earlier one are dropped.
  std::uint64_t serial_ = 0;
  std::unique_ptr<tk::CommandTable> commands_;
};

}  // namespace images
