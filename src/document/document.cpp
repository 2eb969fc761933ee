/*
 * Changes the lines of images and walks their undo and redo steps. Both change_lines and walk end
 * in apply, which stores the new lines and then tells the listener. A change to several images
 * gives their steps one shared group number, by which walk later finds them and moves them back or
 * forward together.
 */
#include "document/document.h"

#include <set>
#include <stdexcept>
#include <utility>

namespace doc {

ImageRecord& Document::record_at(std::size_t index) { return records[image_paths.at(index)]; }

ImageRecord* Document::find_record(std::size_t index) {
  if (index >= image_paths.size()) return nullptr;
  auto found = records.find(image_paths[index]);
  return found == records.end() ? nullptr : &found->second;
}

void Document::change_lines(std::vector<LineChange> changes, std::string_view step) {
  if (changes.empty()) return;
  // All indexes are checked before the first push, so a bad one leaves histories and lines
  // untouched.
  for (const LineChange& change : changes) {
    if (change.index >= image_paths.size()) throw std::out_of_range("no image at that index");
  }
  const StepGroup group = changes.size() > 1 ? ++last_group_ : kNoGroup;
  for (const LineChange& change : changes) {
    ImageRecord& record = record_at(change.index);
    // Must come before apply, which overwrites the old lines passed here.
    record.history.push(std::string(step), *record.lines, change.lines, group);
  }
  apply(std::move(changes));
}

std::optional<HistoryOutcome> Document::undo(std::size_t index) { return walk(index, false); }

std::optional<HistoryOutcome> Document::redo(std::size_t index) { return walk(index, true); }

std::optional<HistoryOutcome> Document::walk(std::size_t index, bool forward) {
  ImageRecord* record = find_record(index);
  if (!record || !(forward ? record->history.can_redo() : record->history.can_undo())) {
    return std::nullopt;
  }
  auto take = [forward](LineHistory& history) { return forward ? history.redo() : history.undo(); };
  const StepGroup group = forward ? record->history.redo_group() : record->history.undo_group();
  std::vector<LineChange> changes;
  HistoryOutcome outcome;
  if (group == kNoGroup) {
    std::optional<HistoryStep> step = take(record->history);
    outcome.step = std::move(step->name);
    changes.push_back({index, std::move(step->lines)});
  } else {
    // Images changed since the step keep their lines: only those still at its result (or, to
    // redo, still before it) take part.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < image_paths.size(); ++i) {
      // A path listed twice has one record, whose history must move only once.
      if (!seen.insert(image_paths[i]).second) continue;
      ImageRecord* other = find_record(i);
      if (!other) continue;
      // Say one step changed A, B and C, and C was edited since: C's next undo has another group,
      // so undoing from A restores A and B and reports 2 images.
      if ((forward ? other->history.redo_group() : other->history.undo_group()) != group) continue;
      std::optional<HistoryStep> step = take(other->history);
      outcome.step = std::move(step->name);
      changes.push_back({i, std::move(step->lines)});
    }
    outcome.across_images = true;
  }
  outcome.images = changes.size();
  apply(std::move(changes));
  return outcome;
}

void Document::apply(std::vector<LineChange> changes) {
  std::vector<std::size_t> changed;
  for (LineChange& change : changes) {
    *record_at(change.index).lines = std::move(change.lines);
    changed.push_back(change.index);
  }
  // Called once, after all lines are stored, so the listener sees the whole change.
  if (listener_) listener_(changed);
}

}  // namespace doc
