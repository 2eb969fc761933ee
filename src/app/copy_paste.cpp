// Copying lines from one image and pasting them onto one or every image of the list.

#include "app/image_splitter.h"
#include "document/even_grid.h"
#include "platform/file_system.h"
#include "ui/texts.h"

namespace app {

// Makes sure the image at this index has a record in images_data, which is keyed by path, so a
// path listed twice shares one record. Returns false for an index past the end or a file whose
// size can't be read; the caller must then leave that image out of its changes.
bool ImageSplitter::prepare_record(std::size_t index) {
  if (index >= image_paths.size()) return false;
  const std::string& path = image_paths[index];
  if (images_data.count(path)) return true;
  // An image never shown: a record with its header's size; the pixels wait until needed.
  std::optional<std::pair<int, int>> size = image_size_of(path);
  if (!size) {
    refresh_image_row(index);
    return false;
  }
  ImageRecord record;
  record.width = size->first;
  record.height = size->second;
  // The lines were made for the file as it is now; a decode must find that same file.
  record.identity = platform::file_identity(path).value_or(platform::FileIdentity{});
  images_data.emplace(path, std::move(record));
  return true;
}

void ImageSplitter::copy_lines() {
  if (!original_image) return;
  if (lines->empty()) {
    set_status(text::kNothingToCopy);
    return;
  }
  // The image's size is kept with the lines because pasting scales from it to the size of each
  // target.
  copied_lines = CopiedLines{*lines, original_image->width(), original_image->height()};
  set_status(text::format(text::kCopied, {{"count", std::to_string(lines->size())}}));
}

void ImageSplitter::paste_lines() {
  if (!copied_lines) {
    set_status(text::kNothingCopied);
    return;
  }
  if (!original_image) return;
  const int width = original_image->width();
  const int height = original_image->height();
  const CopiedLines& copied = *copied_lines;
  const std::size_t count = copied.lines.size();
  // Pasting replaces the current image's whole set of lines, so nothing is merged with the lines
  // already there.
  change_current_lines(text::kStepPaste,
                       doc::scale_lines(copied.lines, copied.width, copied.height, width, height),
                       std::nullopt);
  const bool scaled = copied.width != width || copied.height != height;
  set_status(text::format(scaled ? text::kPastedScaled : text::kPasted,
                          {{"count", std::to_string(count)}}));
}

void ImageSplitter::paste_lines_to_all() {
  if (!copied_lines) {
    set_status(text::kNothingCopied);
    return;
  }
  if (image_paths.empty()) return;
  // First pass: counts the images whose lines would be lost, so that the question is asked only
  // when there are some.
  std::size_t with_lines = 0;
  for (std::size_t i = 0; i < image_paths.size(); ++i) {
    // The current image is not counted. Lines that only it has are replaced without a question, as
    // in paste_lines.
    if (static_cast<int>(i) == current_index) continue;
    auto found = images_data.find(image_paths[i]);
    if (found != images_data.end() && !found->second.lines->empty()) {
      ++with_lines;
    }
  }
  if (with_lines > 0) {
    const std::string answer =
        root.eval(
                {"tk_messageBox", "-type", "yesno", "-icon", "question", "-default", "no", "-title",
                 text::kConfirmTitle, "-message",
                 text::format(text::kConfirmReplaceLines, {{"count", std::to_string(with_lines)}}),
                 "-parent", "."})
            .str();
    // Any answer but "yes" leaves before a record is made or a line is changed.
    if (answer != "yes") return;
  }
  const CopiedLines copied = *copied_lines;
  std::vector<doc::LineChange> changes;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < image_paths.size(); ++i) {
    std::optional<std::pair<int, int>> size;
    // The loaded image already gives its size, so only the others are asked for theirs through
    // image_size_of.
    if (static_cast<int>(i) == current_index && original_image) {
      size = std::pair{original_image->width(), original_image->height()};
    } else {
      size = image_size_of(image_paths[i]);
    }
    // An image without a size or a record is counted and skipped, and the rest still get the
    // lines. The size is tested first, so the dereference below is safe to reach only with both
    // present.
    if (!size || !prepare_record(i)) {
      ++failed;
      refresh_image_row(i);
      continue;
    }
    changes.push_back({i, doc::scale_lines(copied.lines, copied.width, copied.height, size->first,
                                           size->second)});
  }
  // Read before the move below, after which the vector's size can't be relied on.
  const std::size_t images = changes.size();
  line_list_->keep_selection(std::nullopt);
  // All images go in one call under one step name, not one call for each image.
  document.change_lines(std::move(changes), text::kStepPasteAll);
  std::string message = text::format(
      text::kPastedToAll,
      {{"lines", std::to_string(copied.lines.size())}, {"images", std::to_string(images)}});
  if (failed > 0) {
    message += text::format(text::kSomeUnreadable, {{"failed", std::to_string(failed)}});
  }
  set_status(message);
}

}  // namespace app
