// Undo and redo of the current image's line list; each image keeps its own history.

#include "app/image_splitter.h"
#include "app/texts.h"

namespace app {

void ImageSplitter::undo() {
  ImageRecord* record = current_record();
  if (!record) return;
  std::optional<doc::HistoryStep> step = record->history->undo();
  if (!step) return;
  // The record's own list takes the earlier lines; it is never swapped for another.
  *lines = std::move(step->lines);
  _persist_current_lines();
  update_canvas();
  refresh_line_list();
  set_status(text::format(text::kUndone, {{"step", step->name}}));
}

void ImageSplitter::redo() {
  ImageRecord* record = current_record();
  if (!record) return;
  std::optional<doc::HistoryStep> step = record->history->redo();
  if (!step) return;
  *lines = std::move(step->lines);
  _persist_current_lines();
  update_canvas();
  refresh_line_list();
  set_status(text::format(text::kRedone, {{"step", step->name}}));
}

void ImageSplitter::update_history_buttons() {
  ImageRecord* record = current_record();
  const bool can_undo = record && record->history->can_undo();
  const bool can_redo = record && record->history->can_redo();
  root.eval({undo_button, "configure", "-state", can_undo ? "normal" : "disabled"});
  root.eval({redo_button, "configure", "-state", can_redo ? "normal" : "disabled"});
}

tk::Reply ImageSplitter::_on_history_key(bool redo_step) {
  // Text fields keep their own editing keys.
  const std::string focus = root.eval({"focus"}).str();
  if (!focus.empty()) {
    const std::string kind = root.eval({"winfo", "class", focus}).str();
    if (kind == "Entry" || kind == "TEntry" || kind == "Spinbox" || kind == "TSpinbox") return {};
  }
  if (redo_step) {
    redo();
  } else {
    undo();
  }
  return tk::Reply::stop();
}

void ImageSplitter::bind_history_keys() {
  auto script = [](bool redo_step) {
    return tk::Obj::list({"::isp::_on_history_key", redo_step ? 1 : 0});
  };
  root.eval({"bind", ".", "<Control-Key-z>", script(false)});
  root.eval({"bind", ".", "<Control-Key-y>", script(true)});
  root.eval({"bind", ".", "<Control-Key-Z>", script(true)});
}

}  // namespace app
