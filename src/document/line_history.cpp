/*
 * Keeps done and undone steps in one vector split at position_, so undo and redo only move that
 * index and copy one list out.
 */
#include "document/line_history.h"

#include <utility>

namespace doc {

void LineHistory::push(std::string name, std::vector<SplitLine> before,
                       std::vector<SplitLine> after, StepGroup group) {
  // Cuts off the undone tail first, so the new step lands at position_.
  steps_.resize(position_);
  steps_.push_back({std::move(name), std::move(before), std::move(after), group});
  position_ = steps_.size();
}

std::optional<HistoryStep> LineHistory::undo() {
  if (!can_undo()) return std::nullopt;
  const Step& step = steps_[--position_];
  return HistoryStep{step.name, step.before};
}

std::optional<HistoryStep> LineHistory::redo() {
  if (!can_redo()) return std::nullopt;
  const Step& step = steps_[position_++];
  return HistoryStep{step.name, step.after};
}

void LineHistory::clear() {
  steps_.clear();
  position_ = 0;
}

}  // namespace doc
