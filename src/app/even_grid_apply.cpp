// The window's side of the even grid dialog: the image it reads, its dashed preview, and the
// grid given to the current image or to every image.

#include "app/image_splitter.h"
#include "preview/gutter_runs.h"
#include "ui/texts.h"

namespace app {
namespace {

constexpr const char* kPreviewTag = "grid_preview";

}  // namespace

void ImageSplitter::open_even_grid_dialog() { even_grid_->open(); }

void ImageSplitter::_even_grid_ok() { even_grid_->ok(); }

void ImageSplitter::_even_grid_cancel() { even_grid_->cancel(); }

void ImageSplitter::_even_grid_preview() { even_grid_->preview(); }

std::optional<std::pair<int, int>> ImageSplitter::shown_image_size() {
  if (!original_image) return std::nullopt;
  return std::pair{original_image->width(), original_image->height()};
}

bool ImageSplitter::busy() const { return export_busy(); }

void ImageSplitter::show_grid_preview(const std::optional<preview::GridChoice>& choice) {
  root.eval({canvas, "delete", kPreviewTag});
  if (!choice || !original_image) return;
  std::optional<doc::FoundGutters> gutters;
  if (choice->needs_gutters()) gutters = find_image_gutters(*original_image, gutter_settings());
  for (const doc::SplitLine& line :
       preview::grid_lines(*choice, original_image->width(), original_image->height(), line_color,
                           line_width, gutters ? &*gutters : nullptr)) {
    create_line_item(line, kPreviewTag, true);
  }
}

void ImageSplitter::apply_even_grid(const preview::GridChoice& choice, bool all) {
  if (!original_image) return;

  std::size_t images = 0;
  std::size_t failed = 0;
  std::size_t pages = 0;
  if (all) {
    std::vector<doc::LineChange> changes;
    for (std::size_t i = 0; i < image_paths.size(); ++i) {
      std::optional<std::pair<int, int>> size;
      std::optional<doc::FoundGutters> gutters;
      if (choice.needs_gutters()) {
        try {
          const std::shared_ptr<const img::Image> image = decode_for_gutters(i);
          gutters = find_image_gutters(*image, gutter_settings());
          size = std::pair{image->width(), image->height()};
        } catch (const std::exception&) {
          size.reset();
        }
      } else if (static_cast<int>(i) == current_index) {
        size = std::pair{original_image->width(), original_image->height()};
      } else {
        size = image_size_of(image_paths[i]);
      }
      if (size && prepare_record(i)) {
        changes.push_back({i, preview::grid_lines(choice, size->first, size->second, line_color,
                                                  line_width, gutters ? &*gutters : nullptr)});
      } else {
        ++failed;
        refresh_image_row(i);
      }
    }
    images = changes.size();
    line_list_->keep_selection(std::nullopt);
    document.change_lines(std::move(changes), text::kStepEvenGrid);
  } else {
    std::optional<doc::FoundGutters> gutters;
    if (choice.needs_gutters()) gutters = find_image_gutters(*original_image, gutter_settings());
    LineList next = preview::grid_lines(choice, original_image->width(), original_image->height(),
                                        line_color, line_width, gutters ? &*gutters : nullptr);
    pages = next.size() + 1;
    change_current_lines(text::kStepEvenGrid, std::move(next), std::nullopt);
  }
  const std::string first = std::to_string(choice.first);
  const std::string second = std::to_string(choice.second);
  std::string message;
  if (choice.mode == preview::GridMode::page_height ||
      choice.mode == preview::GridMode::page_width) {
    message =
        all ? text::format(text::kPagesDoneAll,
                           {{"images", std::to_string(images)}, {"size", first}})
            : text::format(text::kPagesDone, {{"size", first}, {"pages", std::to_string(pages)}});
  } else if (choice.by_tile) {
    message = all ? text::format(text::kTileDoneAll,
                                 {{"images", std::to_string(images)}, {"w", first}, {"h", second}})
                  : text::format(text::kTileDone, {{"w", first}, {"h", second}});
  } else {
    message = all ? text::format(
                        text::kGridDoneAll,
                        {{"images", std::to_string(images)}, {"rows", first}, {"columns", second}})
                  : text::format(text::kGridDone, {{"rows", first}, {"columns", second}});
  }
  if (failed > 0) {
    message += text::format(text::kSomeUnreadable, {{"failed", std::to_string(failed)}});
  }
  set_status(message);
}

}  // namespace app
