// Keys of the main window, Return on buttons, tooltips and Tab scrolling the sidebar, all through
// real events.

#include <cstdio>
#include <functional>

#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

// Sends key and pointer events to real widgets and checks what they change: page label, drawing
// mode, lines, status and recorded dialogs. key() and ctrl_key() aim at the widget that holds the
// focus, so a test must place the focus before using them; open_three() ends with it on the open
// button, where the window's own keys apply. The helpers run update() after the event, so its
// effect can be read as soon as they return. Text fields and other toplevels are covered as places
// where those keys must not act.
class KeysTest : public AppTest {
 protected:
  /// Loads three images through the open dialog and gives the open button the focus.
  void open_three() {
    answer_open_dialog(
        {make_png("a.png", 40, 30), make_png("b.png", 50, 30), make_png("c.png", 60, 30)});
    call({open_button(), "invoke"});
    focus(open_button());
  }
  std::string open_button() { return st().sidebar_inner + ".file_frame.open"; }
  void focus(const std::string& widget) {
    call({"focus", "-force", widget});
    update();
  }
  /// A key press and release on the widget that has the focus.
  void key(const std::string& sequence) {
    std::string target = str({"focus"});
    // An empty answer means no widget of the application has the focus, and the event would have
    // no target. A failed ASSERT returns from this helper only, so the calling test still runs on.
    ASSERT_FALSE(target.empty());
    call({"event", "generate", target, "<KeyPress-" + sequence + ">"});
    update();
  }
  // The case of the keysym matters to Tk: "o" and "O" are different keys, and the second is what
  // arrives with Caps Lock on.
  void ctrl_key(const std::string& keysym) {
    std::string target = str({"focus"});
    call({"event", "generate", target, "<Control-KeyPress-" + keysym + ">"});
    update();
  }
  std::string page() { return cget(st().image_info, "-text"); }
};

TEST_F(KeysTest, ArrowsPagesHomeAndEndWalkTheList) {
  open_three();
  EXPECT_EQ(page(), "第 1 张 / 共 3 张");
  // Each step starts on the page the previous one left, so the order is part of the test. Home
  // starts from page 2 and End from page 1, so both have to move.
  const struct {
    const char* key;
    const char* page;
  } steps[] = {
      {"Left", "第 1 张 / 共 3 张"},                                  // no wrap at the start
      {"Right", "第 2 张 / 共 3 张"}, {"Next", "第 3 张 / 共 3 张"},  // Page Down
      {"Right", "第 3 张 / 共 3 张"},                                 // no wrap at the end
      {"Prior", "第 2 张 / 共 3 张"},                                 // Page Up
      {"Home", "第 1 张 / 共 3 张"},  {"End", "第 3 张 / 共 3 张"},
  };
  for (const auto& step : steps) {
    key(step.key);
    EXPECT_EQ(page(), step.page) << step.key;
  }
  EXPECT_EQ(state(st().next_button), "disabled");
  EXPECT_NE(state(st().prev_button), "disabled");
}

TEST_F(KeysTest, EveryWayOfPagingAwayFromAFailedImageReplacesItsMessage) {
  const std::string bad = dir_ / "bad.png";
  {
    std::FILE* f = std::fopen(bad.c_str(), "w");
    std::fputs("not a png at all", f);
    std::fclose(f);
  }
  const struct {
    const char* way;
    std::function<void()> page;
    const char* status;
  } ways[] = {
      {"Home", [this] { key("Home"); }, "第 1 张 / 共 3 张"},
      {"End", [this] { key("End"); }, "第 3 张 / 共 3 张"},
      {"Left", [this] { key("Left"); }, "第 1 张 / 共 3 张"},
      {"Page Down", [this] { key("Next"); }, "第 3 张 / 共 3 张"},
      {"next button",
       [this] {
         call({st().next_button, "invoke"});
       },
       "第 3 张 / 共 3 张"},
      {"list row",
       [this] {
         // Changing the selection by command makes the tree send its selection event through the
         // event loop; the page turns only once update() has delivered it.
         call({il().tree(), "selection", "set", "image0"});
         update();
       },
       "第 1 张 / 共 3 张"},
  };
  // Every way starts from a fresh import, because the previous round ended on page 1 or 3. An
  // import shows the first image, so one press of the next button lands on the bad one.
  for (const auto& way : ways) {
    answer_open_dialog({make_png("a.png", 40, 30), bad, make_png("c.png", 60, 30)});
    call({open_button(), "invoke"});
    call({st().next_button, "invoke"});
    // The failure message must be on show first, or the check after paging would not prove that it
    // was replaced.
    ASSERT_EQ(app_->status_text().rfind("无法打开图片 bad.png：", 0), 0u) << app_->status_text();
    // The key entries of the table go to the focused widget, so the focus is put back on a button
    // before each round.
    focus(open_button());
    way.page();
    EXPECT_EQ(app_->status_text(), way.status) << way.way;
  }
}

TEST_F(KeysTest, ControlOOpensAndControlSSavesOnlyWhenSaveIsEnabled) {
  record_message_boxes();
  answer_open_dialog({});
  focus(open_button());
  ctrl_key("s");  // the save button is disabled: nothing
  EXPECT_TRUE(dialog_calls("tk_messageBox").empty());
  ctrl_key("o");
  EXPECT_EQ(dialog_calls("tk_getOpenFile").size(), 1u);

  open_three();
  ctrl_key("s");  // no image has lines: the export warns in a box
  EXPECT_EQ(dialog_calls("tk_messageBox").size(), 1u);
  ctrl_key("O");  // with Caps Lock too
  // The three calls are the cancelled dialog above, the import in open_three() and this last key
  // press.
  EXPECT_EQ(dialog_calls("tk_getOpenFile").size(), 3u);
}

TEST_F(KeysTest, HAndVChooseTheModeAsTheRadioButtonsDo) {
  focus(open_button());
  // Vertical comes first because the window starts in horizontal mode, so both keys have to change
  // something. One is sent in lower case and one in upper case, and both must work.
  key("v");
  EXPECT_EQ(var("::isp::mode_var"), "vertical");
  EXPECT_EQ(app_->status_text(), "当前划线模式：竖线");
  key("H");
  EXPECT_EQ(var("::isp::mode_var"), "horizontal");
  EXPECT_EQ(app_->status_text(), "当前划线模式：横线");
}

TEST_F(KeysTest, DeleteAndBackSpaceRemoveTheLastLine) {
  open_three();
  // The offsets give the canvas position of the image's top left corner. Clicks relative to it hit
  // the image wherever the layout puts it, and the heights 5, 10 and 15 give three separate lines.
  int x = pv().image_offset_x();
  int y = pv().image_offset_y();
  click(x + 5, y + 5);
  click(x + 5, y + 10);
  click(x + 5, y + 15);
  ASSERT_EQ(st().lines->size(), 3u);
  // Keys go to the focused widget, so the focus is placed explicitly after the clicks on the
  // canvas.
  focus(open_button());
  key("Delete");
  EXPECT_EQ(st().lines->size(), 2u);
  EXPECT_EQ(app_->status_text(), text::kRemovedLast);
  key("BackSpace");
  EXPECT_EQ(st().lines->size(), 1u);
}

TEST_F(KeysTest, KeysTypedIntoTheOutputEntryEditOnlyTheEntry) {
  open_three();
  // The middle page is chosen because a leaked Left, Right, Home or End would each move away from
  // it, while page 1 or 3 would hide some of them.
  key("Right");
  ASSERT_EQ(page(), "第 2 张 / 共 3 张");
  focus(st().output_dir_entry);
  // The order decides what the entry holds at the end: "v" and "h" give "vh", End leaves the
  // cursor behind the "h", BackSpace removes it, and Delete finds nothing to its right.
  for (const char* k :
       {"v", "h", "Left", "Right", "Home", "End", "Prior", "Next", "BackSpace", "Delete"}) {
    key(k);
  }
  ctrl_key("o");
  ctrl_key("s");
  EXPECT_EQ(page(), "第 2 张 / 共 3 张");
  EXPECT_EQ(var("::isp::mode_var"), "horizontal");
  EXPECT_EQ(dialog_calls("tk_getOpenFile").size(), 1u);  // only the import above
  // The entry itself received the letters: "v", "h", then BackSpace took the "h" away.
  EXPECT_EQ(var("::isp::output_dir_var"), "v");
}

TEST_F(KeysTest, KeysInAnotherToplevelSuchAsADialogLeaveTheWindowAlone) {
  open_three();
  // In Tk a widget's binding tags name its own toplevel, here .dialog and not the main window.
  // Bindings made for "all" still reach the button, so the window's keys must not act on events
  // from elsewhere.
  call({"toplevel", ".dialog"});
  call({"ttk::button", ".dialog.ok", "-text", "ok"});
  call({"pack", ".dialog.ok"});
  focus(".dialog.ok");
  for (const char* k : {"Right", "End", "v", "Delete"}) key(k);
  EXPECT_EQ(page(), "第 1 张 / 共 3 张");
  EXPECT_EQ(var("::isp::mode_var"), "horizontal");
  call({"destroy", ".dialog"});
}

TEST_F(KeysTest, ReturnPressesTheFocusedButton) {
  open_three();
  focus(st().next_button);
  key("Return");
  EXPECT_EQ(page(), "第 2 张 / 共 3 张");
  // A radio button is chosen with the space bar by default; Return has to work on it as it does on
  // a plain button.
  focus(st().sidebar_inner + ".drawing_frame.mode_wrap.vertical");
  key("Return");
  EXPECT_EQ(var("::isp::mode_var"), "vertical");
}

TEST_F(KeysTest, ButtonsWithAKeyShowTheirTooltipAfterHovering) {
  const struct {
    std::string widget;
    std::string_view tip;
  } cases[] = {
      {open_button(), "打开多张图片（Ctrl+O）"},
      {st().save_button, "保存全部分割结果（Ctrl+S）"},
      {st().prev_button, "上一张（←）"},
      {st().next_button, "下一张（→）"},
      {st().sidebar_inner + ".action_frame.remove_last", "删除最后一条线（Delete）"},
      {st().undo_button, "撤销（Ctrl+Z）"},
      {st().redo_button, "重做（Ctrl+Y）"},
      {st().sidebar_inner + ".action_frame.copy_row.copy", "复制线条（Ctrl+C）"},
      {st().sidebar_inner + ".action_frame.copy_row.paste", "粘贴线条（Ctrl+V）"},
      {st().sidebar_inner + ".action_frame.paste_all", "粘贴到全部图片（Ctrl+Shift+V）"},
  };
  for (const auto& c : cases) {
    call({"event", "generate", c.widget, "<Enter>"});
    update();
    // Not at once: only once the pointer has rested.
    EXPECT_NE(str({"winfo", "exists", ".isp_tooltip"}) == "1" &&
                  str({"winfo", "viewable", ".isp_tooltip"}) == "1",
              true)
        << c.widget;
    // The wait runs the event loop, so the tooltip's own timer can fire; a plain sleep would block
    // it. The 700 ms have to stay longer than the tooltip's delay.
    tcl().eval_script("after 700 {set ::test::waited 1}; vwait ::test::waited");
    update();
    ASSERT_EQ(str({"winfo", "viewable", ".isp_tooltip"}), "1") << c.widget;
    EXPECT_EQ(cget(".isp_tooltip.label", "-text"), c.tip);
    EXPECT_EQ(cget(".isp_tooltip.label", "-style"), "Tooltip.TLabel");
    call({"event", "generate", c.widget, "<Leave>"});
    update();
    // Every case shares this one tooltip window, so it must be hidden before the next round
    // starts. Asking about a window that does not exist is a Tcl error, so it has to be hidden,
    // not destroyed.
    EXPECT_EQ(str({"winfo", "viewable", ".isp_tooltip"}), "0") << c.widget;
  }
}

TEST_F(KeysTest, TabFocusScrollsTheSidebarToShowTheWidget) {
  // At this height the sidebar does not fit its view, so reaching the lower buttons takes
  // scrolling.
  resize_window(1180, 720);
  std::string clear = st().sidebar_inner + ".action_frame.clear";
  EXPECT_EQ(tk::split_list(call({st().sidebar_canvas, "yview"}))[0].str(), "0.0");
  // Tab from the remove-last-line button lands on the clear-lines button, low in the sidebar.
  focus(st().sidebar_inner + ".action_frame.remove_last");
  key("Tab");
  ASSERT_EQ(str({"focus"}), clear);
  update();
  // yview reports the visible part as fractions of the whole, so multiplying by the full height
  // gives pixels: with 1000 pixels and a view of 0.2 to 0.9, rows 200 to 900 are visible.
  double total = std::stod(str({"winfo", "height", st().sidebar_inner}));
  auto view = tk::split_list(call({st().sidebar_canvas, "yview"}));
  // Both screen positions move together when the sidebar scrolls, so their difference is the
  // button's fixed place within the content. The checks below allow 1 pixel for rounding.
  double top = std::stod(str({"winfo", "rooty", clear})) -
               std::stod(str({"winfo", "rooty", st().sidebar_inner}));
  double bottom = top + std::stod(str({"winfo", "height", clear}));
  EXPECT_GT(std::stod(view[0].str()), 0.0);
  EXPECT_GE(top, std::stod(view[0].str()) * total - 1);
  EXPECT_LE(bottom, std::stod(view[1].str()) * total + 1);
  // Focus given back to the open button, high in the sidebar, scrolls up again.
  focus(open_button());
  update();
  // The view has to be read again after the scroll, whereas the total height can be reused because
  // the content has not changed.
  view = tk::split_list(call({st().sidebar_canvas, "yview"}));
  double open_top = std::stod(str({"winfo", "rooty", open_button()})) -
                    std::stod(str({"winfo", "rooty", st().sidebar_inner}));
  EXPECT_GE(open_top, std::stod(view[0].str()) * total - 1);
}

}  // namespace
}  // namespace gui_test
