// The tool bar above the preview: each button is its sidebar twin's command with the twin's
// state, every button stays visible at the smallest window, and fit-to-width for tall strips.

#include "gui/line_fixture.h"

namespace gui_test {
namespace {

// Finds each button's sidebar twin by reading the button's -command, so the tests follow the real
// wiring instead of a second list of pairs. States and status texts are then compared between the
// two.
class ToolbarTest : public LineFixture {
 protected:
  std::string tool(const std::string& name) { return st().toolbar + "." + name; }
  std::string status() { return cget(st().status_bar, "-text"); }
  bool disabled(const std::string& widget) { return str({widget, "instate", "disabled"}) == "1"; }
  /// The sidebar widget a tool button invokes, or "" for one with a command of its own.
  std::string twin_of(const std::string& button) {
    // A command such as ".a.b invoke" splits into two words and yields ".a.b"; any other form
    // counts as a command of its own.
    std::vector<tk::Obj> words = tk::split_list(call({button, "cget", "-command"}));
    if (words.size() == 2 && words[1].str() == "invoke") return words[0].str();
    return {};
  }
  /// Every twinned tool button disabled exactly when its twin is.
  void expect_states_follow(const char* when) {
    for (const std::string& button : st().toolbar_buttons) {
      const std::string twin = twin_of(button);
      if (twin.empty()) continue;
      EXPECT_EQ(disabled(button), disabled(twin)) << button << " " << when;
    }
  }
  void open_two() {
    app_->replace_image_list({make_png("a.png", 400, 300), make_png("b.png", 400, 300)},
                             text::kSourceOpened);
    update();
  }
};

TEST_F(ToolbarTest, ButtonsAreTheSidebarsWithTheirTextsAndFollowTheirState) {
  const std::vector<std::string> texts = {
      "打开",         "追加",     "上一张",   "下一张",    "撤销",     "重做",
      "缩小",         "适合窗口", "1:1",      "放大",      "适合宽度", "均分…",
      "识别空白分隔", "复制线条", "粘贴线条", "导出预览…", "保存"};
  // An ASSERT, because the loop below indexes the buttons by the position of the expected texts.
  ASSERT_EQ(st().toolbar_buttons.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(cget(st().toolbar_buttons[i], "-text"), texts[i]);
    EXPECT_EQ(cget(st().toolbar_buttons[i], "-style"), "Tool.TButton");
  }
  EXPECT_EQ(twin_of(tool("save")), st().save_button);
  EXPECT_EQ(twin_of(tool("undo")), st().undo_button);
  EXPECT_EQ(twin_of(tool("paste")), action("copy_row.paste"));
  EXPECT_EQ(twin_of(tool("append")), il().append_button());

  expect_states_follow("with no image");
  // The comparison above also passes when a button and its twin are wrong in the same way, so some
  // states are checked by value too.
  EXPECT_TRUE(disabled(tool("prev")));
  open_two();
  expect_states_follow("on the first page");
  EXPECT_FALSE(disabled(tool("next")));
  EXPECT_FALSE(disabled(tool("save")));
  call({tool("next"), "invoke"});
  update();
  EXPECT_EQ(st().current_index, 1);
  place("horizontal", 100, 100);
  expect_states_follow("with a line placed");
  EXPECT_FALSE(disabled(tool("undo")));
  EXPECT_TRUE(disabled(tool("redo")));
  app_->replace_image_list({}, text::kSourceOpened);
  update();
  expect_states_follow("after the list was emptied");
}

// One button whose command is run twice, first from the tool bar and then from the sidebar,
// starting from the same state both times.
struct SameCommandCase {
  std::string name;
  std::string button;
  /// What brings the window back to where the first invocation started: "undo", "redo" or
  /// nothing.
  std::string restore;
};

class ToolbarSameCommand : public ToolbarTest,
                           public testing::WithParamInterface<SameCommandCase> {};

TEST_P(ToolbarSameCommand, StatusTextsEqualTheTwins) {
  const SameCommandCase& c = GetParam();
  open_two();
  // The two lines and the copy give every case something to act on: steps to undo, lines to paste.
  // Redo also needs a step taken back first.
  place("horizontal", 100, 120);
  place("vertical", 200, 100);
  call({action("copy_row.copy"), "invoke"});
  if (c.button == "redo") app_->undo();
  update();
  const std::string button = tool(c.button);
  const std::string twin = twin_of(button);
  ASSERT_FALSE(twin.empty());
  // A marker that no command is expected to write. It shows that the button itself produced the
  // text, not an earlier action.
  call({st().status_bar, "configure", "-text", "-"});
  call({button, "invoke"});
  update();
  const std::string by_tool = status();
  EXPECT_NE(by_tool, "-");
  // In the undo case the button takes back the vertical line and redo returns it, so the twin
  // undoes the very same step.
  if (c.restore == "undo") app_->undo();
  if (c.restore == "redo") app_->redo();
  update();
  // Set again only after the restoring step, which may write a status text of its own. As the
  // button's text is not the marker, equality also proves that the twin wrote something.
  call({st().status_bar, "configure", "-text", "-"});
  call({twin, "invoke"});
  update();
  EXPECT_EQ(status(), by_tool);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolbarSameCommand,
                         testing::Values(SameCommandCase{"Redo", "redo", "undo"},
                                         SameCommandCase{"Undo", "undo", "redo"},
                                         SameCommandCase{"Copy", "copy", ""},
                                         SameCommandCase{"Paste", "paste", "undo"},
                                         SameCommandCase{"Gutters", "gutters", "undo"}),
                         [](const testing::TestParamInfo<SameCommandCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters, digits or underscores.
                           return info.param.name;
                         });

TEST_F(ToolbarTest, EveryButtonVisibleAtTheSmallestWindow) {
  const std::vector<tk::Obj> minimum = tk::split_list(call({"wm", "minsize", "."}));
  resize_window(std::stoi(minimum[0].str()), std::stoi(minimum[1].str()));
  const int width = std::stoi(str({"winfo", "width", st().toolbar}));
  const int height = std::stoi(str({"winfo", "height", st().toolbar}));
  for (const std::string& button : st().toolbar_buttons) {
    EXPECT_EQ(str({"winfo", "ismapped", button}), "1") << button;
    const int x = std::stoi(str({"winfo", "x", button}));
    const int y = std::stoi(str({"winfo", "y", button}));
    // The requested size is compared, not the actual one, so a button squeezed or cut off by the
    // tool bar's edge fails although it is mapped.
    EXPECT_LE(x + std::stoi(str({"winfo", "reqwidth", button})), width) << button;
    EXPECT_LE(y + std::stoi(str({"winfo", "reqheight", button})), height) << button;
  }
}

TEST_F(ToolbarTest, FitWidthShowsATallStripAcrossTheCanvasFromItsTop) {
  app_->replace_image_list({make_png("strip.png", 300, 6000)}, text::kSourceOpened);
  update();
  const int canvas_w = pv().zoom().canvas_w;
  // Fitted by its height of 6000, the strip is very narrow. Without this gap the width check below
  // could pass with no zoom at all.
  ASSERT_LT(pv().mapping().displayed_w, canvas_w / 4);
  key(st().canvas, "w");
  EXPECT_EQ(pv().mapping().displayed_w, canvas_w);
  EXPECT_FALSE(pv().zoom().fitted);
  EXPECT_EQ(pv().zoom().scroll_y, 0);
  // Image pixels are scaled by the canvas width over 300; a canvas 900 wide would give 3.
  EXPECT_NEAR(pv().display_scale_x(), canvas_w / 300.0, 1e-9);
  // Back to the fitted view first, otherwise the strip would already have the canvas width and the
  // button's effect could not be seen.
  call({tool("zoom_fit"), "invoke"});
  update();
  EXPECT_TRUE(pv().zoom().fitted);
  call({tool("fit_width"), "invoke"});
  update();
  EXPECT_EQ(pv().mapping().displayed_w, canvas_w);
}

}  // namespace
}  // namespace gui_test
