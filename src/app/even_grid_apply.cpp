// The window's side of the even grid dialog: the image it reads, its dashed preview, and the
// grid given to the current image or to every image.

#include "app/image_splitter.h"
#include "preview/gutter_runs.h"
#include "ui/texts.h"

namespace app {
namespace {

// Canvas tag shared by the preview's line items, so that one delete removes them all.
constexpr const char* kPreviewTag = "grid_preview";
/// The settings file's value holding the dialog's last values.
constexpr const char* kGridKey = "even_grid";

/// A whole number from 1 to most in a kept value; none when it is another.
std::optional<int> kept_number(const base::Json& values, std::string_view name, int most) {
  const base::Json* member = values.find(name);
  if (member == nullptr || member->kind() != base::Json::Kind::number) return std::nullopt;
  const double number = member->as_number();
  if (number != static_cast<int>(number) || number < 1 || number > most) return std::nullopt;
  return static_cast<int>(number);
}

}  // namespace

void ImageSplitter::open_even_grid_dialog() { even_grid_->open(); }

void ImageSplitter::_even_grid_ok() { even_grid_->ok(); }

void ImageSplitter::_even_grid_cancel() { even_grid_->cancel(); }

void ImageSplitter::_even_grid_preview() { even_grid_->preview(); }

std::optional<std::pair<int, int>> ImageSplitter::shown_image_size() {
  if (!original_image) return std::nullopt;
  return std::pair{original_image->width(), original_image->height()};
}

// An export under way is the only thing that counts as busy here.
bool ImageSplitter::busy() const { return export_busy(); }

// Reads back what keep_grid_values stored. Nothing is returned when no object is kept; otherwise
// each member is checked by itself, so one bad value does not discard the others.
std::optional<preview::EvenGridValues> ImageSplitter::last_grid_values() {
  const base::Json* kept = settings_file_->get(kGridKey);
  if (kept == nullptr || kept->kind() != base::Json::Kind::object) return std::nullopt;
  // A value out of its range (an edited file) keeps the dialog's own default.
  preview::EvenGridValues values;
  if (const base::Json* mode = kept->find("mode")) {
    // Any mode other than the string "tile" means rows and columns.
    values.by_tile = mode->kind() == base::Json::Kind::string && mode->as_string() == "tile";
  }
  values.rows = kept_number(*kept, "rows", 500).value_or(values.rows);
  values.columns = kept_number(*kept, "columns", 500).value_or(values.columns);
  // Zero stands for a tile size that was not kept, matching keep_grid_values, which leaves out
  // sizes that are not positive.
  values.tile_width = kept_number(*kept, "tile_width", 1'000'000'000).value_or(0);
  values.tile_height = kept_number(*kept, "tile_height", 1'000'000'000).value_or(0);
  if (const base::Json* all = kept->find("apply_to_all")) {
    values.all = all->kind() == base::Json::Kind::boolean && all->as_bool();
  }
  return values;
}

// The member names and the "tile" mode must match those last_grid_values reads, or the value falls
// back to its default at the next read.
void ImageSplitter::keep_grid_values(const preview::EvenGridValues& values) {
  base::Json kept;
  kept.set("mode", values.by_tile ? "tile" : "count");
  kept.set("rows", values.rows);
  kept.set("columns", values.columns);
  if (values.tile_width > 0) kept.set("tile_width", values.tile_width);
  if (values.tile_height > 0) kept.set("tile_height", values.tile_height);
  kept.set("apply_to_all", values.all);
  settings_file_->set(kGridKey, std::move(kept));
}

void ImageSplitter::show_grid_preview(const std::optional<preview::GridChoice>& choice) {
  // The old preview goes first, so a call without a choice simply clears it and repeated calls
  // don't pile up lines.
  root.eval({canvas, "delete", kPreviewTag});
  if (!choice || !original_image) return;
  std::optional<doc::FoundGutters> gutters;
  // Gutters are searched for only when the choice depends on them, since that reads the image's
  // pixels; otherwise grid_lines gets a null pointer.
  if (choice->needs_gutters()) gutters = find_image_gutters(*original_image, gutter_settings());
  for (const doc::SplitLine& line :
       preview::grid_lines(*choice, original_image->width(), original_image->height(), line_color,
                           line_width, gutters ? &*gutters : nullptr)) {
    create_line_item(line, kPreviewTag, true);
  }
}

void ImageSplitter::apply_even_grid(const preview::GridChoice& choice, bool all) {
  if (!all) {
    // An empty list means the current image alone, while nullopt below means every image in the
    // list. Swapping the two would change which images lose their lines.
    apply_even_grid_to(choice, std::vector<std::size_t>{});
    return;
  }
  apply_even_grid_to(choice, std::nullopt);
}

void ImageSplitter::apply_even_grid_to_selected(const preview::GridChoice& choice) {
  // With nothing selected the list is empty, so the grid goes to the current image.
  apply_even_grid_to(choice, image_list_->selected());
}

// Common end of the three ways to apply a grid. Several images are gathered into one document
// change, and a single one goes through change_current_lines; both replace the lines and end in
// one status message.
void ImageSplitter::apply_even_grid_to(const preview::GridChoice& choice,
                                       const std::optional<std::vector<std::size_t>>& only) {
  if (!original_image) return;
  // No images named: the current one alone.
  const bool all = !only || !only->empty();
  std::vector<std::size_t> targets;
  if (only) {
    targets = *only;
  } else {
    for (std::size_t i = 0; i < image_paths.size(); ++i) targets.push_back(i);
  }

  std::size_t images = 0;
  std::size_t failed = 0;
  std::size_t pages = 0;
  if (all) {
    std::vector<doc::LineChange> changes;
    for (const std::size_t i : targets) {
      // An index past the end is passed over and not counted as failed.
      if (i >= image_paths.size()) continue;
      std::optional<std::pair<int, int>> size;
      std::optional<doc::FoundGutters> gutters;
      if (choice.needs_gutters()) {
        try {
          // Finding gutters needs the pixels, so the image is decoded here even though its header
          // would give the size. The size is then taken from the decoded image, so lines and
          // gutters refer to the same pixels.
          const std::shared_ptr<const img::Image> image = decode_for_gutters(i);
          gutters = find_image_gutters(*image, gutter_settings());
          size = std::pair{image->width(), image->height()};
        } catch (const std::exception&) {
          // Without a size the image falls into the failed branch below, and the loop goes on with
          // the next one.
          size.reset();
        }
      } else if (static_cast<int>(i) == current_index) {
        size = std::pair{original_image->width(), original_image->height()};
      } else {
        size = image_size_of(image_paths[i]);
      }
      // The record must exist before the change is queued, as an image never shown has none yet.
      if (size && prepare_record(i)) {
        changes.push_back({i, preview::grid_lines(choice, size->first, size->second, line_color,
                                                  line_width, gutters ? &*gutters : nullptr)});
      } else {
        ++failed;
        refresh_image_row(i);
      }
    }
    // Counted before the move; images that failed are not in it.
    images = changes.size();
    line_list_->keep_selection(std::nullopt);
    document.change_lines(std::move(changes), text::kStepEvenGrid);
  } else {
    std::optional<doc::FoundGutters> gutters;
    if (choice.needs_gutters()) gutters = find_image_gutters(*original_image, gutter_settings());
    LineList next = preview::grid_lines(choice, original_image->width(), original_image->height(),
                                        line_color, line_width, gutters ? &*gutters : nullptr);
    // Lines in one direction cut an image into one more piece than there are lines: 3 lines give 4
    // pages. The count is taken before next is moved away, and only the page modes show it.
    pages = next.size() + 1;
    change_current_lines(text::kStepEvenGrid, std::move(next), std::nullopt);
  }
  // The meaning of the two numbers depends on the choice: first is the page size in the page
  // modes, the width for tiles and the rows otherwise; second is the height or the columns.
  const std::string first = std::to_string(choice.first);
  const std::string second = std::to_string(choice.second);
  std::string message;
  // The page modes are tested before by_tile, so that flag only decides the wording for the other
  // modes.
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
  // Only the branch for several images counts failures, so this is never added for the current
  // image alone.
  if (failed > 0) {
    message += text::format(text::kSomeUnreadable, {{"failed", std::to_string(failed)}});
  }
  set_status(message);
}

}  // namespace app
