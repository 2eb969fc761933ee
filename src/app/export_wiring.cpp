/*
 * Connects the main window to the export controller. The controller gets a set of callbacks
 * through which it collects the images, reads the settings, reports written files and pauses or
 * resumes decoding ahead, so the window's maps stay on this side. The remaining methods pass calls
 * on to the controller.
 */
#include "app/export_controller.h"
#include "app/image_splitter.h"
#include "store/decoded_image.h"

namespace app {

// The callbacks capture this, so the window must outlive the controller. The settings callbacks
// read the panel when called, so later edits are seen.
void ImageSplitter::create_export_controller() {
  ExportHooks hooks;
  hooks.has_images = [this] { return !image_paths.empty(); };
  hooks.collect = [this] {
    ExportSources work;
    for (const std::string& path : image_paths) {
      auto found = images_data.find(path);
      // An image without a record or without lines has nothing to cut and is left out.
      if (found == images_data.end() || found->second.lines->empty()) {
        continue;
      }
      const ImageRecord& record = found->second;
      exporting::PlanSource source{path, *record.lines, std::nullopt};
      // Without both dimensions the source goes on with no size instead of a size of 0.
      if (record.width > 0 && record.height > 0) {
        source.size = exporting::ImageSize{record.width, record.height};
      }
      // Pixels in memory are held by the export until it has written them; released ones are
      // decoded again when their turn comes, from the file the record knows.
      exporting::ImagePixels pixels;
      if (auto held = image_pixels.find(path); held != image_pixels.end()) {
        pixels.image = held->second.image;
      }
      if (!pixels.image) {
        // Path and identity are copied, so a later load doesn't depend on the record still being
        // there. A changed file is reported as a LoadError with its own cause; other exceptions
        // pass through as they are.
        pixels.load = [path, identity = record.identity, ledger = pixel_ledger()] {
          try {
            return store::decode_file(path, ledger, identity).image;
          } catch (const store::FileChanged& e) {
            throw exporting::LoadError(e.what(), base::FailureCause::changed_on_disk);
          }
        };
      }
      // Both lists grow together, so the same index means the same image in each.
      work.sources.push_back(std::move(source));
      work.pixels.push_back(std::move(pixels));
    }
    return work;
  };
  hooks.before_run = [this] {
    // The export's own decodes take the cores; the full decode behind a first view goes on.
    image_store->decode_ahead({}, {first_view_path_});
    ahead_targets_.clear();
  };
  hooks.written = [this](const std::string& path, const LineList& lines) {
    auto found = images_data.find(path);
    // Looked up again by path: an image that no longer has a record is ignored.
    if (found != images_data.end()) found->second.exported_lines = lines;
  };
  hooks.after_run = [this] {
    // The export held pixels beyond the budget's records; paging can decode ahead again.
    _release_over_budget();
    _decode_neighbours_ahead();
  };
  hooks.settings = [this] { return export_settings_->settings(); };
  hooks.settings_valid = [this] { return export_settings_->valid(); };
  hooks.set_status = [this](std::string_view message) { set_status(message); };
  hooks.close_window = [this] { request_close(); };
  hooks.open_folder = [this](const std::string& folder) { open_in_file_manager(root, folder); };
  export_ = std::make_unique<ExportController>(root, platform.path_style, main_thread_->poster(),
                                               std::move(hooks));
}

// Answers false while there is no controller yet.
bool ImageSplitter::export_busy() const { return export_ && export_->busy(); }

// This and the calls below use export_ unchecked, so create_export_controller has to run first.
void ImageSplitter::choose_output_dir() { export_->choose_output_dir(); }
void ImageSplitter::set_output_dir(std::string_view folder) { export_->set_output_dir(folder); }
void ImageSplitter::reset_output_dir() { export_->reset_output_dir(); }
tk::TextVar& ImageSplitter::output_dir_var() { return export_->output_dir_var(); }
tk::TextVar& ImageSplitter::output_mode_var() { return export_->output_mode_var(); }
void ImageSplitter::save_all_split_images() { export_->save_all_split_images(); }
void ImageSplitter::cancel_export() { export_->cancel_export(); }
void ImageSplitter::show_export_outcome(const exporting::ExportResult& result,
                                        std::string location) {
  export_->show_export_outcome(result, std::move(location));
}

}  // namespace app
