#pragma once

// The export's part of the window: the output-directory box, the save button and the export
// it starts, with the busy state while the export runs and its outcome when it is done.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/export_preview_window.h"
#include "app/export_results_window.h"
#include "base/path_style.h"
#include "document/split_line.h"
#include "export/engine.h"
#include "export/export_ledger.h"
#include "export/plan.h"
#include "tk/command_table.h"
#include "tk/interp.h"
#include "tk/main_thread.h"
#include "tk/text_var.h"

namespace app {

/// What an export takes from the document: its images, each with the way to its pixels.
struct ExportSources {
  std::vector<exporting::PlanSource> sources;
  std::vector<exporting::ImagePixels> pixels;  // one per source
};

/// What the export needs of the window that owns it.
struct ExportHooks {
  /// Whether the window holds any image.
  std::function<bool()> has_images;
  /// The images with their lines and pixels, in list order.
  std::function<ExportSources()> collect;
  /// An export is about to take the processor and the memory.
  std::function<void()> before_run;
  /// The export wrote every tile of the image at path, cut along lines.
  std::function<void(const std::string& path, const std::vector<doc::SplitLine>& lines)> written;
  /// The export is over: what it held is let go.
  std::function<void()> after_run;
  std::function<void(std::string_view)> set_status;
  /// How tiles are named, encoded and cut (the defaults when not given).
  std::function<exporting::ExportSettings()> settings;
  /// Whether those settings can name files; the save does nothing while they cannot.
  std::function<bool()> settings_valid;
  /// Closes the main window without asking again.
  std::function<void()> close_window;
  /// Opens a folder in the desktop's file manager; the results window's "打开文件夹".
  std::function<void(const std::string& folder)> open_folder;
};

/// Owns the output-directory variables, the running export, its progress bar, the plan window,
/// the results window and the Tcl commands of them (::isp::save_all_split_images,
/// open_export_preview, choose_output_dir, reset_output_dir, _sync_output_mode), which go with
/// it.
class ExportController {
 public:
  /// main_thread: how the export's thread reaches the event loop.
  ExportController(tk::Interp& root, base::PathStyle style, tk::MainThread::Poster main_thread,
                   ExportHooks hooks);
  /// Cancels a running export and waits for its tiles in flight.
  ~ExportController();
  ExportController(const ExportController&) = delete;
  ExportController& operator=(const ExportController&) = delete;

  /// Takes the widgets the window made: the save button (a cancel while busy), the output box
  /// and the widgets that show the busy cursor; starts the mode text's trace and makes the
  /// progress bar that shows over the status bar's right end while an export runs.
  void attach(std::string save_button, std::string output_dir_entry,
              std::vector<std::string> cursor_widgets, std::string status_bar);

  tk::TextVar& output_dir_var() { return *output_dir_var_; }
  tk::TextVar& output_mode_var() { return *output_mode_var_; }
  /// Whether an export runs.
  bool busy() const { return exporting_; }

  void choose_output_dir();
  void set_output_dir(std::string_view folder);
  void reset_output_dir();
  /// Brings the mode text in line with the output box's text; runs at every change of it.
  void _sync_output_mode();
  /// Plans the export of every image with lines and runs the plan on other threads while the
  /// event loop goes on; shows its outcome when it is done. Does nothing while an export runs.
  /// A custom output directory that cannot take files stops it before anything is decoded;
  /// tiles of earlier exports that this one does not write are asked about first.
  void save_all_split_images();
  /// The same for the images of these paths alone (the plan window's choice).
  void export_images(const std::vector<std::string>& paths);
  /// Opens the plan window ("导出预览") over the current images; decodes nothing.
  void open_export_preview();
  /// The plan window while it is (or was last) open; null before.
  ExportPreviewWindow* preview_window() { return preview_.get(); }
  /// The results window of the last export with many failures; null before.
  ExportResultsWindow* results_window() { return results_.get(); }
  /// The progress bar and its remaining-time label.
  std::string progress_bar() const { return progress_frame_ + ".bar"; }
  std::string progress_label() const { return progress_frame_ + ".eta"; }
  /// Stops the export after the tiles in flight; it then reports what it wrote.
  void cancel_export();
  /// Closes the window once the running export stopped (cancelled at once).
  void close_after_export();
  /// Shows how an export went: a message box first, then the status bar.
  void show_export_outcome(const exporting::ExportResult& result, std::string location);
  /// Takes in the end of the export, on the event loop: marks what was written, shows the
  /// outcome, and closes the window when that was asked for meanwhile.
  void _finish_export(const std::shared_ptr<exporting::ExportResult>& result);

 private:
  /// Marks the window busy for the life of an export: the busy cursor over the cursor widgets,
  /// every control but the save button disabled and the save button reading "取消导出"; end()
  /// (or the destructor) undoes all of it.
  class Busy {
   public:
    explicit Busy(ExportController& owner);
    ~Busy() { end(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    void end() noexcept;

   private:
    ExportController& owner_;
    std::vector<std::string> saved_cursors_;
    std::vector<std::string> disabled_;  // the controls this disabled
    std::string save_text_;
  };

  // The export under way, and what it needs at its end.
  struct Run {
    std::vector<std::string> paths;                  // per planned image
    std::vector<std::vector<doc::SplitLine>> lines;  // per planned image, as cut
    std::vector<exporting::PlannedImage> images;     // the plan's images, for the ledger
    std::string location;                            // the output directory as typed, trimmed
    std::string folder;                              // what the results window opens
    std::unique_ptr<Busy> busy;
    std::unique_ptr<exporting::BackgroundExport> engine;
  };

  // Tiles written so far, counted on the export's thread and shown by the event loop.
  struct Progress {
    std::atomic<int> tiles{0};
    std::atomic<bool> posted{false};
    int total = 0;
    std::chrono::steady_clock::time_point start;
  };

  std::vector<tk::CommandRow> command_rows();
  /// The export of the images with lines (of `only` when given).
  void run_export(const std::vector<std::string>* only);
  /// Asks about the old tiles of the plan's images; false when the user cancelled.
  bool ask_about_old_tiles(exporting::ExportPlan& plan);
  void show_progress(Progress& progress);
  void hide_progress();

  tk::Interp& root_;
  base::PathStyle style_;
  tk::MainThread::Poster main_thread_;
  /// Work posted by the export's thread runs only while this lives.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  ExportHooks hooks_;
  std::string save_button_, output_dir_entry_;
  std::vector<std::string> cursor_widgets_;
  std::optional<tk::TextVar> output_dir_var_;
  std::optional<tk::TextVar> output_mode_var_;
  bool exporting_ = false;
  bool close_after_export_ = false;
  std::unique_ptr<Run> run_;
  std::shared_ptr<Progress> progress_;
  std::string status_bar_, progress_frame_ = ".export_progress";
  exporting::ExportLedger ledger_;
  /// Blank tiles the last export of each image left unwritten, for the plan window.
  std::unordered_map<std::string, int> blank_skipped_;
  std::string outcome_folder_;  // what the next results window opens
  std::unique_ptr<ExportPreviewWindow> preview_;
  std::unique_ptr<ExportResultsWindow> results_;
  // Last, so that no command outlives what it calls.
  std::unique_ptr<tk::CommandTable> commands_;
};

}  // namespace app
