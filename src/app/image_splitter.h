#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/export_controller.h"
#include "app/export_settings_panel.h"
#include "app/project_session.h"
#include "app/screen_fit.h"
#include "app/settings_file.h"
#include "base/path_style.h"
#include "document/document.h"
#include "document/gutters.h"
#include "document/line_history.h"
#include "document/split_line.h"
#include "export/engine.h"
#include "image/image.h"
#include "images/image_list_panel.h"
#include "platform/file_system.h"
#include "preview/even_grid_dialog.h"
#include "preview/gutter_runs.h"
#include "preview/gutter_settings_dialog.h"
#include "preview/line_list_panel.h"
#include "preview/mapping.h"
#include "preview/preview_view.h"
#include "preview/zoom.h"
#include "store/decode_ahead.h"
#include "store/decoded_image.h"
#include "store/image_store.h"
#include "store/pixel_budget.h"
#include "tk/command_table.h"
#include "tk/interp.h"
#include "tk/main_thread.h"
#include "tk/text_var.h"
#include "ui/texts.h"

namespace app {

/// How start-up made the main window.
enum class DndOutcome {
  loaded,  // with drag-and-drop support: the extension is loaded into the interpreter
  failed,  // plain, after loading the extension failed
  absent,  // plain: the extension is not installed
};

/// Facts about the platform, passed in so that tests can take another platform's part.
struct Platform {
  /// Asked at every wheel event.
  std::function<std::string()> os_name;
  base::PathStyle path_style = base::native_path_style();
  /// The platform this program runs on.
  static Platform native();
};

using LineList = doc::LineList;

using ImageRecord = doc::ImageRecord;

/// The pixels the window keeps of an image with a record: decoded while they are in memory, and
/// what was found in them.
struct ImagePixels {
  /// No value while the pixels are released; they are decoded again from the file when needed.
  std::shared_ptr<const img::Image> image;
  std::uint64_t pixel_bytes = 0;
  /// The image's gutters, once snapping or finding gutters needed them.
  std::shared_ptr<const GutterRuns> gutters;
  /// Halved copies of the image (level k is 2^k times smaller), made when a zoomed view below
  /// half size first needs them, so that such a view resamples a small image.
  std::shared_ptr<std::vector<img::Image>> reduced;
};

/// An image decoded ahead of need, not yet shown: its pixels and fitted preview, or its failure.
struct DecodedAhead {
  std::shared_ptr<const img::Image> image;
  platform::FileIdentity identity;
  img::Rgba8 preview;
  std::optional<store::Failure> error;
  std::optional<platform::FileIdentity> tried;
};
/// The reason a user reads for an image that could not be opened.
std::string open_failure_text(const store::Failure& failure);

using ListedSize = images::ListedSize;

using CopiedLines = doc::CopiedLines;

/// The accent colour: the selected line's dashes and the preview's border while a drop is over it.
inline constexpr const char* kSelectionColor = "#4f8cff";

/// The state and the widgets of ImageSplitter, kept apart so that tests can read them through
/// one accessor while the program's own code reaches them only as ImageSplitter's members.
struct ImageSplitterState {
  ImageSplitterState(tk::Interp& root_window, DndOutcome dnd, Platform platform_facts);

  tk::Interp& root;
  DndOutcome dnd_outcome;
  Platform platform;
  std::string preview_border_normal = "#c7c7c7";
  std::string preview_border_active = kSelectionColor;
  std::string ui_font_family;
  std::string title_font_family;
  std::string title_font, subtitle_font, hint_font, info_font, summary_font, group_font;
  /// The images, their lines and undo history, and the copied lines.
  doc::Document document;
  std::vector<std::string>& image_paths = document.image_paths;
  int current_index = 0;
  std::map<std::string, ImageRecord>& images_data = document.records;
  /// The pixels of the images with a record, by path.
  std::map<std::string, ImagePixels> image_pixels;
  /// The decoded pixels, their budget, decoding ahead and header reads.
  std::unique_ptr<store::ImageStore> image_store;
  /// Every decoded image alive, wherever it is held (records, decode ahead, an export).
  store::PixelLedger& pixel_ledger() { return image_store->ledger(); }
  const store::PixelLedger& pixel_ledger() const { return image_store->ledger(); }
  /// The pixels in memory (records' and those decoded ahead), in the order they were last shown.
  store::PixelBudget& pixel_budget() { return image_store->budget(); }
  const store::PixelBudget& pixel_budget() const { return image_store->budget(); }
  /// Images next to the current one, decoded before the user pages there; no record yet.
  std::map<std::string, DecodedAhead> decoded_ahead;
  /// Counts the imports, so that results of work for an earlier list are dropped.
  std::uint64_t list_serial = 0;
  std::string drawing_mode = "horizontal";
  std::string line_color = "#FF0000";
  int line_width = 2;
  std::shared_ptr<const img::Image> original_image;
  std::shared_ptr<const img::Image> display_image;
  std::shared_ptr<LineList> lines = std::make_shared<LineList>();
  int sidebar_width = 360;
  /// Screen pixels per 96-dpi pixel, from the toolkit's scaling at start.
  double ui_scale = 1.0;
  /// The last failed-open message put in the status bar, so that paging can replace it.
  std::string failed_open_status;

  // Widgets (Tk path names) and text variables made by create_widgets.
  std::string outer, preview_shell, canvas, h_scrollbar, v_scrollbar;
  std::string sidebar_host, sidebar_canvas, sidebar_scrollbar, sidebar_inner, sidebar_window;
  std::string prev_button, next_button, image_info, output_dir_entry, output_drop_label;
  std::string save_button, color_preview, width_scale, status_bar;
  /// The status bar's whole message; the bar shows it shortened when it is too long.
  std::optional<tk::TextVar> status_var;
  /// "导出预览…", below the save button; enabled when the save is.
  std::string export_preview_button;
  std::optional<tk::TextVar> preview_hint_var, summary_count_var, summary_page_var,
      summary_mode_var, mode_var, width_value_var;

  // The edit rows and the preview's readout and menu (the line list is a panel of its own).
  std::string undo_button, redo_button, snap_check, pointer_label;
  /// The pane beside the preview that holds the image list, its frame and the button that
  /// collapses and restores it.
  std::string image_pane, image_list_pane, pane_toggle;
  /// Whether the image list's pane is collapsed (F9).
  bool image_pane_collapsed = false;
  /// The tool bar above the preview and its buttons, in their order.
  std::string toolbar;
  /// "显示分块编号": faint tile numbers in every cell of the preview.
  std::string tile_numbers_check;
  std::optional<tk::TextVar> tile_numbers_var;
  std::vector<std::string> toolbar_buttons;
  std::string preview_menu;
  std::optional<tk::TextVar> pointer_var, snap_var;

  /// The summary's file line (the image list is a panel of its own).
  std::optional<tk::TextVar> summary_file_var;

  /// The lines the last copy remembered.
  std::optional<CopiedLines>& copied_lines = document.copied_lines;

  // Set by setup_drag_and_drop.
  std::vector<std::string> preview_drop_targets;
  std::vector<std::string> output_drop_targets;

  // The neighbours that decode ahead holds in memory or is decoding; kept when releasing.
  std::vector<std::string> ahead_targets_;

  // The image shown from its first view while its full decode runs (empty when none is).
  std::string first_view_path_;
  base::Job full_decode_;
  // The image full_decode_ decodes.
  std::string full_decode_path_;
  // When the last page was shown from a first view; pages closer together are paging held down.
  std::chrono::steady_clock::time_point last_first_view_{};
  // The timer that starts the full decode deferred while paging held down (empty when none).
  std::string full_decode_timer_;
  // +1 after paging forward, -1 after paging back.
  int page_direction_ = 1;
  // Gutters asked for on a first view: found once the full decode is in.
  bool gutters_after_full_ = false;
};

/// The application: owns the state, the widgets and every operation.
class ImageSplitter : private ImageSplitterState,
                      private preview::EvenGridOwner,
                      private preview::PreviewOwner,
                      private preview::LineListOwner,
                      private images::ImageListOwner {
 public:
  /// Builds the whole window on the main window of `root` (Tk already loaded) and sets up drag
  /// and drop; does not run the event loop. Throws on a toolkit failure.
  ImageSplitter(tk::Interp& root, DndOutcome dnd, Platform platform = Platform::native());
  /// Deletes the window's commands and its preview photos; the widgets stay to their owner.
  ~ImageSplitter();
  ImageSplitter(const ImageSplitter&) = delete;
  ImageSplitter& operator=(const ImageSplitter&) = delete;

  // Sidebar.
  bool _is_pointer_over_sidebar();
  /// button: the event's button number (0 when it has none); delta: its wheel delta (0 when none).
  tk::Reply _on_mousewheel(int button, int delta);

  // Image list.
  bool _is_image_file(const std::string& path);
  std::vector<std::string> _collect_images_from_paths(const std::vector<std::string>& paths);
  void replace_image_list(const std::vector<std::string>& files,
                          std::string_view source_text = text::kSourceImported);
  void open_images();
  void update_nav_buttons();
  void prev_image();
  void next_image();

  // Preview.
  void clear_preview_display();
  void update_canvas();
  /// Renders the preview again when an image is current.
  void refresh_if_shown();
  /// Image coordinates of a point given in canvas widget coordinates, or nothing when the point
  /// is not on the rendered image.
  std::optional<std::pair<double, double>> _event_to_image_coords(double x, double y);

  /// The preview: its rendering, zoom, gestures and display mapping.
  preview::PreviewView& preview_view() { return *preview_; }
  const preview::PreviewView& preview_view() const { return *preview_; }

  /// The line list panel, to read.
  const preview::LineListPanel& line_list() const { return *line_list_; }
  /// The image list panel, to read.
  const images::ImageListPanel& image_list() const { return *image_list_; }

  // Split lines.
  void set_drawing_mode(std::string_view mode);
  void choose_color();
  void set_line_width(std::string_view value);
  void clear_current_lines();
  void remove_last_line();

  // The line list and the selected line.
  void refresh_line_list();
  void select_line(std::optional<std::size_t> index) override;
  void _on_line_list_select();
  void _on_line_list_click(int x, int y);
  /// Moves the selected line to the position typed in position_entry.
  void apply_position();
  void delete_selected_line();

  // Zoom (the preview's, forwarded).
  void zoom_in();
  void zoom_out();
  void zoom_fit();
  void zoom_actual();
  /// Zooms by factor keeping the image point under the canvas widget point (x, y).
  void zoom_at(double factor, double x, double y);

  // Undo and redo of the current image's lines.
  void undo();
  void redo();
  /// Ctrl+Z / Ctrl+Y anywhere but in a text field.
  tk::Reply _on_history_key(bool redo_step);

  // The image list panel.
  /// Fills the list anew from image_paths.
  void refresh_image_list();
  /// Selects the current image's row and brings it into view.
  void sync_image_list_selection();
  /// Rewrites the size and line count of row index.
  void refresh_image_row(std::size_t index);
  /// A row chosen in the list: pages to its image.
  void _on_image_list_select();
  /// "追加图片…": appends the images chosen in the open dialog.
  void append_images();
  /// Appends collected images to the list; the current image stays current.
  void append_image_list(const std::vector<std::string>& files);
  /// Reads the headers of images index first to end of the list on the header pool, in
  /// batches; the list takes in each batch's sizes in the event loop.
  void read_headers_in_background(std::size_t first);
  /// The size of image path: from its record, the list, or read from its header now; no value
  /// when its header cannot be read.
  std::optional<std::pair<int, int>> image_size_of(const std::string& path);

  // Lines for many images.
  /// Makes the record of image index (with its header size) when it has none, so that it can
  /// take lines; false when the image's header cannot be read.
  bool prepare_record(std::size_t index);
  void copy_lines();
  void paste_lines();
  void paste_lines_to_all();
  void open_even_grid_dialog();
  /// The dialog's OK: applies the grid, or shows what is wrong in the dialog.
  void _even_grid_ok();
  void _even_grid_cancel();
  /// Redraws the dashed lines the dialog's values would give.
  void _even_grid_preview();
  void find_gutters();
  void find_gutters_in_all();
  /// The pixels of an image of the list for finding its gutters, decoded within the budget if
  /// need be. Throws what the decode throws.
  std::shared_ptr<const img::Image> decode_for_gutters(std::size_t index);
  /// The gutter settings kept for the session.
  const doc::GutterSettings& gutter_settings() const;

  // Drag and drop. The handlers answer with the event's proposed action (nothing without one).
  void setup_drag_and_drop();
  std::optional<std::string> on_drop_enter(std::optional<std::string> action = std::nullopt);
  std::optional<std::string> on_drop_leave(std::optional<std::string> action = std::nullopt);
  std::optional<std::string> on_output_drop_enter(std::optional<std::string> action = std::nullopt);
  std::optional<std::string> on_output_drop_leave(std::optional<std::string> action = std::nullopt);
  std::vector<std::string> parse_drop_files(std::string_view data);
  std::optional<std::string> on_drop(std::string_view data, std::optional<std::string> action);
  std::optional<std::string> on_output_drop(std::string_view data,
                                            std::optional<std::string> action);

  // Unexported lines.
  /// Whether any image of the list has lines that no export has written yet.
  bool has_unexported_lines() const;
  /// Asks before unexported lines would be thrown away; true when there are none or the user
  /// agreed.
  bool confirm_discarding_lines(std::string_view title, std::string_view question);
  /// The main window's close button: closes, after asking when unexported lines would be lost.
  void request_close();

  // Output directory and export.
  // (The export controller's, forwarded.)
  void choose_output_dir();
  void set_output_dir(std::string_view folder);
  void reset_output_dir();
  /// The output box's text, as typed.
  tk::TextVar& output_dir_var();
  /// The text saying where the tiles go.
  tk::TextVar& output_mode_var();
  /// Starts the export of every image with lines; it runs on other threads while the event loop
  /// goes on, and shows its outcome when it is done. Does nothing while an export runs.
  void save_all_split_images();
  /// Stops the export after the tiles in flight; it then reports what it wrote.
  void cancel_export();
  /// The export controller, for its plan and results windows.
  ExportController& export_controller() { return *export_; }
  /// Shows how an export went: a message box first, then the status bar.
  void show_export_outcome(const exporting::ExportResult& result, std::string location);
  /// While an export runs: presses on the preview and the commands of every control but the
  /// save button (which cancels it) are ignored.
  bool export_busy() const;

  // Project files, recovery and line templates.
  /// "保存工程…": the save dialog, then save_project_file.
  void save_project();
  /// "打开工程…" (Ctrl+Shift+O): the open dialog, then open_project_file.
  void open_project();
  /// Writes the document as the project file at path; false (the status bar and a message box
  /// say why) when it cannot be written.
  bool save_project_file(const std::string& path);
  /// Opens the project file at path after asking when unexported lines would be lost; a file
  /// that cannot be read, is damaged or newer, or is no project is refused with nothing changed.
  bool open_project_file(const std::string& path);
  /// The project file open in the window, and whether it has unsaved changes.
  const std::optional<std::string>& project_path() const { return project_->path; }
  bool project_dirty() const { return project_->dirty; }
  /// "保存线条模板…": the current image's lines and size as a template file.
  void save_line_template();
  /// "套用线条模板…": the open dialog, then the template's own dialog.
  void apply_line_template();
  /// Where the recovery file goes (empty when there is no state folder).
  std::string recovery_path() const;
  /// Writes the recovery file now when there are unexported or unsaved lines, else removes it.
  void write_recovery_now();
  /// At start-up: offers to recover what a run that did not end cleanly left behind.
  void offer_recovery();

  /// A size designed in 96-dpi pixels, in pixels of this screen.
  int px(int pixels) const override;

  /// Sets the status bar's text.
  void set_status(std::string_view text);
  /// The status bar's text.
  std::string status_text();

  /// Bounds the decoded pixels held in memory (bytes); releases what no longer fits.
  void set_memory_budget(std::uint64_t bytes);

  /// Whether work runs on other threads whose results the event loop has yet to take in.
  bool background_work_pending() const;

  /// The state and widgets, for tests to read.
  const ImageSplitterState& test_state() const { return *this; }
  /// The document, whose operations change lines as the window's own actions do.
  doc::Document& edit_document() { return document; }

 private:
  // Window and widget tree.
  void create_widgets();
  void create_summary_item(const std::string& parent, int row, std::string_view title,
                           const tk::TextVar& variable);
  void create_line_list_panel(const std::string& frame);
  void create_preview_menu();
  void create_image_list_panel(const std::string& frame);
  /// The panedwindow in work_frame with the image list's pane and the button that collapses it;
  /// the preview is added to it after.
  void create_image_pane(const std::string& work_frame);
  /// The room the image list's pane takes at its default width, its toggle's strip included.
  /// The least window width that holds the sidebar, the list's pane and the preview's layout.
  int width_beside_pane() const;
  int image_pane_width() const;
  /// Collapses the image list's pane, or restores it at the width it had.
  void toggle_image_pane();
  /// Gives the pane the width and fold it had when the window last closed; false when the
  /// settings keep none.
  bool restore_image_pane();
  /// Keeps the pane's width and fold in the settings, as the window closes.
  void keep_image_pane();
  /// Keeps the list pane's width within bounds that leave the preview a usable width.
  void _clamp_image_pane();
  /// Copy, paste and paste to all keys in lists, where the window's other keys rest.
  void bind_copy_paste_keys(const std::vector<std::string>& lists);
  /// Adds the copy, paste, grid and gutter buttons to the edit panel from row on.
  void create_many_image_buttons(const std::string& frame, int row);
  void bind_preview_events();
  /// Binds the keys that act on the selected line and on the zoom to a widget.
  void bind_line_keys(const std::string& widget);
  /// Fills the tool bar with buttons that invoke their sidebar twins and follow their state.
  void create_toolbar();
  /// Places the tool bar's buttons in as many rows as width needs.
  void _layout_toolbar(int width);
  /// Writes each cell's tile number faintly on the preview while the check box is on.
  void draw_tile_numbers();
  /// Gives the sidebar's panels but the first five and the tips a header that folds them, and
  /// folds those the settings file says were folded.
  void make_panels_foldable();
  bool panel_folded(const std::string& name) const;
  /// Folds or unfolds the panel of that widget name; keep writes the settings file.
  void set_panel_folded(const std::string& name, bool folded, bool keep = true);
  struct FoldablePanel {
    std::string name, title;
    bool folded = false;
    std::vector<std::string> hidden;  // the slaves folding removed, to grid again
  };
  std::vector<FoldablePanel> foldable_panels_;
  /// Whether each tool button begins a group, with a wider gap before it.
  std::vector<bool> toolbar_group_starts_;
  /// Gives the sidebar twins their own widget commands back when it goes.
  std::shared_ptr<void> toolbar_twins_;

  // Look.
  std::string _pick_font_family(const std::vector<std::string>& candidates);
  void init_style();
  /// Sizes the theme's indicators, arrows and scrollbars for the screen's scaling.
  void scale_theme_elements();

  // The window's size and place between runs.
  /// Gives the window the size and place kept at the last close, brought into area; leaves the
  /// designed size when none is kept (or the kept one cannot be read).
  void restore_window_place(const WindowPlace& area, const WindowSizes& sizes);
  /// Keeps the window's size and place in the settings file, as the window closes.
  void keep_window_place();

  // Sidebar.
  void _on_sidebar_configure();
  void _on_sidebar_canvas_configure(int width);
  void _bind_mousewheel();

  /// Makes the image at current_index current; false when it could not be opened (the preview
  /// is then cleared and the status bar says why).
  bool load_current_image();
  /// The standard open dialog for several image files: the chosen paths (none on a cancel).
  std::vector<std::string> ask_for_images() override;
  void _persist_current_lines();
  /// The pixels of the image path at current_index, decoded again when they were released;
  /// keeps the record's size and file identity. Throws when the file cannot be decoded (or is
  /// no longer the file first decoded).
  ImagePixels& _record_with_pixels(const std::string& path);
  /// Releases the pixels of the least recently shown images until the budget holds, with room
  /// for `incoming` bytes about to be decoded (never the current image's pixels, nor those of
  /// its neighbours decoded ahead).
  void _release_over_budget(std::uint64_t incoming = 0);
  /// Queues the decode of the next and then the previous image, as far as the budget allows.
  void _decode_neighbours_ahead();
  /// Takes in a result of decoding ahead, on the event loop.
  void _take_decoded_ahead(store::AheadResult& result);
  /// Shows the image at path, not in memory, from its first view and starts its full decode;
  /// false when it has no first view (it is then decoded as before).
  bool _show_first_view(const std::string& path);
  /// What making the first view of path for a canvas_w x canvas_h canvas asks.
  store::FirstViewRequest _first_view_request(const std::string& path, int canvas_w,
                                              int canvas_h) const;
  /// Starts the full decode of the image shown from its first view at path, and the decodes of
  /// its neighbours ahead.
  void _start_full_decode(const std::string& path);
  /// Makes the first views of the next pages, the way the user pages, ahead of need.
  void _first_views_ahead(int canvas_w, int canvas_h);
  /// Takes in the full decode of an image shown from its first view, or of one paged away from.
  void _take_full_decode(store::AheadResult& result);
  /// Shows why the image at path, the current one, could not be opened.
  void _show_open_failure(const std::string& path, const store::Failure& failure);

  // Keys and tooltips.
  void bind_keys();
  void add_tooltips();
  /// Makes the image at index current and shows it: every button, key, list row and import pages
  /// through here. Nothing when it is current already, unless the list was just made anew.
  /// False when the image could not be opened (the status bar then says why).
  bool show_image_at(int index, bool new_list = false);
  void _reveal_in_sidebar(const std::string& widget);
  /// Shows the tip kept under key (a widget's path, or "tree item column" for a cell of a list)
  /// by widget, where it covers neither what it describes nor another control.
  void _tooltip_show(const std::string& widget, const std::string& key);
  void _tooltip_hide();
  /// Shows the tip under key after the delay, unless it is empty or there is none.
  void _tooltip_schedule(const std::string& widget, const std::string& key);
  /// Where the controls of toplevel top are on the screen, as far as they are shown.
  std::vector<WindowPlace> _controls_on_screen(const std::string& top);
  void _fit_label(const std::string& label, const std::string& variable);

 public:
  /// Gives widget a tooltip (an empty tip shows none); called again, replaces its text.
  void set_tooltip(const std::string& widget, std::string_view tip);
  /// Shows the tips kept for the cells of tree while the pointer rests on one.
  void add_cell_tooltips(const std::string& tree);
  /// Makes label show the text of variable, shortened with an ellipsis in the middle when it
  /// is wider than the label's place, and then the full text as its tooltip.
  void fit_label(const std::string& label, const tk::TextVar& variable);

 private:
  /// Makes the export controller and gives it the document's images and the window's hooks.
  void create_export_controller();
  /// The rows of the window's own commands, gathered while the window is built.
  std::vector<tk::CommandRow> command_rows_;
  /// Makes the preview view, which registers its commands.
  void create_preview_view();
  /// Makes the list anew from paths, with these records and marks, and shows its first image;
  /// false when that image could not be opened.
  bool install_image_list(std::vector<std::string> paths,
                          std::map<std::string, ImageRecord> records = {},
                          std::map<std::string, std::string> marks = {});

  // Project files, recovery and line templates.
  /// Registers the project's commands and starts watching the output box.
  void create_project_session();
  /// Adds the project and template buttons to the file panel from row on.
  void create_project_buttons(const std::string& frame, int row);
  /// Something the project holds changed: marks it unsaved and arms the recovery timer.
  void project_changed();
  void update_window_title();
  /// Shows a project in the window: its list, lines, marks and output directory.
  void show_project(const doc::Project& project);
  bool confirm_closing_project();
  /// The template dialog's OK: applies the template to the current image, or to all when its
  /// check box says so, scaled per axis as paste does, as one undo step.
  void _template_dialog_ok();
  void _template_dialog_cancel();
  /// The open project, the recovery timer and the template dialog, with their commands.
  std::unique_ptr<ProjectSession> project_;

  /// Adds a command ::isp::<name> to the rows of the window's next table; unless while_busy, a
  /// call does nothing while an export runs.
  void command(const std::string& name, tk::Command body, bool while_busy = true);
  /// Registers the rows added since the last time as one table of the window.
  void register_command_rows();
  void register_commands();
  /// A pair of spacings in 96-dpi pixels, as -padx, -pady and -padding take them.
  tk::Obj pad(int a, int b) const;
  /// Writes the page texts for current_index.
  void show_page_texts();
  /// Shows in the preview's middle that the current image could not be shown, and why.
  void show_preview_failure(const std::string& reason);

  /// The one way results of other threads reach the event loop; what it drops when it goes
  /// (the image store's results, posted while its last tasks end) never runs.
  std::unique_ptr<tk::MainThread> main_thread_;
  /// The output box, the save button and the export; after the queue to the event loop so that
  /// its export stops first.
  std::unique_ptr<ExportController> export_;
  /// The settings kept between runs, and the panel of the export settings.
  std::unique_ptr<SettingsFile> settings_file_;
  std::unique_ptr<ExportSettingsPanel> export_settings_;

 public:
  SettingsFile& settings_file() { return *settings_file_; }
  ExportSettingsPanel& export_settings() { return *export_settings_; }
  /// Enables the save button while there are images and the export settings can name files.
  void update_save_button();

 private:
  /// Draws a split line on the preview through the display mapping, optionally tagged, dashed.
  void create_line_item(const doc::SplitLine& line, const std::string& tag = {},
                        bool dashed = false);
  /// The current record's gutters, found the first time they are needed.
  const GutterRuns* current_gutters();
  void draw_selection();
  void update_history_buttons();
  /// The current image's lines were placed for width x height and it decoded at another size:
  /// rescales them as one step, marks its row and says so in the status bar.
  void _adjust_lines_to_decoded_size(int width, int height);
  /// Gives the current image new lines as one undo step and selects select in them.
  void change_current_lines(std::string_view step, LineList next,
                            std::optional<std::size_t> select);
  /// The document's listener: shows the lines of the images that changed.
  void _on_lines_changed(const std::vector<std::size_t>& changed);
  /// Moves line index to a coordinate as one step (none when it stays) and reports it.
  void move_line_to(std::size_t index, double coordinate, std::string_view step,
                    std::optional<double> gap = std::nullopt);
  void delete_line(std::size_t index) override;
  ImageRecord* current_record();
  /// The pixels of the current image, or null when it is not shown.
  ImagePixels* current_pixels();
  void bind_history_keys();

  // What the preview asks of the window (see preview::PreviewOwner).
  std::shared_ptr<const img::Image> shown_image() override { return display_image; }
  doc::LineList& shown_lines() override { return *lines; }
  std::vector<img::Image>* reduced_copies() override;
  const GutterRuns* snap_gutters() override;
  preview::NewLineStyle new_line_style() override;
  void change_lines(std::string_view step, doc::LineList next) override;
  void move_line(std::size_t index, double coordinate, std::string_view step) override;
  void place_line(std::size_t index, double coordinate, double gap, std::string_view step) override;
  std::optional<std::size_t> selection() override { return line_list_->selection(); }
  void edit_line_position(std::size_t index) override;
  void draw_overlays() override;
  void show_pointer_readout(std::string_view text) override;
  std::pair<bool, bool> history_steps() override;

  // The even grid dialog's owner.
  std::optional<std::pair<int, int>> shown_image_size() override;
  void show_grid_preview(const std::optional<preview::GridChoice>& choice) override;
  void apply_even_grid(const preview::GridChoice& choice, bool all) override;
  std::vector<std::size_t> selected_images() const override { return image_list_->selected(); }
  void apply_even_grid_to_selected(const preview::GridChoice& choice) override;
  /// Gives the images (all when none are named) the lines of a choice, as one step.
  void apply_even_grid_to(const preview::GridChoice& choice,
                          const std::optional<std::vector<std::size_t>>& only);
  std::optional<preview::EvenGridValues> last_grid_values() override;
  void keep_grid_values(const preview::EvenGridValues& values) override;
  /// Whether an export runs: the preview and the dialog then ignore the user.
  bool busy() const override;
  std::unique_ptr<preview::EvenGridDialog> even_grid_;
  std::unique_ptr<preview::GutterSettingsDialog> gutter_settings_;

  // The line list's owner (with shown_lines, shown_image_size, move_line, delete_line, px, busy).
  void show_status(std::string_view text) override { set_status(text); }
  void show_selection() override { draw_selection(); }

  // The image list's owner (with ask_for_images, show_status, px, busy).
  std::size_t current_image() const override { return static_cast<std::size_t>(current_index); }
  bool has_pixels(const std::string& path) const override;
  void page_to(std::size_t index) override { show_image_at(static_cast<int>(index)); }
  void images_appended(std::size_t count, bool was_empty) override;

  /// Near the end, so that its commands go early when the window goes.
  std::unique_ptr<preview::PreviewView> preview_;
  /// The sidebar's two lists, with their commands.
  std::unique_ptr<preview::LineListPanel> line_list_;
  std::unique_ptr<images::ImageListPanel> image_list_;

  /// The window's own commands: the event handlers' table, made before the widgets that call
  /// them, then the keys' and tooltips'. Declared last so that they go first.
  std::vector<std::unique_ptr<tk::CommandTable>> commands_;
};

/// Renders the preview again when an image is current; bound to the main window's <Configure>.
void _refresh_canvas(ImageSplitter& splitter);

/// What start-up made: the interpreter with its main window, and how.
struct MainWindow {
  std::unique_ptr<tk::Interp> interp;
  DndOutcome dnd = DndOutcome::absent;
};

/// Options of start-up that tests change.
struct StartupOptions {
  /// The drag-and-drop package to look for.
  std::string dnd_package = "tkdnd";
  /// Runs in each new interpreter before the package is looked for.
  std::function<void(tk::Interp&)> prepare;
};

/// Creates the main window: with drag-and-drop support when the extension can be used, plainly
/// otherwise. Throws tk::Error when not even a plain window can be made (no display). With
/// `early`, an interpreter whose toolkit is already started (its main window perhaps on
/// show), that one is taken over instead of a new one.
MainWindow create_main_window(const StartupOptions& options = {},
                              std::unique_ptr<tk::Interp> early = nullptr);

/// The whole program as started from the command line: the batch mode, the answers given
/// without a window, or the window until it is closed; returns the exit status. `early` as for
/// create_main_window, for the window only.
int run_program(int argc, char** argv, std::unique_ptr<tk::Interp> early = nullptr);

/// Constructs the ImageSplitter on the main window and binds _refresh_canvas.
std::unique_ptr<ImageSplitter> start_application(MainWindow& window,
                                                 Platform platform = Platform::native());

/// Imports the files and folders given on the command line as the open dialog does; does
/// nothing without paths.
void import_start_paths(ImageSplitter& splitter, const std::vector<std::string>& paths);

}  // namespace app
