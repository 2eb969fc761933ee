// The preview's right-click menu.

#include "app/image_splitter.h"

namespace app {
namespace {

// Entry indices in the order the menu is built.
constexpr int kDeleteEntry = 0;
constexpr int kSetPositionEntry = 1;
constexpr int kUndoEntry = 3;
constexpr int kRedoEntry = 4;
constexpr int kZoomInEntry = 6;

const char* enabled(bool on) { return on ? "normal" : "disabled"; }

}  // namespace

void ImageSplitter::open_preview_menu(int screen_x, int screen_y) {
  const bool on_line = menu_line && *menu_line < lines->size();
  ImageRecord* record = current_record();
  root.eval({preview_menu, "entryconfigure", kDeleteEntry, "-state", enabled(on_line)});
  root.eval({preview_menu, "entryconfigure", kSetPositionEntry, "-state", enabled(on_line)});
  root.eval({preview_menu, "entryconfigure", kUndoEntry, "-state",
             enabled(record && record->history.can_undo())});
  root.eval({preview_menu, "entryconfigure", kRedoEntry, "-state",
             enabled(record && record->history.can_redo())});
  for (int entry = kZoomInEntry; entry < kZoomInEntry + 4; ++entry) {
    root.eval({preview_menu, "entryconfigure", entry, "-state", enabled(display_image != nullptr)});
  }
  root.eval({"tk_popup", preview_menu, screen_x, screen_y});
}

void ImageSplitter::_menu_delete_line() {
  if (!menu_line || *menu_line >= lines->size()) return;
  delete_line(*menu_line);
  menu_line.reset();
}

void ImageSplitter::_menu_set_position() {
  if (!menu_line || *menu_line >= lines->size()) return;
  select_line(menu_line);
  root.eval({"focus", position_entry});
  root.eval({position_entry, "selection", "range", 0, "end"});
}

void ImageSplitter::_menu_zoom(std::string_view step) {
  if (step == "in" || step == "out") {
    // Around the point where the menu was asked for.
    zoom_at(step == "in" ? preview::kZoomStep : 1.0 / preview::kZoomStep, right_press_x,
            right_press_y);
  }
  if (step == "fit") zoom_fit();
  if (step == "actual") zoom_actual();
}

}  // namespace app
