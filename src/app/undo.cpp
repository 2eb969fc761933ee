// Undo and redo of the current image's line list: a step of this image alone, or one taken by
// several images together, which is undone and redone on all of them.

#include "app/image_splitter.h"
#include "ui/texts.h"

namespace app {
namespace {

std::string outcome_text(const doc::HistoryOutcome& outcome, std::string_view one,
                         std::string_view many) {
  if (!outcome.across_images) return text::format(one, {{"step", outcome.step}});
  return text::format(many, {{"step", outcome.step}, {"count", std::to_string(outcome.images)}});
}

}  // namespace

void ImageSplitter::undo() {
  if (!current_record()) return;
  std::optional<doc::HistoryOutcome> outcome =
      document.undo(static_cast<std::size_t>(current_index));
  if (!outcome) return;
  set_status(outcome_text(*outcome, text::kUndone, text::kUndoneAcross));
}

void ImageSplitter::redo() {
  if (!current_record()) return;
  std::optional<doc::HistoryOutcome> outcome =
      document.redo(static_cast<std::size_t>(current_index));
  if (!outcome) return;
  set_status(outcome_text(*outcome, text::kRedone, text::kRedoneAcross));
}

void ImageSplitter::update_history_buttons() {
  ImageRecord* record = current_record();
  const bool can_undo = record && record->history.can_undo();
  const bool can_redo = record && record->history.can_redo();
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
