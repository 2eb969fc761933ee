// The preview's right-click menu.

#include "preview/preview_view.h"

namespace preview {
namespace {

// Entry indices in the order the menu is built.
constexpr int kDeleteEntry = 0;
// Tk addresses entries by position, so an entry inserted in or removed from the menu shifts every
// index after it.
constexpr int kSetPositionEntry = 1;
constexpr int kUndoEntry = 3;
constexpr int kRedoEntry = 4;
constexpr int kZoomInEntry = 6;

const char* enabled(bool on) { return on ? "normal" : "disabled"; }

}  // namespace

// Refreshes each entry's state from the owner just before the popup, because lines, history and
// image may have changed since the last one.
void PreviewView::open_menu(int screen_x, int screen_y) {
  const std::string& menu = widgets_.menu;
  // menu_line_ is an index that can outlive its line: index 3 with three lines left counts as no
  // line.
  const bool on_line = menu_line_ && *menu_line_ < owner_.shown_lines().size();
  const auto [can_undo, can_redo] = owner_.history_steps();
  root_.eval({menu, "entryconfigure", kDeleteEntry, "-state", enabled(on_line)});
  root_.eval({menu, "entryconfigure", kSetPositionEntry, "-state", enabled(on_line)});
  root_.eval({menu, "entryconfigure", kUndoEntry, "-state", enabled(can_undo)});
  root_.eval({menu, "entryconfigure", kRedoEntry, "-state", enabled(can_redo)});
  const bool shown = owner_.shown_image() != nullptr;
  // The four zoom entries sit side by side, at 6 to 9.
  for (int entry = kZoomInEntry; entry < kZoomInEntry + 4; ++entry) {
    root_.eval({menu, "entryconfigure", entry, "-state", enabled(shown)});
  }
  root_.eval({"tk_popup", menu, screen_x, screen_y});
}

// Checks the index again, then drops it after the deletion, when it would point at another line or
// past the end.
void PreviewView::menu_delete_line() {
  if (!menu_line_ || *menu_line_ >= owner_.shown_lines().size()) return;
  owner_.delete_line(*menu_line_);
  menu_line_.reset();
}

void PreviewView::menu_set_position() {
  if (!menu_line_ || *menu_line_ >= owner_.shown_lines().size()) return;
  owner_.edit_line_position(*menu_line_);
}

// A step other than these five words does nothing.
void PreviewView::menu_zoom(std::string_view step) {
  if (step == "in" || step == "out") {
    // Around the point where the menu was asked for.
    zoom_at(step == "in" ? kZoomStep : 1.0 / kZoomStep, right_press_x_, right_press_y_);
  }
  if (step == "fit") zoom_fit();
  if (step == "actual") zoom_actual();
  if (step == "width") zoom_fit_width();
}

}  // namespace preview
