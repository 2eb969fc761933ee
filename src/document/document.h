#pragma once

// The images being cut and their split lines: the list of paths, a record per image that has
// been current or was given lines, and the lines last copied. Every change of lines goes through
// change_lines (or undo and redo), which records the step and tells the listener.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/line_history.h"
#include "document/split_line.h"
#include "platform/file_system.h"

namespace doc {

using LineList = std::vector<SplitLine>;

/// What the document keeps of one image: its lines with their undo history, its size and the
/// file its lines were made for.
struct ImageRecord {
  /// The record's own list for its whole life: changes replace its contents, never the list.
  std::shared_ptr<LineList> lines = std::make_shared<LineList>();
  /// The image's size: the decoded image's, or its header's before it is first decoded.
  int width = 0;
  int height = 0;
  /// The file as it was at the first decode (or header read); a later decode must find the same
  /// file.
  platform::FileIdentity identity;
  LineHistory history;
  /// The lines as the last export that wrote this image's tiles cut it (none before).
  LineList exported_lines;

  /// Whether the image has lines that no export has written yet.
  bool has_unexported_lines() const {
    return !lines->empty() && !same_cuts(*lines, exported_lines);
  }
};

/// Lines copied from an image, with that image's size.
struct CopiedLines {
  LineList lines;
  int width = 0;
  int height = 0;
};

/// New lines for the image at index of the list.
struct LineChange {
  std::size_t index = 0;
  LineList lines;
};

/// What an undo or a redo did: the step's name, how many images it restored, and whether it was
/// a step that several images took together.
struct HistoryOutcome {
  std::string step;
  std::size_t images = 0;
  bool across_images = false;
};

class Document {
 public:
  /// Told the list indices of the images whose lines just changed.
  using Listener = std::function<void(const std::vector<std::size_t>& changed)>;

  std::vector<std::string> image_paths;
  std::map<std::string, ImageRecord> records;
  /// The lines the last copy remembered.
  std::optional<CopiedLines> copied_lines;

  void set_listener(Listener listener) { listener_ = std::move(listener); }

  /// The record of the image at index, made empty when it has none; throws std::out_of_range
  /// for an index outside the list.
  ImageRecord& record_at(std::size_t index);
  /// The record of the image at index, or null.
  ImageRecord* find_record(std::size_t index);

  /// Gives each image its new lines as one undo step named step: a step of that image alone when
  /// one image changes, one step of all of them together otherwise. Images without a record get
  /// one. Throws std::out_of_range for an index outside the list.
  void change_lines(std::vector<LineChange> changes, std::string_view step);
  /// Undoes the last step of the image at index; a step taken together with other images is
  /// undone on every image whose lines are still that step's result. No value when there is
  /// nothing to undo.
  std::optional<HistoryOutcome> undo(std::size_t index);
  /// Redoes the step undone last on the image at index, on every image that undid it with it.
  std::optional<HistoryOutcome> redo(std::size_t index);

 private:
  std::optional<HistoryOutcome> walk(std::size_t index, bool forward);
  /// Sets the lines, keeping each record's own list, and tells the listener.
  void apply(std::vector<LineChange> changes);

  Listener listener_;
  StepGroup last_group_ = kNoGroup;
};

}  // namespace doc
