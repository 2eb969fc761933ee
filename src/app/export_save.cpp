/*
 * Runs the export of all split images in the background and reports how it ended.
 * save_all_split_images turns the images that have lines into jobs, puts the window into its busy
 * state and starts the engine. Progress and the final result are posted to the main thread, where
 * the Tk calls are made. _finish_export then takes the run apart, records what was exported and
 * shows the outcome. The lists in ExportRun and the engine's jobs share one index, which is how
 * results find their images.
 */
#include "app/failure_text.h"
#include "app/image_splitter.h"
#include "app/texts.h"
#include "base/unicode_trim.h"
#include "export/engine.h"
#include "store/decoded_image.h"

namespace app {

namespace {

// Controls whose disabled state bit the export sets (all of the window's are themed widgets).
bool is_control(const std::string& widget_class) {
  // The names are compared exactly with what "winfo class" returns. Frames, labels and canvases do
  // not match and are left alone.
  static const char* const kClasses[] = {"TButton", "TCheckbutton", "TRadiobutton", "TEntry",
                                         "TScale",  "TCombobox",    "TSpinbox",     "TMenubutton"};
  for (const char* name : kClasses) {
    if (widget_class == name) return true;
  }
  return false;
}

void collect_widgets(tk::Interp& root, const std::string& parent, std::vector<std::string>& out) {
  // Adds each child before its own children and leaves out the parent itself. The children of "."
  // include toplevels, so controls in other open windows are collected too.
  for (const tk::Obj& child : tk::split_list(root.eval({"winfo", "children", parent}))) {
    out.push_back(child.str());
    collect_widgets(root, child.str(), out);
  }
}

}  // namespace

ImageSplitter::ExportBusy::ExportBusy(ImageSplitter& owner) : owner_(owner) {
  // Set before the widgets are touched: end() does nothing unless this flag is set, and a second
  // export is refused while it is.
  owner_.exporting = true;
  tk::Interp& root = owner_.root;
  for (const std::string* widget : {&owner_.canvas, &owner_.sidebar_canvas}) {
    // Saved in the order canvas, sidebar; end() pairs them by index, so both lists must keep the
    // same order.
    saved_cursors_.push_back(root.eval({*widget, "cget", "-cursor"}).str());
    root.eval({*widget, "configure", "-cursor", "watch"});
  }
  std::vector<std::string> widgets;
  collect_widgets(root, ".", widgets);
  for (const std::string& widget : widgets) {
    // The save button has to stay enabled, because it serves as the cancel button during the
    // export.
    if (widget == owner_.save_button) continue;
    if (!is_control(root.eval({"winfo", "class", widget}).str())) continue;
    // A control that is already disabled is not recorded, so end() leaves it disabled instead of
    // enabling something the window had switched off.
    if (root.eval({widget, "instate", "disabled"}).str() == "1") continue;
    root.eval({widget, "state", "disabled"});
    disabled_.push_back(widget);
  }
  save_text_ = root.eval({owner_.save_button, "cget", "-text"}).str();
  root.eval({owner_.save_button, "configure", "-text", text::kCancelExportButton});
}

void ImageSplitter::ExportBusy::end() noexcept {
  // A second call finds the flag cleared and changes nothing, so the saved state is restored once.
  if (!owner_.exporting) return;
  // Cleared before the Tk calls, so that an error in one of them cannot leave the window unable to
  // export again.
  owner_.exporting = false;
  try {
    tk::Interp& root = owner_.root;
    const std::string* widgets[] = {&owner_.canvas, &owner_.sidebar_canvas};
    for (std::size_t i = 0; i < saved_cursors_.size(); ++i) {
      root.eval({*widgets[i], "configure", "-cursor", saved_cursors_[i]});
    }
    for (const std::string& widget : disabled_) root.eval({widget, "state", "!disabled"});
    root.eval({owner_.save_button, "configure", "-text", save_text_});
  } catch (const std::exception&) {
    // The window may be gone; nothing is left to show.
  }
}

void ImageSplitter::save_all_split_images() {
  if (exporting) return;
  if (image_paths.empty()) {
    root.eval({"tk_messageBox", "-type", "ok", "-icon", "warning", "-title", text::kWarningTitle,
               "-message", text::kOpenImagesFirst, "-parent", "."});
    return;
  }

  auto run = std::make_unique<ExportRun>();
  std::vector<exporting::ExportJob> jobs;
  for (const std::string& path : image_paths) {
    auto found = images_data.find(path);
    // Images without a record or without lines get no job, so a job's index is not its place in
    // image_paths. With three images of which the second has no lines, jobs 0 and 1 are the first
    // and third.
    if (found == images_data.end() || !found->second.lines || found->second.lines->empty()) {
      continue;
    }
    const ImageRecord& record = found->second;
    exporting::ExportJob job;
    job.image_path = path;
    // Pixels in memory are held by the export until it has written them; released ones are
    // decoded again when their turn comes, from the file the record knows.
    job.image = record.image;
    // A copy, so editing the lines during the export does not change what is being cut.
    job.lines = *record.lines;
    if (!record.image) {
      // Set only when the pixels are not in memory. It captures copies and not this, so it does
      // not depend on the window's records when it is called later.
      job.load = [path, identity = record.identity, ledger = pixel_ledger()] {
        try {
          return store::decode_file(path, ledger, identity).image;
        } catch (const store::FileChanged& e) {
          // Turns the store's exception into the engine's own, keeping the cause, so that the
          // failure can be told to the user as a file changed on disk.
          throw exporting::LoadError(e.what(), base::FailureCause::changed_on_disk);
        }
      };
    }
    // These three lists grow together so that one index fits them all. The lines are taken from
    // job before the move below empties it.
    run->paths.push_back(path);
    run->lines.push_back(job.lines);
    jobs.push_back(std::move(job));
  }

  // The engine takes the directory as typed, less the surrounding white space.
  run->location = base::trim_unicode_space(output_dir_var->get());
  // Returns before the busy state is entered, so there is nothing to restore on this path.
  if (jobs.empty()) {
    // With nothing to cut the outcome follows at once.
    show_export_outcome(exporting::ExportResult{}, run->location);
    return;
  }

  // While it runs the window shows it is busy and only the save button (now a cancel) answers.
  image_store->cancel_decode_ahead();
  // Decoding ahead stops for the length of the export; _finish_export starts it again.
  ahead_targets_.clear();
  run->busy = std::make_unique<ExportBusy>(*this);
  const std::string total = std::to_string(jobs.size());
  set_status(text::format(text::kSaveProgress, {{"done", "0"}, {"total", total}}));

  const tk::MainThread::Poster& poster = main_thread_->poster();
  exporting::ExportOptions options;
  options.style = platform.path_style;
  // The callback only posts, as Tk must be used from its own thread. The poster and the total are
  // captured by value because this function returns long before the last report.
  options.progress = [this, poster, total](int done, int) {
    poster.post_to_main([this, done, total] {
      // A report may still be queued when the run has ended; it must not overwrite the final
      // status.
      if (!export_run_) return;
      set_status(
          text::format(text::kSaveProgress, {{"done", std::to_string(done)}, {"total", total}}));
    });
  };
  // Copied out first, because run is null after the move on the next line.
  const std::string output_dir = run->location;
  export_run_ = std::move(run);
  // The finish callback also just posts. _finish_export destroys the engine, which joins its
  // thread, and a thread cannot join itself.
  export_run_->engine = std::make_unique<exporting::BackgroundExport>(
      std::move(jobs), output_dir, std::move(options),
      [this, poster](std::shared_ptr<exporting::ExportResult> result) {
        poster.post_to_main([this, result] { _finish_export(result); });
      });
}

void ImageSplitter::cancel_export() {
  // Only asks the engine to stop. The run stays in place until its result arrives in
  // _finish_export, marked as cancelled.
  if (export_run_ && export_run_->engine) export_run_->engine->cancel();
}

void ImageSplitter::_finish_export(const std::shared_ptr<exporting::ExportResult>& result) {
  if (!export_run_) return;
  // Taken out of the member first: the message boxes below run the event loop, and progress
  // reports handled there must find no run.
  std::unique_ptr<ExportRun> run = std::move(export_run_);
  // The thread has posted its last word; joining it takes no time.
  run->engine.reset();
  // The busy state goes before any message box, so the window is already back to normal while the
  // box is open.
  run->busy.reset();

  if (result) {
    // What this export wrote no longer counts as unexported.
    std::vector<bool> failed(run->paths.size(), false);
    // failure.job is an index into the job list, the same one that paths and lines use.
    for (const exporting::ExportFailure& failure : result->failures) failed[failure.job] = true;
    // Counts the first jobs_done jobs as handled. With 5 jobs, a cancel after 3 and a failure in
    // job 1, only jobs 0 and 2 are marked as exported.
    for (std::size_t i = 0; i < result->jobs_done && i < run->paths.size(); ++i) {
      auto found = images_data.find(run->paths[i]);
      // Stores the lines as they were when the export began, so later edits still count as
      // unexported. The record is looked up again because the image may no longer be there.
      if (!failed[i] && found != images_data.end()) found->second.exported_lines = run->lines[i];
    }
    if (result->cancelled) {
      const std::string message = text::format(
          text::kExportCancelled, {{"tile total", std::to_string(result->tiles_written)}});
      root.eval({"tk_messageBox", "-type", "ok", "-icon", "info", "-title", text::kCancelledTitle,
                 "-message", message, "-parent", "."});
      set_status(message);
    } else {
      show_export_outcome(*result, run->location);
    }
  } else {
    // A null result has no failures to list, so only the status line tells of it.
    set_status(text::kSaveFailed);
  }

  // The export held pixels beyond the budget's records; paging can decode ahead again.
  _release_over_budget();
  // Comes after the release above, so that decoding ahead starts once the surplus pixels have been
  // dealt with.
  _decode_neighbours_ahead();
  if (close_after_export) {
    // Cleared before the request, so a close that does not go through is not repeated after the
    // next export. By now the run is gone and the busy state is over.
    close_after_export = false;
    request_close();
  }
}

void ImageSplitter::show_export_outcome(const exporting::ExportResult& result,
                                        std::string location) {
  std::string failure_lines;
  for (const exporting::ExportFailure& failure : result.failures) {
    if (!failure_lines.empty()) failure_lines += "\n";
    failure_lines +=
        text::format(text::kImageError,
                     {{"file name", failure.file_name},
                      {"error text", failure_text(failure.cause, failure.access, failure.reason)}});
  }
  const std::string failed = std::to_string(result.failures.size());
  const std::string tiles = std::to_string(result.tile_total);
  // An empty location means the tiles went beside their source images, so the status names that
  // instead of showing a blank.
  if (location.empty()) location = std::string(text::kBesideSource);
  auto box = [this](std::string_view icon, std::string_view title, const std::string& message) {
    // tk_messageBox waits for an answer, so each status text below appears after the user has
    // closed the box.
    root.eval({"tk_messageBox", "-type", "ok", "-icon", icon, "-title", title, "-message", message,
               "-parent", "."});
  };

  // Tiles and failures together choose one of four outcomes: 12 tiles and no failure is a success,
  // 12 tiles and 1 failure a partial one, no tiles and 3 failures a complete failure, and neither
  // means there was nothing to save.
  if (result.tile_total > 0 && result.failures.empty()) {
    box("info", text::kSuccessTitle, text::format(text::kSavedTiles, {{"tile total", tiles}}));
    set_status(text::format(text::kSavedAll, {{"location", location}}));
  } else if (result.tile_total > 0) {
    // Some images failed: that is not a success.
    box("warning", text::kPartlyDoneTitle,
        text::format(text::kSavedTiles, {{"tile total", tiles}}) +
            std::string(text::kFailedHeading) + failure_lines);
    set_status(text::format(text::kSavedSomeFailed,
                            {{"tile total", tiles}, {"failed", failed}, {"location", location}}));
  } else if (!result.failures.empty()) {
    box("warning", text::kWarningTitle,
        std::string(text::kNothingToSave) + std::string(text::kFailedHeading) + failure_lines);
    set_status(text::format(text::kSaveAllFailed, {{"failed", failed}}));
  } else {
    box("warning", text::kWarningTitle, std::string(text::kNothingToSave));
    set_status(text::kSaveFailed);
  }
}

}  // namespace app
