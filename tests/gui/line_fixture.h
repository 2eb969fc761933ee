#pragma once

// What the line list, line editing and zoom tests share: an opened image, canvas points for
// image points, and the right button, keys and wheel as real events.

#include <cmath>
#include <string>
#include <vector>

#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {

class LineFixture : public AppTest {
 protected:
  /// Opens one 400 x 300 image, which the preview shows unscaled.
  void open_one() {
    app_->replace_image_list({make_png("scan.png", 400, 300)}, text::kSourceOpened);
    update();
    ASSERT_EQ(pv().display_scale_x(), 1.0);
  }
  /// The canvas widget point that shows image point (x, y) through the display mapping.
  int wx(double image_x) {
    double canvas_x = pv().image_offset_x() + image_x * pv().display_scale_x();
    return static_cast<int>(std::floor(canvas_x - std::stod(str({st().canvas, "canvasx", 0}))));
  }
  int wy(double image_y) {
    double canvas_y = pv().image_offset_y() + image_y * pv().display_scale_y();
    return static_cast<int>(std::floor(canvas_y - std::stod(str({st().canvas, "canvasy", 0}))));
  }
  std::vector<double> coords(const std::string& tag_or_id) {
    std::vector<double> values;
    for (const tk::Obj& v : tk::split_list(call({st().canvas, "coords", tag_or_id}))) {
      values.push_back(std::stod(v.str()));
    }
    return values;
  }
  /// Places a line with a left click at image point (x, y) in the given mode.
  void place(const char* mode, double x, double y) {
    call({drawing("mode_wrap." + std::string(mode)), "invoke"});
    click(wx(x), wy(y));
  }
  std::string drawing(const std::string& name) {
    return st().sidebar_inner + ".drawing_frame." + name;
  }
  std::string action(const std::string& name) {
    return st().sidebar_inner + ".action_frame." + name;
  }

  void right_press(int x, int y) {
    call({"event", "generate", st().canvas, "<ButtonPress-3>", "-x", x, "-y", y});
    update();
  }
  void right_motion(int x, int y) {
    call({"event", "generate", st().canvas, "<B3-Motion>", "-x", x, "-y", y, "-state", 1024});
    update();
  }
  void right_release(int x, int y) {
    call({"event", "generate", st().canvas, "<ButtonRelease-3>", "-x", x, "-y", y, "-state", 1024});
    update();
  }
  void hover(int x, int y) {
    call({"event", "generate", st().canvas, "<Motion>", "-x", x, "-y", y});
    update();
  }
  /// A key press delivered to the widget that has the keyboard focus.
  void key(const std::string& widget, const std::string& keysym, int state = 0) {
    call({"focus", "-force", widget});
    update();
    call({"event", "generate", widget, "<KeyPress>", "-keysym", keysym, "-state", state});
    update();
  }
  /// A wheel step over the preview (X11 buttons 4 up, 5 down) with a modifier state.
  void wheel(int x, int y, bool up, int state = 0) {
    call({"event", "generate", st().canvas, up ? "<ButtonPress-4>" : "<ButtonPress-5>", "-x", x,
          "-y", y, "-state", state});
    update();
  }
  /// Makes tk_popup record its calls instead of posting the menu.
  void record_popups() {
    tcl().eval({"proc", "tk_popup", "args", "lappend ::test::calls(tk_popup) $args"});
  }
  std::string menu_state(int entry) {
    return str({st().preview_menu, "entrycget", entry, "-state"});
  }
  /// The rows of the line list: number, direction and position of each.
  std::vector<std::vector<std::string>> rows() {
    std::vector<std::vector<std::string>> out;
    for (const tk::Obj& item : tk::split_list(call({ll().tree(), "children", ""}))) {
      std::vector<std::string> row;
      for (const tk::Obj& v : tk::split_list(call({ll().tree(), "item", item, "-values"}))) {
        row.push_back(v.str());
      }
      out.push_back(row);
    }
    return out;
  }
  std::string tree_selection() { return str({ll().tree(), "selection"}); }

  static constexpr int kShift = 1;
  static constexpr int kControl = 4;
};

}  // namespace gui_test
