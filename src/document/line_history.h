#pragma once

// The undo history of one image's line list: each step remembers the list before and after it,
// so that undoing and redoing restore whole lists and never replay edits.

#include <optional>
#include <string>
#include <vector>

#include "document/split_line.h"

namespace doc {

/// What undo or redo hands back: the step's name (for the status text) and the list to restore.
struct HistoryStep {
  std::string name;
  std::vector<SplitLine> lines;
};

class LineHistory {
 public:
  /// Records a change; whatever could be redone is dropped.
  void push(std::string name, std::vector<SplitLine> before, std::vector<SplitLine> after);
  /// The last change undone: its name and the list from before it; no value when there is none.
  std::optional<HistoryStep> undo();
  /// The last undone change done again: its name and the list from after it; no value when
  /// there is none.
  std::optional<HistoryStep> redo();
  bool can_undo() const { return position_ > 0; }
  bool can_redo() const { return position_ < steps_.size(); }
  void clear();

 private:
  struct Step {
    std::string name;
    std::vector<SplitLine> before;
    std::vector<SplitLine> after;
  };
  std::vector<Step> steps_;
  std::size_t position_ = 0;  // steps_[0, position_) are done, the rest undone
};

}  // namespace doc
