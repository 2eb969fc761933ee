#pragma once

// The line list panel: a row per line of the image on show, the selected line, the typed
// position with its "apply" button, deleting the selected line, and the export summary. It
// reaches the rest of the window only through LineListOwner.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/document.h"
#include "tk/command_table.h"
#include "tk/interp.h"
#include "tk/text_var.h"

namespace preview {

/// What the line list needs of the window that holds it.
class LineListOwner {
 public:
  virtual ~LineListOwner() = default;
  /// The shown image's lines (empty while none is shown).
  virtual doc::LineList& shown_lines() = 0;
  /// The size of the image on show; none while no image is.
  virtual std::optional<std::pair<int, int>> shown_image_size() = 0;
  /// Moves line index to coordinate as one step (none when it stays) and reports it.
  virtual void move_line(std::size_t index, double coordinate, std::string_view step) = 0;
  /// Moves line index to a coordinate and gives it a gap, as one step (none when both stay).
  virtual void place_line(std::size_t index, double coordinate, double gap,
                          std::string_view step) = 0;
  virtual void delete_line(std::size_t index) = 0;
  /// Puts a message in the status bar.
  virtual void show_status(std::string_view text) = 0;
  /// The selection changed: the preview shows the selected line.
  virtual void show_selection() = 0;
  /// A size designed in 96-dpi pixels, in pixels of this screen.
  virtual int px(int pixels) const = 0;
  /// While busy, the panel's buttons and clicks do nothing.
  virtual bool busy() const = 0;
};

/// The panel, its selection and its commands (::isp::apply_position, delete_selected_line,
/// _on_line_list_select, _on_line_list_click), deleted with it.
class LineListPanel {
 public:
  LineListPanel(tk::Interp& root, LineListOwner& owner);
  ~LineListPanel();
  LineListPanel(const LineListPanel&) = delete;
  LineListPanel& operator=(const LineListPanel&) = delete;

  /// Builds the widgets into frame, a frame of the sidebar laid out by grid.
  void create(const std::string& frame);

  // Read-only state, for the window and tests.
  const std::string& tree() const { return tree_; }
  const std::string& tree_scrollbar() const { return tree_scrollbar_; }
  const std::string& position_entry() const { return position_entry_; }
  const std::string& apply_button() const { return apply_button_; }
  const std::string& delete_selected_button() const { return delete_selected_button_; }
  /// The line shown as selected.
  std::optional<std::size_t> selection() const { return selection_; }
  std::vector<std::string> command_names() const { return commands_->names(); }

  /// Writes the rows and the export summary anew from the shown lines; the selection stays
  /// when its line still exists.
  void refresh();
  /// Selects line index (none: no line), shows it in the rows and the position box.
  void select(std::optional<std::size_t> index);
  /// Sets the selection that the next refresh shows, touching no widget.
  void keep_selection(std::optional<std::size_t> index) { selection_ = index; }
  /// Writes the cut position of line index into the position box.
  void show_position(std::size_t index);
  /// Selects line index and puts the keyboard focus on its position, all of it selected.
  void edit_position(std::size_t index);

  /// The tree's own selection changed (by the user or a command).
  void on_select();
  /// A click in the tree: one below the rows selects nothing.
  void on_click(int x, int y);
  /// Moves the selected line to the typed position, or says what is wrong.
  void apply_position();
  void delete_selected_line();

 private:
  void update_export_summary();

  tk::Interp& root_;
  LineListOwner& owner_;
  std::string tree_, tree_scrollbar_, position_entry_, apply_button_, delete_selected_button_;
  std::optional<tk::TextVar> gap_var_;
  std::string gap_spinbox_;
  std::optional<tk::TextVar> position_var_, export_summary_var_;
  std::optional<std::size_t> selection_;
  std::unique_ptr<tk::CommandTable> commands_;
};

}  // namespace preview
