#pragma once

// The undo history of one image's line list: each step remembers the list before and after it,
// so that undoing and redoing restore whole lists and never replay edits.

#include <cstdint>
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

/// Names a step that several images took together; kNoGroup marks a step of one image alone.
using StepGroup = std::uint64_t;
inline constexpr StepGroup kNoGroup = 0;

class LineHistory {
 public:
  /// Records a change; whatever could be redone is dropped.
  void push(std::string name, std::vector<SplitLine> before, std::vector<SplitLine> after,
            StepGroup group = kNoGroup);
  /// The last change undone: its name and the list from before it; no value when there is none.
  std::optional<HistoryStep> undo();
  /// The last undone change done again: its name and the list from after it; no value when
  /// there is none.
  std::optional<HistoryStep> redo();
  bool can_undo() const { return position_ > 0; }
  bool can_redo() const { return position_ < steps_.size(); }
  /// The group of the step undo would undo (kNoGroup when there is none or it is this image's).
  StepGroup undo_group() const { return can_undo() ? steps_[position_ - 1].group : kNoGroup; }
  /// The group of the step redo would redo (kNoGroup when there is none or it is this image's).
  StepGroup redo_group() const { return can_redo() ? steps_[position_].group : kNoGroup; }
  void clear();

 private:
  struct Step {
    std::string name;
    std::vector<SplitLine> before;
    std::vector<SplitLine> after;
    StepGroup group = kNoGroup;
  };
  std::vector<Step> steps_;
  std::size_t position_ = 0;  // steps_[0, position_) are done, the rest undone
};

}  // namespace doc
