#include "app/image_splitter.h"
#include "app/texts.h"
#include "base/unicode_trim.h"
#include "export/engine.h"
#include "platform/native_text.h"

namespace app {

ImageSplitter::ExportBusy::ExportBusy(ImageSplitter& owner) : owner_(owner) {
  owner_.exporting = true;
  for (const std::string* widget : {&owner_.canvas, &owner_.sidebar_canvas}) {
    saved_cursors_.push_back(owner_.root.eval({*widget, "cget", "-cursor"}).str());
    owner_.root.eval({*widget, "configure", "-cursor", "watch"});
  }
}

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
    if (found == images_data.end() || !found->second.lines || found->second.lines->empty()) {
      continue;
    }
    exporting::ExportJob job{path, found->second.image, *found->second.lines, {}};
    if (!job.image) {
      // An image given lines without being shown is decoded only now.
      job.decode = [native = platform::to_native(path)] {
        return std::make_shared<const img::Image>(img::open_image(native));
      };
    }
    jobs.push_back(std::move(job));
  }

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
  options.progress = [&show_progress](int done, int) { show_progress(done); };
  exporting::ExportResult result = exporting::export_tiles(jobs, output_dir, options);
  busy.end();

  if (result.tile_total > 0) {
    std::string message =
        text::format(text::kSavedTiles, {{"tile total", std::to_string(result.tile_total)}});
    if (!result.error_lines.empty()) {
      message += text::kFailedHeading;
      for (std::size_t i = 0; i < result.error_lines.size(); ++i) {
        if (i > 0) message += "\n";
        message += result.error_lines[i];
      }
    }
    root.eval({"tk_messageBox", "-type", "ok", "-icon", "info", "-title", text::kSuccessTitle,
               "-message", message, "-parent", "."});
    if (location.empty()) location = std::string(text::kBesideSource);
    set_status(text::format(text::kSavedAll, {{"location", location}}));
  } else {
    root.eval({"tk_messageBox", "-type", "ok", "-icon", "warning", "-title", text::kWarningTitle,
               "-message", text::kNothingToSave, "-parent", "."});
    set_status(text::kSaveFailed);
  }
}

}  // namespace app
