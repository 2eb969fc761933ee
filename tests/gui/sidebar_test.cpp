// The sidebar's mouse wheel: it scrolls only with the pointer over the sidebar canvas.

#include "gui/harness.h"

namespace gui_test {
namespace {

/// Runs on a platform whose name the test sets.
class SidebarWheelTest : public AppTest {
 public:
  SidebarWheelTest() { build_in_setup_ = false; }

 protected:
  void build_on(const std::string& os) {
    app::Platform platform = app::Platform::native();
    platform.os_name = [os] { return os; };
    build({}, platform);
    // A later binding on the same tag tells whether the event was stopped.
    call({"set", "::test::later", 0});
    for (const char* event : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
      call({"bind", "all", event, "+incr ::test::later"});
    }
    update();
    ASSERT_GT(max_top(), 200) << "the panels must be taller than the sidebar";
  }
  /// The sidebar's view top, in pixels.
  int top() { return static_cast<int>(std::stod(str({st().sidebar_canvas, "canvasy", 0}))); }
  double region_height() {
    return std::stod(tk::split_list(call({st().sidebar_canvas, "cget", "-scrollregion"}))[3].str());
  }
  int max_top() {
    return static_cast<int>(region_height()) -
           std::stoi(str({"winfo", "height", st().sidebar_canvas}));
  }
  /// Puts the pointer at a point of a widget.
  void point_at(const std::string& widget, int x, int y) {
    int wx = std::stoi(str({"winfo", "rootx", widget})) - std::stoi(str({"winfo", "rootx", "."}));
    int wy = std::stoi(str({"winfo", "rooty", widget})) - std::stoi(str({"winfo", "rooty", "."}));
    call({"event", "generate", ".", "<Motion>", "-warp", 1, "-x", wx + x, "-y", wy + y});
    update();
  }
  /// Sends a wheel event to a widget; returns whether later bindings still ran.
  bool wheel(const std::string& widget, const char* event, int delta = 0) {
    int before = std::stoi(var("::test::later"));
    if (std::string(event) == "<MouseWheel>") {
      call({"event", "generate", widget, event, "-delta", delta});
    } else {
      call({"event", "generate", widget, event});
    }
    update();
    return std::stoi(var("::test::later")) > before;
  }
  /// Sends a wheel event and checks that the view moved as `units` scroll units move it (0:
  /// not at all) and whether the event went on to later bindings.
  void expect_wheel(const std::string& widget, const char* event, int delta, int units,
                    bool goes_on) {
    SCOPED_TRACE(std::string(event) + " delta " + std::to_string(delta) + " on " + widget);
    std::string view = tk::split_list(call({st().sidebar_canvas, "yview"}))[0].str();
    EXPECT_EQ(wheel(widget, event, delta), goes_on);
    int after = top();
    call({st().sidebar_canvas, "yview", "moveto", view});
    if (units != 0) call({st().sidebar_canvas, "yview", "scroll", units, "units"});
    EXPECT_EQ(after, top());
    call({st().sidebar_canvas, "yview", "moveto", view});
    wheel(widget, event, delta);  // leave the view where the event put it
  }
};

TEST_F(SidebarWheelTest, OnLinuxButtonsFourAndFiveScrollOneUnitOverTheSidebarOnly) {
  build_on("Linux");
  std::string button = st().sidebar_inner + ".file_frame.open";
  point_at(st().sidebar_canvas, 20, 20);
  expect_wheel(button, "<Button-5>", 0, 1, false);
  expect_wheel(button, "<Button-5>", 0, 1, false);
  expect_wheel(st().sidebar_canvas, "<Button-4>", 0, -1, false);
  expect_wheel(button, "<MouseWheel>", 120, 0, false);  // stopped, no scrolling
  ASSERT_GT(top(), 0);

  // Over the preview, the header or the status bar nothing moves and the event goes on.
  for (const std::string& widget : {st().canvas, st().status_bar, st().outer + ".header"}) {
    point_at(widget, 5, 5);
    expect_wheel(widget, "<Button-5>", 0, 0, true);
    expect_wheel(widget, "<Button-4>", 0, 0, true);
  }
}

TEST_F(SidebarWheelTest, PointerTestIncludesTheColumnJustRightOfTheCanvas) {
  build_on("Linux");
  int width = std::stoi(str({"winfo", "width", st().sidebar_canvas}));
  point_at(st().sidebar_canvas, width, 30);  // first column of the scrollbar
  EXPECT_TRUE(app_->_is_pointer_over_sidebar());
  point_at(st().sidebar_canvas, width + 3, 30);
  EXPECT_FALSE(app_->_is_pointer_over_sidebar());
}

TEST_F(SidebarWheelTest, ElsewhereEachFull120OfDeltaIsOneUnit) {
  build_on("Windows");
  point_at(st().sidebar_canvas, 20, 20);
  std::string w = st().sidebar_canvas;
  expect_wheel(w, "<MouseWheel>", -240, 2, false);
  expect_wheel(w, "<MouseWheel>", 60, -1, false);  // below 120 still one unit
  expect_wheel(w, "<MouseWheel>", -30, 1, false);
  expect_wheel(w, "<MouseWheel>", 239, -1, false);
  expect_wheel(w, "<MouseWheel>", -120, 1, false);
  expect_wheel(w, "<MouseWheel>", 0, 0, true);  // nothing, not stopped
  // Buttons 4 and 5 carry no delta on these systems.
  expect_wheel(w, "<Button-5>", 0, 0, true);
  expect_wheel(w, "<Button-4>", 0, 0, true);
}

}  // namespace
}  // namespace gui_test
