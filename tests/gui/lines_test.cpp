// Placing and removing split lines with real mouse events, and the drawing settings.

#include <cmath>

#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

// Drives the running window with mouse events and widget invocations, then compares what one
// action leaves in the line list, on the canvas and in the status text. Tests think in image
// pixels, and wx and wy turn those into widget coordinates, so open_one has to run first to give
// them an image to measure from. A press inside the image starts a line, a motion shows it as the
// item tagged temp_line, and the release stores it in st().lines and redraws. Stored lines are in
// image coordinates while canvas items carry the image offset, which is why expected values differ
// by ox and oy.
class LinesTest : public AppTest {
 protected:
  /// Opens one 400 x 300 image, which the preview shows unscaled.
  void open_one() {
    app_->replace_image_list({make_png("scan.png", 400, 300)}, text::kSourceOpened);
    // wx and wy add image pixels without scaling, so they are right only at scale 1. A failing
    // ASSERT leaves just this helper, and the calling test runs on.
    ASSERT_EQ(pv().display_scale_x(), 1.0);
    ASSERT_EQ(pv().display_scale_y(), 1.0);
  }
  /// The canvas widget x that shows image x (the view may start off the widget's corner).
  int wx(int image_x) {
    // The offset is in canvas coordinates, but events take widget ones, so the canvas coordinate
    // at the widget's left edge is subtracted. With an offset of 200 and a left edge at -10, image
    // x 50 gives 200 + 50 + 10 = 260.
    return pv().image_offset_x() + image_x -
           static_cast<int>(std::lround(std::stod(str({st().canvas, "canvasx", 0}))));
  }
  int wy(int image_y) {
    return pv().image_offset_y() + image_y -
           static_cast<int>(std::lround(std::stod(str({st().canvas, "canvasy", 0}))));
  }
  // Gives canvas coordinates as x1, y1, x2, y2. If a tag matches several items Tk answers for the
  // first one, and with no match the result is empty.
  std::vector<double> coords(const std::string& tag_or_id) {
    std::vector<double> values;
    for (const tk::Obj& v : tk::split_list(call({st().canvas, "coords", tag_or_id}))) {
      values.push_back(std::stod(v.str()));
    }
    return values;
  }
  /// The line items on the preview, pending line included.
  std::vector<std::string> line_items() {
    std::vector<std::string> ids;
    // Tk lists items from the bottom of the stacking order up, so a line drawn later comes later
    // here. The tests rely on that when they take index 1 for the second line.
    for (const tk::Obj& item : tk::split_list(call({st().canvas, "find", "all"}))) {
      if (str({st().canvas, "type", item}) == "line") ids.push_back(item.str());
    }
    return ids;
  }
  std::string drawing(const std::string& name) {
    return st().sidebar_inner + ".drawing_frame." + name;
  }
  std::string action(const std::string& name) {
    return st().sidebar_inner + ".action_frame." + name;
  }
};

TEST_F(LinesTest, DragPlacesTheLineAtThePressPointWithThePendingLineStayingThere) {
  open_one();
  press(wx(50), wy(120));
  EXPECT_TRUE(pv().is_drawing());
  EXPECT_TRUE(line_items().empty()) << "a press alone draws nothing";

  motion(wx(300), wy(250));
  // The second motion must move the pending line instead of adding another, and its y of 20 must
  // not pull the line away from the press at 120.
  motion(wx(10), wy(20));
  ASSERT_EQ(line_items().size(), 1u);
  double ox = pv().image_offset_x(), oy = pv().image_offset_y();
  EXPECT_EQ(coords("temp_line"), (std::vector<double>{ox, oy + 120, ox + 400, oy + 120}));
  EXPECT_EQ(str({st().canvas, "itemcget", "temp_line", "-fill"}), "#FF0000");
  EXPECT_EQ(str({st().canvas, "itemcget", "temp_line", "-width"}), "2.0");

  // Taken before the release, so the comparison at the end shows that placing a line writes no
  // status.
  std::string status = app_->status_text();
  // The release is far from the press, yet the line stays at y 120: where the button comes up does
  // not count.
  release(wx(390), wy(290));
  EXPECT_FALSE(pv().is_drawing());
  ASSERT_EQ(st().lines->size(), 1u);
  const doc::SplitLine& line = st().lines->front();
  EXPECT_EQ(line.x1, 0.0);
  EXPECT_EQ(line.y1, 120.0);
  EXPECT_EQ(line.x2, 400.0);
  EXPECT_EQ(line.y2, 120.0);
  EXPECT_EQ(line.color, "#FF0000");
  EXPECT_EQ(line.width, 2);
  // The record holds the very list the preview edits.
  EXPECT_EQ(st().images_data.begin()->second.lines, st().lines);
  // The re-render dropped the pending line and drew the placed one.
  EXPECT_EQ(str({st().canvas, "find", "withtag", "temp_line"}), "");
  std::vector<std::string> ids = line_items();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(coords(ids[0]), (std::vector<double>{ox, oy + 120, ox + 400, oy + 120}));
  EXPECT_EQ(app_->status_text(), status);
}

TEST_F(LinesTest, PressInTheMarginOrWithoutImageDoesNothing) {
  // Raw widget coordinates, because there is no image yet from which wx and wy could measure.
  press(100, 100);
  motion(120, 120);
  release(120, 120);
  EXPECT_FALSE(pv().is_drawing());
  EXPECT_TRUE(line_items().empty());

  open_one();
  // The margin must be wider than 5 pixels, or the press at image x -5 would fall outside the
  // canvas instead of beside the image.
  ASSERT_GT(pv().image_offset_x(), 5);
  press(wx(-5), wy(100));
  EXPECT_FALSE(pv().is_drawing());
  // Moving onto the image with the button down must not start a line, since the place of the press
  // decides.
  motion(wx(100), wy(100));
  EXPECT_EQ(str({st().canvas, "find", "withtag", "temp_line"}), "");
  release(wx(100), wy(100));
  EXPECT_TRUE(st().lines->empty());
}

TEST_F(LinesTest, ClickWithoutMotionPlacesALineWithoutPendingLineAndDoubleClickPlacesTwo) {
  open_one();
  press(wx(30), wy(40));
  EXPECT_EQ(str({st().canvas, "find", "withtag", "temp_line"}), "");
  release(wx(30), wy(40));
  ASSERT_EQ(st().lines->size(), 1u);
  EXPECT_EQ(st().lines->front().y1, 40.0);
  // The same point again gives a second, equal line: duplicates are neither merged nor refused.
  click(wx(30), wy(40));
  EXPECT_EQ(st().lines->size(), 2u);
  EXPECT_EQ(line_items().size(), 2u);
}

TEST_F(LinesTest, VerticalModeShowsItsStatusEveryTimeAndPlacesFullHeightLines) {
  open_one();
  click(wx(10), wy(10));
  call({drawing("mode_wrap.vertical"), "invoke"});
  EXPECT_EQ(st().drawing_mode, "vertical");
  EXPECT_EQ(var("::isp::summary_mode_var"), text::kVertical);
  EXPECT_EQ(app_->status_text(), "当前划线模式：竖线");
  // Overwriting the status is what makes the next check meaningful: choosing the mode that is
  // already on has to write the message again.
  app_->set_status("x");
  call({drawing("mode_wrap.vertical"), "invoke"});
  EXPECT_EQ(app_->status_text(), "当前划线模式：竖线");

  // Vertical mode keeps the x of the press, 123, and ignores its y of 45, so the line runs from 0
  // to the image height of 300.
  press(wx(123), wy(45));
  motion(wx(200), wy(200));
  double ox = pv().image_offset_x(), oy = pv().image_offset_y();
  EXPECT_EQ(coords("temp_line"), (std::vector<double>{ox + 123, oy, ox + 123, oy + 300}));
  release(wx(200), wy(200));
  ASSERT_EQ(st().lines->size(), 2u);
  const doc::SplitLine& line = st().lines->back();
  EXPECT_EQ(line.x1, 123.0);
  EXPECT_EQ(line.y1, 0.0);
  // Negative zero compares equal to 0.0, so the sign needs a check of its own.
  EXPECT_FALSE(std::signbit(line.y1));
  EXPECT_EQ(line.x2, 123.0);
  EXPECT_EQ(line.y2, 300.0);
  // The horizontal line placed before the switch is untouched.
  EXPECT_EQ(st().lines->front().x1, 0.0);
  EXPECT_EQ(st().lines->front().y1, 10.0);

  call({drawing("mode_wrap.horizontal"), "invoke"});
  EXPECT_EQ(var("::isp::summary_mode_var"), text::kHorizontal);
  EXPECT_EQ(app_->status_text(), "当前划线模式：横线");
}

TEST_F(LinesTest, ColourDialogSetsNewLinesAndSwatchAndCancelKeepsThem) {
  open_one();
  std::string status = app_->status_text();
  answer_color_dialog("#00ff00");
  call({drawing("color_wrap.choose"), "invoke"});
  // Comparing the whole list also proves that the dialog opened exactly once.
  EXPECT_EQ(dialog_calls("tk_chooseColor"),
            (std::vector<std::vector<std::string>>{{"-initialcolor", "#FF0000"}}));
  EXPECT_EQ(st().line_color, "#00ff00");
  EXPECT_EQ(cget(st().color_preview, "-background"), "#00ff00");
  click(wx(10), wy(10));

  answer_color_dialog("");
  call({drawing("color_wrap.choose"), "invoke"});
  // The dialog now starts from the colour chosen in the first round, not from the default red.
  EXPECT_EQ(dialog_calls("tk_chooseColor").back(),
            (std::vector<std::string>{"-initialcolor", "#00ff00"}));
  EXPECT_EQ(st().line_color, "#00ff00");
  EXPECT_EQ(cget(st().color_preview, "-background"), "#00ff00");
  click(wx(20), wy(20));
  ASSERT_EQ(st().lines->size(), 2u);
  EXPECT_EQ((*st().lines)[1].color, "#00ff00");
  EXPECT_EQ(str({st().canvas, "itemcget", line_items()[1], "-fill"}), "#00ff00");
  EXPECT_EQ(app_->status_text(), status);
}

TEST_F(LinesTest, WidthScaleTruncatesAndEarlierLinesKeepTheirWidth) {
  open_one();
  click(wx(10), wy(10));
  // 3.99 becomes 3 where rounding would give 4, and 1.5 below becomes 1 where rounding would give
  // 2.
  call({st().width_scale, "set", 3.99});
  EXPECT_EQ(st().line_width, 3);
  EXPECT_EQ(var("::isp::width_value_var"), "3");
  click(wx(20), wy(20));
  ASSERT_EQ(st().lines->size(), 2u);
  // Each line keeps the width it was placed with, so moving the scale affects later lines only.
  EXPECT_EQ((*st().lines)[0].width, 2);
  EXPECT_EQ((*st().lines)[1].width, 3);
  std::vector<std::string> ids = line_items();
  EXPECT_EQ(str({st().canvas, "itemcget", ids[0], "-width"}), "2.0");
  EXPECT_EQ(str({st().canvas, "itemcget", ids[1], "-width"}), "3.0");
  call({st().width_scale, "set", 10});
  EXPECT_EQ(var("::isp::width_value_var"), "10");
  call({st().width_scale, "set", 1.5});
  EXPECT_EQ(st().line_width, 1);
}

TEST_F(LinesTest, RemoveAndClearReportAndStaySilentWhenEmptyAndLinesSurvivePaging) {
  std::string status = app_->status_text();
  call({action("remove_last"), "invoke"});
  call({action("clear"), "invoke"});
  EXPECT_EQ(app_->status_text(), status) << "nothing loaded";

  app_->replace_image_list({make_png("a.png", 400, 300), make_png("b.png", 400, 300)},
                           text::kSourceOpened);
  for (int y : {10, 20, 30}) click(wx(5), wy(y));
  call({action("remove_last"), "invoke"});
  // Removal works from the end of the list: y 30 goes first, then 20, which leaves 10.
  call({action("remove_last"), "invoke"});
  EXPECT_EQ(app_->status_text(), text::kRemovedLast);
  ASSERT_EQ(st().lines->size(), 1u);
  EXPECT_EQ(st().lines->front().y1, 10.0);
  EXPECT_EQ(line_items().size(), 1u);

  // Each image has its own list, so paging shows an empty one, and the click at y 200 adds to b
  // without touching a.
  call({st().next_button, "invoke"});
  EXPECT_TRUE(st().lines->empty());
  EXPECT_TRUE(line_items().empty());
  click(wx(5), wy(200));
  call({st().prev_button, "invoke"});
  ASSERT_EQ(st().lines->size(), 1u);
  EXPECT_EQ(st().lines->front().y1, 10.0);
  EXPECT_EQ(line_items().size(), 1u);

  call({action("clear"), "invoke"});
  EXPECT_EQ(app_->status_text(), text::kClearedLines);
  EXPECT_TRUE(line_items().empty());
  EXPECT_TRUE(st().images_data.at(st().image_paths[0]).lines->empty());
  EXPECT_EQ(st().images_data.at(st().image_paths[1]).lines->size(), 1u);

  // The status still holds the message of the clear above, so without this marker a second report
  // would go unnoticed.
  app_->set_status("x");
  call({action("remove_last"), "invoke"});
  call({action("clear"), "invoke"});
  EXPECT_EQ(app_->status_text(), "x");
}

}  // namespace
}  // namespace gui_test
