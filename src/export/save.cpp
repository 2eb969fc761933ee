/*
 * Exports every open image that has lines and tells the user how it went. save_all_split_images
 * turns the image records into jobs, hands them to export_tiles while ExportBusy marks the window
 * as busy, notes the exported lines in the records and passes the result to show_export_outcome.
 * Failures refer to jobs by index, so the job list must keep its order until they have been
 * matched.
 */
#include "app/failure_text.h"
#include "app/image_splitter.h"
#include "app/texts.h"
#include "base/unicode_trim.h"
#include "export/engine.h"

namespace app {

// Saves the cursors in the order canvas, then sidebar; end() gives them back by position and must
// list the widgets the same way.
ImageSplitter::ExportBusy::ExportBusy(ImageSplitter& owner) : owner_(owner) {
  owner_.exporting = true;
  for (const std::string* widget : {&owner_.canvas, &owner_.sidebar_canvas}) {
    saved_cursors_.push_back(owner_.root.eval({*widget, "cget", "-cursor"}).str());
    owner_.root.eval({*widget, "configure", "-cursor", "watch"});
  }
}

// A second call does nothing, as the flag is already down. The flag falls before the cursors are
// restored, so a failing widget call cannot leave the program marked as exporting.
void ImageSplitter::ExportBusy::end() noexcept {
  if (!owner_.exporting) return;
  owner_.exporting = false;
  try {
    const std::string* widgets[] = {&owner_.canvas, &owner_.sidebar_canvas};
    for (std::size_t i = 0; i < saved_cursors_.size(); ++i) {
      owner_.root.eval({*widgets[i], "configure", "-cursor", saved_cursors_[i]});
    }
  } catch (const std::exception&) {
    // The window may be gone; nothing is left to show.
  }
}

void ImageSplitter::save_all_split_images() {
  if (image_paths.empty()) {
    root.eval({"tk_messageBox", "-type", "ok", "-icon", "warning", "-title", text::kWarningTitle,
               "-message", text::kOpenImagesFirst, "-parent", "."});
    return;
  }

  std::vector<exporting::ExportJob> jobs;
  for (const std::string& path : image_paths) {
    auto found = images_data.find(path);
    // Images without lines are passed over, so the job list can be empty even with images open.
    if (found == images_data.end() || !found->second.lines || found->second.lines->empty()) {
      continue;
    }
    exporting::ExportJob job{path, found->second.image, *found->second.lines, {}};
    // The loader holds its own copy of the path and does not depend on image_paths when it is
    // called.
    if (!job.image) {
      // An image given lines without being shown is decoded only now.
      job.load = [path] { return std::make_shared<const img::Image>(img::open_image(path)); };
    }
    jobs.push_back(std::move(job));
  }

  // The engine takes the directory as typed, less the surrounding white space.
  std::string location = base::trim_unicode_space(output_dir_var->get());
  const std::string output_dir = location;

  std::string total = std::to_string(jobs.size());
  auto show_progress = [this, &total](int done) {
    set_status(
        text::format(text::kSaveProgress, {{"done", std::to_string(done)}, {"total", total}}));
    // Redraws only: no user input may run while the export holds the records.
    root.update_idletasks();
  };
  // While it runs the window shows it is busy and ignores presses and buttons.
  ExportBusy busy(*this);
  // With nothing to cut the outcome follows at once.
  if (!jobs.empty()) show_progress(0);
  exporting::ExportOptions options;
  options.style = platform.path_style;
  // The callback refers to locals of this method, so options must not outlive the call. The second
  // argument is ignored because the total is already known here.
  options.progress = [&show_progress](int done, int) { show_progress(done); };
  exporting::ExportResult result = exporting::export_tiles(jobs, output_dir, options);
  // Ended by hand before the outcome is shown; otherwise the watch cursor and the exporting flag
  // would stay on while a message box waits for the user.
  busy.end();

  // What this export wrote no longer counts as unexported.
  std::vector<bool> failed(jobs.size(), false);
  for (const exporting::ExportFailure& failure : result.failures) failed[failure.job] = true;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    auto found = images_data.find(jobs[i].image_path);
    // Records the lines handed to the engine, taken from the job. The record is looked up again by
    // path, and one no longer there is skipped.
    if (!failed[i] && found != images_data.end()) found->second.exported_lines = jobs[i].lines;
  }
  show_export_outcome(result, location);
}

void ImageSplitter::show_export_outcome(const exporting::ExportResult& result,
                                        std::string location) {
  // One line for each failed image; the break goes in front of all but the first, so the text does
  // not end in an empty line.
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
  // An empty location means the tiles went beside their images, so the status text says that
  // instead of showing a blank.
  if (location.empty()) location = std::string(text::kBesideSource);
  auto box = [this](std::string_view icon, std::string_view title, const std::string& message) {
    root.eval({"tk_messageBox", "-type", "ok", "-icon", icon, "-title", title, "-message", message,
               "-parent", "."});
  };

  // Tiles and failures together choose the outcome: 12 tiles and no failure is a success, 12 and 1
  // is partly done, 0 and 2 means all failed, and 0 and 0 means there was nothing to save.
  if (result.tile_total > 0 && result.failures.empty()) {
    box("info", text::kSuccessTitle, text::format(text::kSavedTiles, {{"tile total", tiles}}));
    // tk_messageBox returns only once the user closes it, so the status line changes after that.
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
    // Reached with neither tiles nor failures, for instance when no open image has lines.
    box("warning", text::kWarningTitle, std::string(text::kNothingToSave));
    set_status(text::kSaveFailed);
  }
}

}  // namespace app
