#include "app/export_controller.h"

#include "app/failure_text.h"
#include "app/texts.h"
#include "base/path_norm.h"
#include "base/unicode_trim.h"
#include "image/header.h"

namespace app {

namespace {

// Controls whose disabled state bit the export sets (all of the window's are themed widgets).
bool is_control(const std::string& widget_class) {
  static const char* const kClasses[] = {"TButton", "TCheckbutton", "TRadiobutton", "TEntry",
                                         "TScale",  "TCombobox",    "TSpinbox",     "TMenubutton"};
  for (const char* name : kClasses) {
    if (widget_class == name) return true;
  }
  return false;
}

void collect_widgets(tk::Interp& root, const std::string& parent, std::vector<std::string>& out) {
  for (const tk::Obj& child : tk::split_list(root.eval({"winfo", "children", parent}))) {
    out.push_back(child.str());
    collect_widgets(root, child.str(), out);
  }
}

// An image the document has no size for yet: its header says.
exporting::ImageSize header_size(const std::string& path) {
  const img::HeaderSize size = img::read_header(path);
  return {size.width, size.height};
}

}  // namespace

ExportController::ExportController(tk::Interp& root, base::PathStyle style,
                                   tk::MainThread::Poster main_thread, ExportHooks hooks)
    : root_(root), style_(style), main_thread_(std::move(main_thread)), hooks_(std::move(hooks)) {
  output_dir_var_.emplace(root_, "::isp::output_dir_var", "");
  output_mode_var_.emplace(root_, "::isp::output_mode_var", text::kOutputModeDefault);
  commands_ =
      std::make_unique<tk::CommandTable>(root_, command_rows(), [this] { return exporting_; });
}

ExportController::~ExportController() {
  commands_.reset();
  // Joins the export's thread before anything it reports to goes.
  run_.reset();
}

std::vector<tk::CommandRow> ExportController::command_rows() {
  auto call = [this](void (ExportController::*method)()) {
    return [this, method](const tk::Args&) -> tk::Reply {
      (this->*method)();
      return {};
    };
  };
  return {
      // While an export runs the save button cancels it.
      {"::isp::save_all_split_images",
       [this](const tk::Args&) -> tk::Reply {
         if (exporting_) {
           cancel_export();
         } else {
           save_all_split_images();
         }
         return {};
       },
       true},
      {"::isp::choose_output_dir", call(&ExportController::choose_output_dir), false},
      {"::isp::reset_output_dir", call(&ExportController::reset_output_dir), false},
      {"::isp::_sync_output_mode", call(&ExportController::_sync_output_mode), true},
  };
}

void ExportController::attach(std::string save_button, std::string output_dir_entry,
                              std::vector<std::string> cursor_widgets) {
  save_button_ = std::move(save_button);
  output_dir_entry_ = std::move(output_dir_entry);
  cursor_widgets_ = std::move(cursor_widgets);
  // The mode text follows every change of the box's text, whoever makes it.
  root_.eval({"trace", "add", "variable", output_dir_var_->name(), "write",
              tk::Obj::list({"::isp::_sync_output_mode"})});
}

void ExportController::choose_output_dir() {
  std::string folder = root_.eval({"tk_chooseDirectory", "-title", text::kChooseDirTitle}).str();
  if (folder.empty()) return;
  set_output_dir(folder);
}

void ExportController::set_output_dir(std::string_view folder) {
  output_dir_var_->set(base::normalize_path(folder, style_));
  // Long paths show their end, where the folder's own name is.
  root_.eval({output_dir_entry_, "xview", "moveto", 1.0});
}

void ExportController::reset_output_dir() {
  output_dir_var_->set("");
  hooks_.set_status(text::kOutputReset);
}

void ExportController::_sync_output_mode() {
  const bool blank = base::trim_unicode_space(output_dir_var_->get()).empty();
  output_mode_var_->set(blank ? text::kOutputModeDefault : text::kOutputModeCustom);
}

ExportController::Busy::Busy(ExportController& owner) : owner_(owner) {
  owner_.exporting_ = true;
  tk::Interp& root = owner_.root_;
  for (const std::string& widget : owner_.cursor_widgets_) {
    saved_cursors_.push_back(root.eval({widget, "cget", "-cursor"}).str());
    root.eval({widget, "configure", "-cursor", "watch"});
  }
  std::vector<std::string> widgets;
  collect_widgets(root, ".", widgets);
  for (const std::string& widget : widgets) {
    if (widget == owner_.save_button_) continue;
    if (!is_control(root.eval({"winfo", "class", widget}).str())) continue;
    if (root.eval({widget, "instate", "disabled"}).str() == "1") continue;
    root.eval({widget, "state", "disabled"});
    disabled_.push_back(widget);
  }
  save_text_ = root.eval({owner_.save_button_, "cget", "-text"}).str();
  root.eval({owner_.save_button_, "configure", "-text", text::kCancelExportButton});
}

void ExportController::Busy::end() noexcept {
  if (!owner_.exporting_) return;
  owner_.exporting_ = false;
  try {
    tk::Interp& root = owner_.root_;
    for (std::size_t i = 0; i < saved_cursors_.size(); ++i) {
      root.eval({owner_.cursor_widgets_[i], "configure", "-cursor", saved_cursors_[i]});
    }
    for (const std::string& widget : disabled_) root.eval({widget, "state", "!disabled"});
    root.eval({owner_.save_button_, "configure", "-text", save_text_});
  } catch (const std::exception&) {
    // The window may be gone; nothing is left to show.
  }
}

void ExportController::save_all_split_images() {
  if (exporting_) return;
  if (!hooks_.has_images()) {
    root_.eval({"tk_messageBox", "-type", "ok", "-icon", "warning", "-title", text::kWarningTitle,
                "-message", text::kOpenImagesFirst, "-parent", "."});
    return;
  }

  if (hooks_.settings_valid && !hooks_.settings_valid()) return;
  ExportSources work = hooks_.collect();
  exporting::PlanSettings settings{output_dir_var_->get(), style_};
  if (hooks_.settings) settings.tiles = hooks_.settings();
  exporting::ExportPlan plan = exporting::plan_export(work.sources, settings, header_size);
  auto run = std::make_unique<Run>();
  run->location = plan.location;
  std::vector<exporting::ImagePixels> pixels;
  for (const exporting::PlannedImage& image : plan.images) {
    run->paths.push_back(image.image_path);
    run->lines.push_back(work.sources[image.source].lines);
    pixels.push_back(std::move(work.pixels[image.source]));
  }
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

  const std::weak_ptr<int> life = life_;
  exporting::ExportOptions options;
  options.progress = [this, life, poster = main_thread_, total](int done, int) {
    poster.post_to_main([this, life, done, total] {
      if (life.expired() || !run_) return;
      hooks_.set_status(
          text::format(text::kSaveProgress, {{"done", std::to_string(done)}, {"total", total}}));
    });
  };
  run_ = std::move(run);
  run_->engine = std::make_unique<exporting::BackgroundExport>(
      std::move(plan), std::move(pixels), std::move(options),
      [this, life, poster = main_thread_](std::shared_ptr<exporting::ExportResult> result) {
        poster.post_to_main([this, life, result] {
          if (!life.expired()) _finish_export(result);
        });
      });
}

void ExportController::cancel_export() {
  if (run_ && run_->engine) run_->engine->cancel();
}

void ExportController::close_after_export() {
  close_after_export_ = true;
  cancel_export();
}

void ExportController::_finish_export(const std::shared_ptr<exporting::ExportResult>& result) {
  if (!run_) return;
  std::unique_ptr<Run> run = std::move(run_);
  // The thread has posted its last word; joining it takes no time.
  run->engine.reset();
  run->busy.reset();

  if (result) {
    // What this export wrote no longer counts as unexported.
    std::vector<bool> failed(run->paths.size(), false);
    for (const exporting::ExportFailure& failure : result->failures) failed[failure.job] = true;
    for (std::size_t i = 0; i < result->jobs_done && i < run->paths.size(); ++i) {
      if (!failed[i]) hooks_.written(run->paths[i], run->lines[i]);
    }
    if (result->cancelled) {
      const std::string message = text::format(
          text::kExportCancelled, {{"tile total", std::to_string(result->tiles_written)}});
      root_.eval({"tk_messageBox", "-type", "ok", "-icon", "info", "-title", text::kCancelledTitle,
                  "-message", message, "-parent", "."});
      hooks_.set_status(message);
    } else {
      show_export_outcome(*result, run->location);
    }
  } else {
    hooks_.set_status(text::kSaveFailed);
  }

  hooks_.after_run();
  if (close_after_export_) {
    close_after_export_ = false;
    hooks_.close_window();
  }
}

void ExportController::show_export_outcome(const exporting::ExportResult& result,
                                           std::string location) {
  std::string failure_lines;
  for (const exporting::ExportFailure& failure : result.failures) {
    if (!failure_lines.empty()) failure_lines += "\n";
    failure_lines +=
        text::format(text::kImageError,
                     {{"file name", failure.file_name},
                      {"error text", failure_text(failure.cause, failure.access, failure.reason)}});
    if (failure.written > 0) {
      failure_lines += text::format(
          text::kTilesWrittenOfTotal,
          {{"written", std::to_string(failure.written)}, {"total", std::to_string(failure.total)}});
    }
  }
  const std::string failed = std::to_string(result.failures.size());
  // Tiles of images cut short count too, as they do for a cancelled export.
  const std::string tiles = std::to_string(result.tiles_written);
  if (location.empty()) location = std::string(text::kBesideSource);
  const std::string saved =
      text::format(text::kSavedTiles, {{"tile total", tiles}}) +
      (result.blank_skipped > 0
           ? text::format(text::kBlankSkipped, {{"n", std::to_string(result.blank_skipped)}})
           : std::string());
  auto box = [this](std::string_view icon, std::string_view title, const std::string& message) {
    root_.eval({"tk_messageBox", "-type", "ok", "-icon", icon, "-title", title, "-message", message,
                "-parent", "."});
  };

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
}

}  // namespace app
