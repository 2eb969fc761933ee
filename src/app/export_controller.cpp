/*
 * Turns the user's split lines into tile files without blocking the Tk event loop. Tcl commands,
 * or the preview's choice of images, lead into one planning routine, which checks the folder,
 * builds the plan, asks about leftover tiles and hands plan and pixels to a background engine. The
 * engine's callbacks run off the event loop, so they only count or post; Tcl calls and controller
 * state stay on the event loop. A run counts as under way from the moment its busy guard is built
 * until the posted finish step releases it, records what was written and reports. The widgets must
 * have been attached before a run starts.
 */
#include "app/export_controller.h"

#include <algorithm>
#include <set>

#include "base/path_norm.h"
#include "base/path_parts.h"
#include "base/unicode_trim.h"
#include "document/grid.h"
#include "export/output_check.h"
#include "image/header.h"
#include "ui/failure_text.h"
#include "ui/texts.h"

namespace app {

namespace {

// Controls whose disabled state bit the export sets (all of the window's are themed widgets).
bool is_control(const std::string& widget_class) {
  // The match is exact and separates themed classes from classic ones: "TButton" passes, "Button"
  // and "TFrame" do not. Busy relies on this, because it sends "instate" and "state", which
  // classic Tk widgets do not understand and would answer with an error.
  static const char* const kClasses[] = {"TButton", "TCheckbutton", "TRadiobutton", "TEntry",
                                         "TScale",  "TCombobox",    "TSpinbox",     "TMenubutton"};
  for (const char* name : kClasses) {
    if (widget_class == name) return true;
  }
  return false;
}

// Walks depth first and lists a parent before its children, leaving out the starting widget
// itself. With .a holding .a.b, and .c beside it, the result is .a, .a.b, .c. Toplevels are
// children in Tk too, so the controls of other open windows are found as well.
void collect_widgets(tk::Interp& root, const std::string& parent, std::vector<std::string>& out) {
  for (const tk::Obj& child : tk::split_list(root.eval({"winfo", "children", parent}))) {
    out.push_back(child.str());
    collect_widgets(root, child.str(), out);
  }
}

// An image the document has no size for yet: its header says.
exporting::ImageSize header_size(const std::string& path) {
  // Handed to plan_export as a callback by both the export and the preview, so the two work from
  // the same sizes.
  const img::HeaderSize size = img::read_header(path);
  return {size.width, size.height};
}

// How many error lines a message box shows; the results window lists them all.
constexpr std::size_t kBoxErrorLines = 10;

std::string size_text(exporting::ImageSize size) {
  return text::format(text::kPreviewSize,
                      {{"w", std::to_string(size.width)}, {"h", std::to_string(size.height)}});
}

// An empty location means each result goes beside its source image. The returned words are for
// display, so code that needs a real folder must test the location before it passes through here.
std::string location_text(const std::string& location) {
  return location.empty() ? std::string(text::kBesideSource) : location;
}

}  // namespace

ExportController::ExportController(tk::Interp& root, base::PathStyle style,
                                   tk::MainThread::Poster main_thread, ExportHooks hooks)
    : root_(root), style_(style), main_thread_(std::move(main_thread)), hooks_(std::move(hooks)) {
  // Both variables start in agreement, an empty box and the default mode text, so nothing has to
  // be synchronised until the box first changes.
  output_dir_var_.emplace(root_, "::isp::output_dir_var", "");
  output_mode_var_.emplace(root_, "::isp::output_mode_var", text::kOutputModeDefault);
  commands_ =
      std::make_unique<tk::CommandTable>(root_, command_rows(), [this] { return exporting_; });
}

ExportController::~ExportController() {
  // The commands go first so that no script can call into a controller that is being taken down.
  // Run's members are then destroyed in reverse order of declaration: the engine, with its thread,
  // before the busy guard that gives the window back.
  commands_.reset();
  // Joins the export's thread before anything it reports to goes.
  run_.reset();
}

std::vector<tk::CommandRow> ExportController::command_rows() {
  auto call = [this](void (ExportController::*method)()) { return tk::call_member(this, method); };
  return {
      // While an export runs the save button cancels it.
      {"::isp::save_all_split_images",
       [this](const tk::Args&) -> tk::Reply {
         // The branch is taken at the time of the click, so one button and one command serve both
         // meanings. Busy sets exporting_ and changes the button's text together, which keeps the
         // label in step with what a click does.
         if (exporting_) {
           cancel_export();
         } else {
           save_all_split_images();
         }
         return {};
       },
       true},
      {"::isp::open_export_preview", call(&ExportController::open_export_preview), false},
      {"::isp::choose_output_dir", call(&ExportController::choose_output_dir), false},
      {"::isp::reset_output_dir", call(&ExportController::reset_output_dir), false},
      {"::isp::_sync_output_mode", call(&ExportController::_sync_output_mode), true},
  };
}

void ExportController::attach(std::string save_button, std::string output_dir_entry,
                              std::vector<std::string> cursor_widgets, std::string status_bar) {
  // These paths are used without a check by Busy, set_output_dir and run_export, so attach has to
  // come before any of them.
  save_button_ = std::move(save_button);
  output_dir_entry_ = std::move(output_dir_entry);
  cursor_widgets_ = std::move(cursor_widgets);
  status_bar_ = std::move(status_bar);
  // Placed over the status bar's right end only while an export runs; the text stays visible.
  root_.eval({"ttk::frame", progress_frame_});
  root_.eval({"ttk::label", progress_label(), "-text", ""});
  root_.eval({"pack", progress_label(), "-side", "left", "-padx", tk::Obj::list({0, 8})});
  root_.eval({"ttk::progressbar", progress_bar(), "-orient", "horizontal", "-length", 180, "-mode",
              "determinate", "-maximum", 1, "-value", 0});
  root_.eval({"pack", progress_bar(), "-side", "left"});
  // The mode text follows every change of the box's text, whoever makes it.
  root_.eval({"trace", "add", "variable", output_dir_var_->name(), "write",
              tk::Obj::list({"::isp::_sync_output_mode"})});
}

void ExportController::choose_output_dir() {
  std::string folder = root_.eval({"tk_chooseDirectory", "-title", text::kChooseDirTitle}).str();
  // Tk returns an empty string when the dialog is cancelled. Leaving here keeps the folder already
  // chosen, where passing the string on would clear it.
  if (folder.empty()) return;
  set_output_dir(folder);
}

void ExportController::set_output_dir(std::string_view folder) {
  // Writing the variable fires the trace set up in attach, which updates the mode text; no
  // explicit call is needed here or in reset_output_dir.
  output_dir_var_->set(base::normalize_path(folder, style_));
  // Long paths show their end, where the folder's own name is.
  root_.eval({output_dir_entry_, "xview", "moveto", 1.0});
}

void ExportController::reset_output_dir() {
  output_dir_var_->set("");
  hooks_.set_status(text::kOutputReset);
}

void ExportController::_sync_output_mode() {
  // A box with nothing but spaces counts as blank. run_export trims the same way before it decides
  // whether there is a folder to check, so the mode text and the export agree.
  const bool blank = base::trim_unicode_space(output_dir_var_->get()).empty();
  output_mode_var_->set(blank ? text::kOutputModeDefault : text::kOutputModeCustom);
}

ExportController::Busy::Busy(ExportController& owner) : owner_(owner) {
  // Set before any widget is touched; from here run_export and open_export_preview return at once.
  owner_.exporting_ = true;
  tk::Interp& root = owner_.root_;
  for (const std::string& widget : owner_.cursor_widgets_) {
    // Cursors are saved in the order of cursor_widgets_ and end() pairs them again by index, so
    // that list must not change while a guard lives.
    saved_cursors_.push_back(root.eval({widget, "cget", "-cursor"}).str());
    root.eval({widget, "configure", "-cursor", "watch"});
  }
  std::vector<std::string> widgets;
  collect_widgets(root, ".", widgets);
  for (const std::string& widget : widgets) {
    // The save button has to stay enabled, since it is the way to cancel.
    if (widget == owner_.save_button_) continue;
    if (!is_control(root.eval({"winfo", "class", widget}).str())) continue;
    // A control that was already disabled is not recorded, so end() does not enable something the
    // window had switched off for its own reasons.
    if (root.eval({widget, "instate", "disabled"}).str() == "1") continue;
    root.eval({widget, "state", "disabled"});
    disabled_.push_back(widget);
  }
  // The old text is read before it is overwritten, so whatever the button said comes back
  // afterwards.
  save_text_ = root.eval({owner_.save_button_, "cget", "-text"}).str();
  root.eval({owner_.save_button_, "configure", "-text", text::kCancelExportButton});
}

void ExportController::Busy::end() noexcept {
  // Makes a second call harmless: the destructor calls end() too. The flag is cleared before any
  // Tcl call, so a failing widget command cannot leave the controller busy for good.
  if (!owner_.exporting_) return;
  owner_.exporting_ = false;
  try {
    tk::Interp& root = owner_.root_;
    // Bounded by the saved cursors rather than the widgets, so only widgets whose cursor was
    // really read are restored.
    for (std::size_t i = 0; i < saved_cursors_.size(); ++i) {
      root.eval({owner_.cursor_widgets_[i], "configure", "-cursor", saved_cursors_[i]});
    }
    for (const std::string& widget : disabled_) root.eval({widget, "state", "!disabled"});
    root.eval({owner_.save_button_, "configure", "-text", save_text_});
  } catch (const std::exception&) {
    // The window may be gone; nothing is left to show.
  }
}

void ExportController::save_all_split_images() { run_export(nullptr); }

void ExportController::export_images(const std::vector<std::string>& paths) { run_export(&paths); }

void ExportController::run_export(const std::vector<std::string>* only) {
  // Covers callers that do not come through the save button, such as a preview window still open
  // while an export runs.
  if (exporting_) return;
  if (!hooks_.has_images()) {
    root_.eval({"tk_messageBox", "-type", "ok", "-icon", "warning", "-title", text::kWarningTitle,
                "-message", text::kOpenImagesFirst, "-parent", "."});
    return;
  }

  // Returns without a message of its own. When the hook is not given, the settings count as valid.
  if (hooks_.settings_valid && !hooks_.settings_valid()) return;
  ExportSources work = hooks_.collect();
  const std::string location = base::trim_unicode_space(output_dir_var_->get());
  std::set<std::string> chosen;
  // A null `only` means every image, while an empty list means none; wanted() keeps the two apart
  // by testing the pointer first.
  if (only) chosen.insert(only->begin(), only->end());
  auto wanted = [&](const std::string& path) { return !only || chosen.count(path) > 0; };
  // The folder is checked only if some wanted image has lines. Otherwise there is nothing to
  // write, and the user should hear that instead of a complaint about the folder.
  const bool any_lines = std::any_of(work.sources.begin(), work.sources.end(), [&](auto& source) {
    return !source.lines.empty() && wanted(source.path);
  });
  // A folder that cannot take files fails every image alike: said once, before any decode.
  if (any_lines && !location.empty()) {
    if (std::optional<exporting::PlanFailure> failure = exporting::check_output_folder(location)) {
      const std::string message = text::format(
          text::kOutputUnusable,
          {{"location", location},
           {"reason", failure_text(failure->cause, FileAccess::write, failure->reason)}});
      root_.eval({"tk_messageBox", "-type", "ok", "-icon", "warning", "-title", text::kWarningTitle,
                  "-message", message, "-parent", "."});
      hooks_.set_status(text::kSaveFailedOutput);
      return;
    }
  }

  // Planned over every image with lines, so that result folders are those of a whole export.
  exporting::PlanSettings settings{output_dir_var_->get(), style_};
  if (hooks_.settings) settings.tiles = hooks_.settings();
  exporting::ExportPlan plan = exporting::plan_export(work.sources, settings, header_size);
  if (only) {
    // Dropping entries does not disturb image.source, which indexes work.sources and not the plan.
    // If only the third of four images is kept, plan.images has one entry at index 0 whose source
    // is still 2.
    std::erase_if(plan.images,
                  [&](const exporting::PlannedImage& image) { return !wanted(image.image_path); });
  }
  // Nothing has been marked busy or written yet, so cancelling the question needs no undoing.
  if (!ask_about_old_tiles(plan)) return;

  auto run = std::make_unique<Run>();
  run->location = plan.location;
  run->folder = plan.location;
  std::vector<exporting::ImagePixels> pixels;
  // Everything built here is parallel to plan.images, not to the sources. The job numbers in the
  // engine's result index these same lists in _finish_export.
  for (const exporting::PlannedImage& image : plan.images) {
    run->paths.push_back(image.image_path);
    run->lines.push_back(work.sources[image.source].lines);
    pixels.push_back(std::move(work.pixels[image.source]));
    // With no output directory, the folder to open is the parent of the first planned image's
    // result folder; later images do not change it.
    if (run->folder.empty()) run->folder = base::dir_name(image.result_folder, style_);
  }
  // Copied because the plan itself is moved into the engine below, while the ledger needs these
  // images once the run is over.
  run->images = plan.images;
  if (plan.images.empty()) {
    // With nothing to cut the outcome follows at once.
    show_export_outcome(exporting::ExportResult{}, run->location);
    return;
  }

  // While it runs the window shows it is busy and only the save button (now a cancel) answers.
  hooks_.before_run();
  run->busy = std::make_unique<Busy>(*this);
  const std::string total = std::to_string(plan.images.size());
  hooks_.set_status(text::format(text::kSaveProgress, {{"done", "0"}, {"total", total}}));
  progress_ = std::make_shared<Progress>();
  // Read now, before the plan is moved away.
  progress_->total = plan.tile_count();
  progress_->start = std::chrono::steady_clock::now();
  // Drawn once before the frame is placed, so the bar appears at zero with no remaining time.
  show_progress(*progress_);
  root_.eval({"place", progress_frame_, "-in", status_bar_, "-relx", 1.0, "-rely", 0.5, "-anchor",
              "e", "-x", -6});

  // The posted closures hold a bare `this`, which may be gone by the time they run. Each tests
  // this weak pointer before touching a member. The test cannot race with the destructor as long
  // as both happen on the event loop's thread.
  const std::weak_ptr<int> life = life_;
  exporting::ExportOptions options;
  options.progress = [this, life, poster = main_thread_, total](int done, int) {
    poster.post_to_main([this, life, done, total] {
      // run_ is emptied at the start of _finish_export, so a count that arrives late cannot
      // overwrite the outcome in the status bar.
      if (life.expired() || !run_) return;
      hooks_.set_status(
          text::format(text::kSaveProgress, {{"done", std::to_string(done)}, {"total", total}}));
    });
  };
  // One post at a time however fast tiles come: the event loop reads the count when it runs.
  options.tile_written = [this, life, poster = main_thread_, progress = progress_] {
    progress->tiles.fetch_add(1);
    // The first tile sets the flag and posts; further tiles only raise the count until that post
    // runs. Five quick tiles thus cost one redraw, which shows all five.
    if (progress->posted.exchange(true)) return;
    poster.post_to_main([this, life, progress] {
      // Cleared before the count is read. A tile counted after the read then finds the flag down
      // and posts again; clearing it afterwards could leave that tile unshown until the next one.
      progress->posted.store(false);
      // Comparing the pointers drops a post left over from an earlier export, which would
      // otherwise draw its count over the current one.
      if (life.expired() || progress_ != progress) return;
      show_progress(*progress);
    });
  };
  // Stored before the engine is built, so the run is in place when its first posts are handled.
  run_ = std::move(run);
  run_->engine = std::make_unique<exporting::BackgroundExport>(
      std::move(plan), std::move(pixels), std::move(options),
      [this, life, poster = main_thread_](std::shared_ptr<exporting::ExportResult> result) {
        poster.post_to_main([this, life, result] {
          if (!life.expired()) _finish_export(result);
        });
      });
}

bool ExportController::ask_about_old_tiles(exporting::ExportPlan& plan) {
  int images = 0, tiles = 0;
  for (const exporting::PlannedImage& image : plan.images) {
    if (image.other_tiles.empty()) continue;
    ++images;
    tiles += static_cast<int>(image.other_tiles.size());
  }
  // Without leftovers there is no question. Counts of 4, 0 and 2 leftover tiles would ask about 2
  // images and 6 tiles.
  if (images == 0) return true;
  const std::string question =
      text::format(text::kOldTilesQuestion,
                   {{"images", std::to_string(images)}, {"tiles", std::to_string(tiles)}});
  // Keeping the files is the default: a stray Return deletes nothing.
  const std::string answer =
      root_
          .eval({"tk_messageBox", "-type", "yesnocancel", "-icon", "question", "-default", "no",
                 "-title", text::kConfirmTitle, "-message", question, "-parent", "."})
          .str();
  if (answer == "cancel") return false;
  if (answer == "yes") {
    // Only marks the plan; nothing is deleted here. On "no" the marks stay as planned and the
    // export goes on.
    for (exporting::PlannedImage& image : plan.images) image.remove_other_tiles = true;
  }
  return true;
}

void ExportController::show_progress(Progress& progress) {
  const int done = progress.tiles.load();
  // The maximum is kept at 1 or more so that a plan without tiles still gives the bar a valid
  // range, and the value is held within it.
  root_.eval({progress_bar(), "configure", "-maximum", std::max(progress.total, 1), "-value",
              std::min(done, std::max(progress.total, 1))});
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
  std::string eta;
  // The first seconds say too little about the rate to promise anything.
  if (elapsed >= 2.0 && done > 0 && done < progress.total) {
    // Assumes the remaining tiles take as long as the finished ones did on average. After 30
    // seconds with 20 of 90 tiles done, 30 * 70 / 20 gives 105 seconds, shown as 1 minute and 45
    // seconds. The test for done > 0 also prevents a division by zero.
    const long left = std::lround(elapsed * (progress.total - done) / done);
    eta = text::format(text::kRemaining, {{"minutes", std::to_string(left / 60)},
                                          {"seconds", std::to_string(left % 60)}});
  }
  root_.eval({progress_label(), "configure", "-text", eta});
}

void ExportController::hide_progress() {
  // Letting go of progress_ first makes any tile post still queued fail its pointer comparison, so
  // it cannot redraw the bar after it is hidden.
  progress_.reset();
  root_.eval({"place", "forget", progress_frame_});
  root_.eval({progress_label(), "configure", "-text", ""});
  root_.eval({progress_bar(), "configure", "-value", 0});
}

void ExportController::open_export_preview() {
  if (exporting_) return;
  if (!hooks_.has_images()) {
    root_.eval({"tk_messageBox", "-type", "ok", "-icon", "warning", "-title", text::kWarningTitle,
                "-message", text::kOpenImagesFirst, "-parent", "."});
    return;
  }
  // Planned from the same hooks, folder text and size reader as run_export, so the rows describe
  // what an export started now would do.
  ExportSources work = hooks_.collect();
  exporting::PlanSettings settings{output_dir_var_->get(), style_};
  if (hooks_.settings) settings.tiles = hooks_.settings();
  const exporting::ExportPlan plan = exporting::plan_export(work.sources, settings, header_size);
  std::vector<PreviewRow> rows;
  int images = 0, tiles = 0;
  for (const exporting::PlannedImage& image : plan.images) {
    const std::vector<doc::SplitLine>& lines = work.sources[image.source].lines;
    PreviewRow row;
    row.image_path = image.image_path;
    row.file_name = image.file_name;
    row.folder = image.result_folder;
    std::vector<std::string> status;
    if (image.failure) {
      status.push_back(failure_text(image.failure->cause, FileAccess::read, image.failure->reason));
      // Tiles too large for WebP cannot be written: the image is left out unless chosen.
      if (image.failure->cause == base::FailureCause::over_webp_limit) row.checked = false;
    } else {
      // Boundaries include both outer edges, hence one more than the cells between them: 0, 300
      // and 900 enclose two rows.
      const std::size_t rows_of_grid = doc::row_boundaries(lines, image.size.height).size() - 1;
      const std::size_t columns = doc::column_boundaries(lines, image.size.width).size() - 1;
      row.tiles = text::format(text::kPreviewGrid, {{"rows", std::to_string(rows_of_grid)},
                                                    {"columns", std::to_string(columns)},
                                                    {"count", std::to_string(image.tiles.size())}});
      const exporting::TileSizes sizes = exporting::tile_sizes(image);
      row.sizes =
          sizes.smallest == sizes.largest
              ? size_text(sizes.smallest)
              : text::format(text::kPreviewSizeRange, {{"smallest", size_text(sizes.smallest)},
                                                       {"largest", size_text(sizes.largest)}});
      // The ledger is filled by _finish_export for images written without failure. Such an image
      // starts unticked, and the notes about files on disk are skipped for it.
      if (ledger_.unchanged(image, lines)) {
        row.checked = false;
        status.push_back(std::string(text::kStatusUnchanged));
      } else {
        const auto on_disk = std::count_if(image.tiles.begin(), image.tiles.end(),
                                           [](const auto& tile) { return tile.on_disk; });
        // "New" requires that neither planned nor leftover tiles exist. The next two notes can
        // both apply: 3 planned files present and 2 leftovers yield one of each.
        if (on_disk == 0 && image.other_tiles.empty())
          status.push_back(std::string(text::kStatusNew));
        if (on_disk > 0) {
          status.push_back(text::format(text::kStatusReplaces, {{"n", std::to_string(on_disk)}}));
        }
        if (!image.other_tiles.empty()) {
          status.push_back(text::format(text::kStatusOldTiles,
                                        {{"n", std::to_string(image.other_tiles.size())}}));
        }
      }
      if (image.empty_cells > 0) {
        status.push_back(
            text::format(text::kStatusEmptyCells, {{"n", std::to_string(image.empty_cells)}}));
      }
      // Uses find so that looking up an image that was never exported adds no entry.
      if (auto blank = blank_skipped_.find(image.image_path);
          blank != blank_skipped_.end() && blank->second > 0) {
        status.push_back(
            text::format(text::kStatusBlankSkipped, {{"n", std::to_string(blank->second)}}));
      }
    }
    if (!image.same_name_as.empty()) {
      status.push_back(text::format(text::kStatusSameName,
                                    {{"other", image.same_name_as},
                                     {"folder", base::file_name(image.result_folder, style_)}}));
    }
    for (const std::string& part : status) {
      if (!row.status.empty()) row.status += text::kStatusSeparator;
      row.status += part;
    }
    // Tested after every rule that can untick the row, so the summary counts just the images
    // ticked when the window opens.
    if (row.checked) {
      ++images;
      tiles += static_cast<int>(image.tiles.size());
    }
    rows.push_back(std::move(row));
  }
  const std::string summary =
      text::format(text::kPreviewSummary, {{"images", std::to_string(images)},
                                           {"tiles", std::to_string(tiles)},
                                           {"location", location_text(plan.location)}});
  // Destroys the old window first; assigning alone would build the new one while the old still
  // existed.
  preview_.reset();
  preview_ = std::make_unique<ExportPreviewWindow>(
      root_, summary, std::move(rows),
      [this](std::vector<std::string> paths) { export_images(paths); });
}

void ExportController::cancel_export() {
  // Only asks the engine to stop and does not wait. The run ends through _finish_export as usual,
  // which is where the window becomes usable again.
  if (run_ && run_->engine) run_->engine->cancel();
}

void ExportController::close_after_export() {
  // _finish_export reads this flag as its last step, so the window closes after the user has
  // dismissed the outcome box.
  close_after_export_ = true;
  cancel_export();
}

void ExportController::_finish_export(const std::shared_ptr<exporting::ExportResult>& result) {
  if (!run_) return;
  // Taken out of the member at once, so that everything below works on a run the controller no
  // longer regards as current.
  std::unique_ptr<Run> run = std::move(run_);
  // The thread has posted its last word; joining it takes no time.
  run->engine.reset();
  // Restores the controls and clears exporting_ before any message box opens.
  run->busy.reset();
  hide_progress();

  if (result) {
    // What this export wrote no longer counts as unexported.
    std::vector<bool> failed(run->paths.size(), false);
    for (const exporting::ExportFailure& failure : result->failures) failed[failure.job] = true;
    // Only the first jobs_done images are looked at. With 5 images, 3 jobs done and a failure in
    // job 1, images 0 and 2 are recorded as written; 1, 3 and 4 stay unexported.
    for (std::size_t i = 0; i < result->jobs_done && i < run->paths.size(); ++i) {
      // Stored even for a failed image, because the preview's blank-tile note concerns the last
      // attempt.
      if (i < result->blank_per_job.size())
        blank_skipped_[run->paths[i]] = result->blank_per_job[i];
      if (failed[i]) continue;
      hooks_.written(run->paths[i], run->lines[i]);
      ledger_.record(run->images[i], run->lines[i]);
    }
    if (result->cancelled) {
      const std::string message = text::format(
          text::kExportCancelled, {{"tile total", std::to_string(result->tiles_written)}});
      // The box gets its own copy, so the detail about the image cut short is added there and the
      // status bar keeps the short sentence.
      std::string box = message;
      if (result->cut_short && result->cut_short->job < run->images.size()) {
        box += text::format(text::kCutShort,
                            {{"file name", run->images[result->cut_short->job].file_name},
                             {"written", std::to_string(result->cut_short->written)},
                             {"total", std::to_string(result->cut_short->total)}});
      }
      root_.eval({"tk_messageBox", "-type", "ok", "-icon", "info", "-title", text::kCancelledTitle,
                  "-message", box, "-parent", "."});
      hooks_.set_status(message);
    } else {
      outcome_folder_ = run->folder;
      show_export_outcome(*result, run->location);
    }
  } else {
    // A null result carries nothing to record or list, so only the status bar reports it.
    hooks_.set_status(text::kSaveFailed);
  }

  // Reached for success, cancellation and a null result alike, matching the before_run call of
  // every started export.
  hooks_.after_run();
  if (close_after_export_) {
    // Cleared before the hook runs, and no member is used after it.
    close_after_export_ = false;
    hooks_.close_window();
  }
}

void ExportController::show_export_outcome(const exporting::ExportResult& result,
                                           std::string location) {
  std::vector<FailureRow> rows;
  for (const exporting::ExportFailure& failure : result.failures) {
    FailureRow row{failure.file_name, failure_text(failure.cause, failure.access, failure.reason),
                   ""};
    if (failure.written > 0) {
      row.reason += text::format(
          text::kTilesWrittenOfTotal,
          {{"written", std::to_string(failure.written)}, {"total", std::to_string(failure.total)}});
    }
    // Built after the reason has been extended, so the line includes how many tiles were written
    // before the failure.
    row.error_line =
        text::format(text::kImageError, {{"file name", row.file_name}, {"error text", row.reason}});
    rows.push_back(std::move(row));
  }
  // A box shows a screenful at most; the rest waits in the results window.
  std::string failure_lines;
  for (std::size_t i = 0; i < rows.size() && i < kBoxErrorLines; ++i) {
    if (!failure_lines.empty()) failure_lines += "\n";
    failure_lines += rows[i].error_line;
  }
  // With 13 failures the box lists 10 and adds a line for the other 3, and the results window
  // opens; with exactly 10 there is neither.
  const bool many = rows.size() > kBoxErrorLines;
  if (many) {
    failure_lines += "\n";
    failure_lines +=
        text::format(text::kMoreFailures, {{"more", std::to_string(rows.size() - kBoxErrorLines)}});
  }
  const std::string failed = std::to_string(result.failures.size());
  // Tiles of images cut short count too, as they do for a cancelled export.
  const std::string tiles = std::to_string(result.tiles_written);
  // From here on location is display text and may no longer be a path, which is why the folder to
  // open is kept separately in outcome_folder_.
  location = location_text(location);
  const std::string saved =
      text::format(text::kSavedTiles, {{"tile total", tiles}}) +
      (result.blank_skipped > 0
           ? text::format(text::kBlankSkipped, {{"n", std::to_string(result.blank_skipped)}})
           : std::string());
  auto box = [this, many](std::string_view icon, std::string_view title,
                          const std::string& message) {
    // Toolkit-drawn boxes wrap at three inches: ten long lines then fill a small screen. The
    // box of many failures wraps wider; the system's own boxes ignore the option.
    if (many) root_.eval({"option", "add", "*Dialog.msg.wrapLength", "8i", "interactive"});
    root_.eval({"tk_messageBox", "-type", "ok", "-icon", icon, "-title", title, "-message", message,
                "-parent", "."});
    // Put back once the box is closed, since the option would otherwise apply to every later
    // dialog that Tk draws itself.
    if (many) root_.eval({"option", "add", "*Dialog.msg.wrapLength", "3i", "interactive"});
  };

  // Tiles written and failures are independent, which gives four outcomes: all saved, partly
  // saved, all failed, and nothing to do. Only the first uses the success title.
  if (result.tiles_written > 0 && result.failures.empty()) {
    box("info", text::kSuccessTitle, saved);
    hooks_.set_status(text::format(text::kSavedAll, {{"location", location}}));
  } else if (result.tiles_written > 0) {
    // Some images failed: that is not a success.
    box("warning", text::kPartlyDoneTitle,
        saved + std::string(text::kFailedHeading) + failure_lines);
    hooks_.set_status(
        text::format(text::kSavedSomeFailed,
                     {{"tile total", tiles}, {"failed", failed}, {"location", location}}));
  } else if (!result.failures.empty()) {
    box("warning", text::kWarningTitle,
        std::string(text::kNothingToSave) + std::string(text::kFailedHeading) + failure_lines);
    hooks_.set_status(text::format(text::kSaveAllFailed, {{"failed", failed}}));
  } else {
    box("warning", text::kWarningTitle, std::string(text::kNothingToSave));
    hooks_.set_status(text::kSaveFailed);
  }
  if (many) {
    results_.reset();
    std::string folder = outcome_folder_.empty() ? location : outcome_folder_;
    results_ = std::make_unique<ExportResultsWindow>(
        root_, std::move(rows), location, std::move(folder), [this](const std::string& path) {
          if (hooks_.open_folder) hooks_.open_folder(path);
        });
  }
  // Cleared even when no results window was opened, so a later outcome cannot pick up this
  // export's folder.
  outcome_folder_.clear();
}

}  // namespace app
