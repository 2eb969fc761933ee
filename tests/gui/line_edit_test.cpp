// Editing lines on the preview with real events: right drag, hover cursors, Escape, the pending
// line, the pointer readout, the menu, undo and redo, keys and snapping.

#include <vips/vips8>

#include "gui/line_fixture.h"

namespace gui_test {
namespace {

// Sends real Tk events to the preview canvas and checks what comes back in the line data, the
// canvas items, the widget options and the status text. Tests load one or two images, place lines
// by left click, then grab, move, remove or undo them. Points are given in image pixels and turned
// into widget points by wx and wy, so they hold wherever the image sits on the canvas. Lines keep
// the order they were placed in, and a line's index is also the number in its "line0" style id.
// The undo checks depend on this order, since every placed line leaves a step of its own.
class LineEditTest : public LineFixture {};

TEST_F(LineEditTest, RightDragMovesTheNearestLineAndHoverShowsWhatItGrabs) {
  open_one();
  place("horizontal", 10, 120);
  place("vertical", 200, 40);
  // Four pixels off the line at y 120 is still within grabbing reach. The arrow shows the way the
  // line can move, so a horizontal line gets the vertical arrow.
  hover(wx(50), wy(124));
  EXPECT_EQ(cget(st().canvas, "-cursor"), "sb_v_double_arrow");
  hover(wx(195), wy(50));
  EXPECT_EQ(cget(st().canvas, "-cursor"), "sb_h_double_arrow");
  // This point is 60 pixels from the horizontal line and 150 from the vertical one, so neither can
  // be grabbed and the plain drawing cursor returns.
  hover(wx(50), wy(60));
  EXPECT_EQ(cget(st().canvas, "-cursor"), "crosshair");
  call({"event", "generate", st().canvas, "<Leave>"});
  update();
  EXPECT_EQ(cget(st().canvas, "-cursor"), "");

  right_press(wx(50), wy(125));
  // The press alone selects the line, before any motion.
  EXPECT_EQ(ll().selection(), 0u);
  // The press was 5 pixels below the line, but the line goes to the pointer itself: 160, not 155.
  right_motion(wx(60), wy(160));
  // While held, the line follows the pointer along its axis only.
  double ox = pv().image_offset_x(), oy = pv().image_offset_y();
  EXPECT_EQ(coords("line0"), (std::vector<double>{ox, oy + 160, ox + 400, oy + 160}));
  right_motion(wx(60), wy(1000));  // far below the image: clamped to its height
  EXPECT_EQ(st().lines->front().y1, 300.0);
  // Coming back from the clamped position shows that the drag still follows the pointer after
  // leaving the image.
  right_motion(wx(60), wy(210));
  right_release(wx(60), wy(210));
  EXPECT_EQ(st().lines->front().y1, 210.0);
  EXPECT_EQ(st().lines->front().y2, 210.0);
  EXPECT_EQ(st().lines->front().x2, 400.0);
  EXPECT_EQ(app_->status_text(), "已将横线移到 210 像素");
  EXPECT_EQ(rows()[0], (std::vector<std::string>{"1", "横线", "210", "0"}));
  EXPECT_EQ(cget(st().undo_button, "-state"), "normal");
  // The drag passed through 160, 300 and 210, yet it is a single undo step: one undo goes straight
  // back to 120.
  call({st().undo_button, "invoke"});
  EXPECT_EQ(app_->status_text(), "已撤销：移动线条");
  EXPECT_EQ(st().lines->front().y1, 120.0);
}

TEST_F(LineEditTest, OnATieTheLastPlacedLineIsGrabbedAndAMoveBackChangesNothing) {
  open_one();
  place("horizontal", 10, 100);
  place("horizontal", 10, 110);
  // 105 is 5 pixels from both lines, so distance cannot decide and the later line, index 1, wins.
  right_press(wx(50), wy(105));
  EXPECT_EQ(ll().selection(), 1u);
  right_motion(wx(50), wy(150));
  right_motion(wx(50), wy(110));
  // A marker text: the release would overwrite it if it reported a move. The line went 110, 150,
  // 110, so its net change is zero.
  app_->set_status("before");
  right_release(wx(50), wy(110));
  EXPECT_EQ(st().lines->back().y1, 110.0);
  EXPECT_EQ(app_->status_text(), "before");
  // The newest step is still the placing of the second line.
  call({st().undo_button, "invoke"});
  EXPECT_EQ(app_->status_text(), "已撤销：添加横线") << "the move left no step";
}

TEST_F(LineEditTest, EscapeDuringALeftDragPlacesNothingAndThePendingLineIsDashed) {
  open_one();
  press(wx(50), wy(120));
  motion(wx(80), wy(150));
  EXPECT_EQ(str({st().canvas, "itemcget", "temp_line", "-dash"}), "4 3");
  EXPECT_EQ(str({"focus"}), st().canvas) << "the preview takes the focus when pressed";
  // Tk delivers key events to the widget with the focus, so this depends on the press above having
  // focused the canvas.
  call({"event", "generate", st().canvas, "<KeyPress>", "-keysym", "Escape"});
  update();
  EXPECT_EQ(str({st().canvas, "find", "withtag", "temp_line"}), "");
  // The button still counts as held here. Neither further motion nor the release may bring the
  // cancelled line back.
  motion(wx(90), wy(160));
  EXPECT_EQ(str({st().canvas, "find", "withtag", "temp_line"}), "");
  release(wx(90), wy(160));
  EXPECT_TRUE(st().lines->empty());
  // The next gesture works as always.
  click(wx(30), wy(40));
  EXPECT_EQ(st().lines->size(), 1u);
}

TEST_F(LineEditTest, ThePointerReadoutShowsImagePixelsAndTheScale) {
  open_one();
  EXPECT_EQ(cget(st().pointer_label, "-style"), "Hint.TLabel");
  // The fractions are dropped, not rounded: 50.7 reads as 50.
  hover(wx(50.7), wy(120.2));
  EXPECT_EQ(var("::isp::pointer_var"), "x 50, y 120  100%");
  // Five pixels left of the image is still on the canvas but on no image pixel, so the readout is
  // empty.
  hover(pv().image_offset_x() - 5, wy(10));
  EXPECT_EQ(var("::isp::pointer_var"), "");
  app_->replace_image_list({make_png("big.png", 1600, 1200)});
  update();
  // Shrunk, a screen pixel covers more than one image pixel: the readout names the one the
  // mapping gives for the pointer's screen pixel.
  hover(wx(800), wy(600));
  // Rebuilds the expected pixel from the pointer's whole widget pixel instead of using 800. At a
  // scale of 0.4, for example, canvas pixel 319 from the image's left edge gives 319 / 0.4 =
  // 797.5, so the readout would say 797.
  const std::string ix = std::to_string(static_cast<int>(
      std::floor((std::stod(str({st().canvas, "canvasx", wx(800)})) - pv().image_offset_x()) /
                 pv().display_scale_x())));
  const std::string iy = std::to_string(static_cast<int>(
      std::floor((std::stod(str({st().canvas, "canvasy", wy(600)})) - pv().image_offset_y()) /
                 pv().display_scale_y())));
  EXPECT_EQ(var("::isp::pointer_var"),
            "x " + ix + ", y " + iy + "  " +
                std::to_string(std::lround(pv().display_scale_x() * 100)) + "%");
  call({"event", "generate", st().canvas, "<Leave>"});
  update();
  EXPECT_EQ(var("::isp::pointer_var"), "");
}

TEST_F(LineEditTest, ARightClickOpensTheMenuWithItsItemsEnabledAsTheyApply) {
  // Has to come before the first right click, so that no real menu is posted to grab the events
  // that follow.
  record_popups();
  open_one();
  place("horizontal", 10, 120);
  // Away from the line: the line items are off, undo is on, redo is off.
  right_press(wx(50), wy(200));
  // One pixel of travel between press and release still counts as a click, so the menu opens.
  right_release(wx(51), wy(201));
  ASSERT_EQ(dialog_calls("tk_popup").size(), 1u);
  EXPECT_EQ(dialog_calls("tk_popup")[0][0], st().preview_menu);
  EXPECT_EQ(cget(st().preview_menu, "-tearoff"), "0");
  // Entry indices count the separators too: 0 and 1 act on the line, 3 and 4 are undo and redo.
  // The states read and the entries invoked below use the same numbers.
  EXPECT_EQ(str({st().preview_menu, "entrycget", 0, "-label"}), "删除这条线");
  EXPECT_EQ(str({st().preview_menu, "entrycget", 1, "-label"}), "设置位置…");
  EXPECT_EQ(str({st().preview_menu, "type", 2}), "separator");
  EXPECT_EQ(str({st().preview_menu, "entrycget", 3, "-accelerator"}), "Ctrl+Z");
  EXPECT_EQ(str({st().preview_menu, "entrycget", 4, "-accelerator"}), "Ctrl+Y");
  EXPECT_EQ(str({st().preview_menu, "type", 5}), "separator");
  EXPECT_EQ(str({st().preview_menu, "entrycget", 9, "-label"}), "原始大小");
  EXPECT_EQ(menu_state(0), "disabled");
  EXPECT_EQ(menu_state(1), "disabled");
  EXPECT_EQ(menu_state(3), "normal");
  EXPECT_EQ(menu_state(4), "disabled");

  // Near the line, within the click slop: the menu, and the line stays.
  right_press(wx(50), wy(123));
  right_motion(wx(52), wy(124));
  right_release(wx(52), wy(124));
  ASSERT_EQ(dialog_calls("tk_popup").size(), 2u);
  // The pointer ended at 124, but travel this small does not drag, so the line is still at 120.
  EXPECT_EQ(st().lines->front().y1, 120.0);
  EXPECT_EQ(menu_state(0), "normal");
  // The right press had already selected the line, which is how the menu entry knows which line's
  // position to edit.
  call({st().preview_menu, "invoke", 1});
  update();
  EXPECT_EQ(str({"focus"}), ll().position_entry());
  EXPECT_EQ(tree_selection(), "line0");
  call({st().preview_menu, "invoke", 0});
  update();
  EXPECT_TRUE(st().lines->empty());
  EXPECT_EQ(app_->status_text(), "已删除选中的线条");

  // Undoing the deletion brings the line back and leaves one step to redo, which the next opened
  // menu must offer.
  call({st().preview_menu, "invoke", 3});
  EXPECT_EQ(st().lines->size(), 1u);
  right_press(wx(50), wy(250));
  right_release(wx(50), wy(250));
  EXPECT_EQ(menu_state(4), "normal");
}

TEST_F(LineEditTest, UndoAndRedoKeepEachImagesOwnHistoryAcrossPaging) {
  app_->replace_image_list({make_png("a.png", 400, 300), make_png("b.png", 400, 300)});
  update();
  EXPECT_EQ(state(st().undo_button), "disabled");
  EXPECT_EQ(state(st().redo_button), "disabled");
  EXPECT_EQ(cget(st().undo_button, "-style"), "Tool.TButton");
  // The first image now has two steps, and the second gets two of its own below: a placed line and
  // a clear.
  place("horizontal", 10, 100);
  place("vertical", 50, 10);
  call({st().next_button, "invoke"});
  update();
  EXPECT_EQ(state(st().undo_button), "disabled") << "the second image has no history yet";
  place("horizontal", 10, 200);
  call({action("clear"), "invoke"});
  update();

  key(st().canvas, "z", kControl);
  EXPECT_EQ(app_->status_text(), "已撤销：清除线条");
  EXPECT_EQ(rows().size(), 1u);
  call({st().prev_button, "invoke"});
  update();
  // The second image has an undone step at this point. It must not show up as something to redo on
  // the first.
  EXPECT_EQ(state(st().redo_button), "disabled");
  key(st().canvas, "z", kControl);
  EXPECT_EQ(app_->status_text(), "已撤销：添加竖线");
  ASSERT_EQ(st().lines->size(), 1u);
  // Undo replaces the lines on show, and the entry stored for the image must agree with them, or
  // paging away and back would bring back the old ones.
  EXPECT_EQ(st().images_data.at(st().image_paths[0]).lines, st().lines);
  EXPECT_EQ(state(st().redo_button), "normal");
  key(st().canvas, "y", kControl);
  EXPECT_EQ(app_->status_text(), "已重做：添加竖线");
  EXPECT_EQ(st().lines->size(), 2u);
  // Ctrl+Shift+Z is a second key for redo. With nothing left to redo it leaves both the lines and
  // the status text alone.
  key(st().canvas, "Z", kControl | kShift);
  EXPECT_EQ(app_->status_text(), "已重做：添加竖线") << "nothing left to redo";

  // A new change after undoing drops what could be redone.
  call({st().undo_button, "invoke"});
  // Undo took the vertical line off again, so this removes the horizontal one. That is a new
  // change, and the vertical line can no longer be redone.
  call({action("remove_last"), "invoke"});
  update();
  EXPECT_EQ(state(st().redo_button), "disabled");
  call({st().undo_button, "invoke"});
  EXPECT_EQ(app_->status_text(), "已撤销：删除最后一条线");

  // In a text field the keys keep editing text.
  app_->set_status("typing");
  // The first image still has steps to undo here, so an unchanged status text shows that the
  // window's undo did not run.
  key(ll().position_entry(), "z", kControl);
  EXPECT_EQ(app_->status_text(), "typing");

  // The next image kept its own history.
  call({st().next_button, "invoke"});
  update();
  // The clear on this image was undone earlier, so the next step back is the placing of its line.
  call({st().undo_button, "invoke"});
  EXPECT_EQ(app_->status_text(), "已撤销：添加横线");
  EXPECT_TRUE(st().lines->empty());

  // A new import starts every image without history.
  app_->replace_image_list({make_png("a.png", 400, 300)});
  update();
  // The new file has the same name as an earlier one, and still none of the old history comes
  // back.
  EXPECT_EQ(state(st().undo_button), "disabled");
}

TEST_F(LineEditTest, KeysMoveOrRemoveTheSelectedLineOnThePreviewAndInTheList) {
  open_one();
  place("horizontal", 10, 100);
  place("vertical", 50, 10);
  call({ll().tree(), "selection", "set", "line0"});
  // The tree reports a changed selection through an event, so it has to be processed before a key
  // can act on the selected line.
  update();
  key(st().canvas, "Down");
  EXPECT_EQ(st().lines->at(0).y1, 101.0);
  key(st().canvas, "Down", kShift);
  EXPECT_EQ(st().lines->at(0).y1, 111.0);
  // In the list the same steps need Ctrl, because plain arrows there walk through the rows.
  key(ll().tree(), "Up", kControl);
  EXPECT_EQ(st().lines->at(0).y1, 110.0);
  EXPECT_EQ(tree_selection(), "line0") << "the list kept its row instead of moving the cursor";
  key(ll().tree(), "Down", kControl | kShift);
  EXPECT_EQ(st().lines->at(0).y1, 120.0);
  key(ll().tree(), "Up", kControl | kShift);
  EXPECT_EQ(st().lines->at(0).y1, 110.0);
  key(st().canvas, "Left");  // a horizontal line does not move sideways
  EXPECT_EQ(st().lines->at(0).y1, 110.0);
  EXPECT_EQ(st().current_index, 0);
  EXPECT_EQ(app_->status_text(), "已将横线移到 110 像素");
  call({st().undo_button, "invoke"});
  EXPECT_EQ(st().lines->at(0).y1, 120.0) << "one step per key press";

  call({ll().tree(), "selection", "set", "line1"});
  update();
  key(st().canvas, "Right", kShift);
  EXPECT_EQ(st().lines->at(1).x1, 60.0);
  key(st().canvas, "Delete");
  EXPECT_EQ(st().lines->size(), 1u);
  // Select again after the deletion, so that BackSpace acts on a chosen line.
  call({ll().tree(), "selection", "set", "line0"});
  update();
  key(ll().tree(), "BackSpace");
  EXPECT_TRUE(st().lines->empty());
}

TEST_F(LineEditTest, InTheLineListUpAndDownMoveTheSelectionAndCtrlMovesTheLine) {
  open_one();
  place("horizontal", 10, 100);
  place("horizontal", 10, 200);
  place("vertical", 50, 10);
  call({ll().tree(), "selection", "set", "line0"});
  // The tree's arrow keys start from its focus item, not from the selection, so both are set to
  // the same row.
  call({ll().tree(), "focus", "line0"});
  update();
  key(ll().tree(), "Down");
  EXPECT_EQ(tree_selection(), "line1");
  key(ll().tree(), "Down");
  EXPECT_EQ(tree_selection(), "line2");
  key(ll().tree(), "Up");
  EXPECT_EQ(tree_selection(), "line1");
  EXPECT_EQ(st().lines->at(0).y1, 100.0);
  EXPECT_EQ(st().lines->at(1).y1, 200.0) << "plain arrows move no line";
  // With Ctrl a vertical line moves too: Up to the left, Down to the right.
  call({ll().tree(), "selection", "set", "line2"});
  update();
  key(ll().tree(), "Down", kControl);
  EXPECT_EQ(st().lines->at(2).x1, 51.0);
  key(ll().tree(), "Up", kControl | kShift);
  EXPECT_EQ(st().lines->at(2).x1, 41.0);
  EXPECT_EQ(tree_selection(), "line2");
}

TEST_F(LineEditTest, WithNothingSelectedTheArrowsAndDeleteKeepTheirWindowActions) {
  app_->replace_image_list({make_png("a.png", 400, 300), make_png("b.png", 400, 300)});
  update();
  place("horizontal", 10, 100);
  place("horizontal", 10, 200);
  // Placing lines selects none of them, so Delete falls back to removing the last one.
  key(st().canvas, "Delete");
  EXPECT_EQ(st().lines->size(), 1u) << "the last line went";
  EXPECT_EQ(app_->status_text(), text::kRemovedLast);
  key(st().canvas, "Right");
  EXPECT_EQ(st().current_index, 1);
  key(st().canvas, "Left");
  EXPECT_EQ(st().current_index, 0);
  // A selected line takes the arrows: a vertical one moves, and nothing pages.
  place("vertical", 50, 10);
  call({ll().tree(), "selection", "set", "line1"});
  update();
  key(st().canvas, "Right");
  EXPECT_EQ(st().current_index, 0);
  EXPECT_EQ(st().lines->at(1).x1, 51.0);
}

TEST_F(LineEditTest, SnappingMovesNewAndMovedLinesToTheMiddleOfAGutterInReach) {
  // Noise everywhere except white rows 100..109 and white columns 200..203.
  std::string path = dir_ / "page.png";
  {
    // Noise keeps other rows and columns from looking blank, so the two white bands are the only
    // gutters to snap to.
    vips::VImage page = vips::VImage::gaussnoise(400, 300, vips::VImage::option()->set("sigma", 60))
                            .cast(VIPS_FORMAT_UCHAR);
    page = page.insert((vips::VImage::black(400, 10) + 255).cast(VIPS_FORMAT_UCHAR), 0, 100);
    page = page.insert((vips::VImage::black(4, 300) + 255).cast(VIPS_FORMAT_UCHAR), 200, 0);
    // Joins the one band with itself twice to make three equal bands, a grey RGB page.
    page = page.bandjoin(page).bandjoin(page);
    page.pngsave(path.c_str());
  }
  app_->replace_image_list({path});
  update();
  EXPECT_EQ(cget(drawing("snap_check"), "-text"), "吸附到空白分隔");
  EXPECT_EQ(var("::isp::snap_var"), "0");
  place("horizontal", 10, 95);
  EXPECT_EQ(st().lines->back().y1, 95.0) << "off at start";

  call({drawing("snap_check"), "invoke"});
  // The pending line shows the snapped place.
  press(wx(10), wy(93));
  motion(wx(20), wy(30));
  double oy = pv().image_offset_y();
  EXPECT_EQ(coords("temp_line")[1], oy + 105);
  release(wx(20), wy(30));
  EXPECT_EQ(st().lines->back().y1, 105.0);
  place("horizontal", 10, 112);
  EXPECT_EQ(st().lines->back().y1, 105.0);
  place("horizontal", 10, 80);
  EXPECT_EQ(st().lines->back().y1, 80.0) << "no gutter within 8 screen pixels";
  // 195 is 5 pixels from column 200, and the middle of columns 200 to 203 is 202.
  place("vertical", 195, 10);
  EXPECT_EQ(st().lines->back().x1, 202.0);

  // A moved line snaps too.
  right_press(wx(50), wy(80));
  // 90 is 10 pixels from the gutter and out of reach. The next motion to 96 is 4 away and snaps to
  // 105.
  right_motion(wx(50), wy(90));
  right_motion(wx(50), wy(96));
  right_release(wx(50), wy(96));
  // The vertical line was placed last, so the moved line is the one before it.
  EXPECT_EQ(st().lines->at(st().lines->size() - 2).y1, 105.0);
}

}  // namespace
}  // namespace gui_test
