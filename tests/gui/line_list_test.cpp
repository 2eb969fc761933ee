// The line list panel: its rows, the selected line, typed positions, deleting the selected line
// and the export summary, with real clicks and key presses.

#include <algorithm>

#include "gui/line_fixture.h"

namespace gui_test {
namespace {

// Works the line list panel through its tree, position entry and buttons, and compares the rows,
// the canvas, the status text and the stored lines. A row is selected first, then a position is
// typed, then it is applied by button or Return; applying without a selection only reports that.
// The typed positions run as a table of cases through one shared test body. The last test checks
// that the Tcl commands behind the lists go away with the window.
class LineListTest : public LineFixture {
 protected:
  std::string panel(const std::string& name) { return st().sidebar_inner + "." + name; }
  // Row ids count from 0 while the number column counts from 1, so index 1 is the row shown as 2.
  // The update delivers the tree's selection event, without which the line would not yet be
  // selected for the next step.
  void select_row(int index) {
    call({ll().tree(), "selection", "set", "line" + std::to_string(index)});
    update();
  }
  // Only replaces the text in the entry. The line does not change until the apply button or
  // Return.
  void type_position(const std::string& text) {
    call({ll().position_entry(), "delete", 0, "end"});
    call({ll().position_entry(), "insert", 0, text});
  }
  void press_apply() {
    call({ll().apply_button(), "invoke"});
    update();
  }
};

TEST_F(LineListTest, ThePanelSitsBelowTheEditPanelWithTipsStayingLast) {
  // "grid info" answers with a flat list of options and values, so the row is the word after
  // "-row". A panel that is not in the grid gives an empty list and so -1, which matches none of
  // the expected rows.
  auto row_of = [&](const std::string& name) {
    tk::Obj info = call({"grid", "info", panel(name)});
    std::vector<tk::Obj> words = tk::split_list(info);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i].str() == "-row") return std::stoi(words[i + 1].str());
    }
    return -1;
  };
  EXPECT_EQ(row_of("action_frame"), 5);
  EXPECT_EQ(row_of("line_list_frame"), 6);
  EXPECT_EQ(row_of("tips_frame"), 7);
  EXPECT_EQ(cget(panel("line_list_frame"), "-text"), text::kLineListPanel);
  EXPECT_EQ(cget(panel("line_list_frame"), "-style"), "Panel.TLabelframe");

  EXPECT_EQ(cget(ll().tree(), "-show"), "headings");
  EXPECT_EQ(cget(ll().tree(), "-height"), "6");
  EXPECT_EQ(str({ll().tree(), "heading", "number", "-text"}), "#");
  EXPECT_EQ(str({ll().tree(), "heading", "direction", "-text"}), "方向");
  EXPECT_EQ(str({ll().tree(), "heading", "position", "-text"}), "位置");
  EXPECT_EQ(cget(ll().tree_scrollbar(), "-orient"), "vertical");
  EXPECT_EQ(cget(ll().position_entry(), "-width"), "8");
  EXPECT_EQ(cget(ll().apply_button(), "-text"), "应用");
  EXPECT_EQ(cget(ll().delete_selected_button(), "-text"), "删除选中线");
  EXPECT_EQ(cget(panel("line_list_frame.export_summary"), "-style"), "Hint.TLabel");

  // No image: an empty list and no summary.
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(var("::isp::export_summary_var"), "");
}

TEST_F(LineListTest, RowsFollowEveryChangeOfTheLinesWithTheExportSummary) {
  open_one();
  // An open image without lines has its own text, unlike no image at all, where the summary is
  // empty.
  EXPECT_EQ(var("::isp::export_summary_var"), "导出：尚未划线");
  place("horizontal", 10, 120);
  place("vertical", 123, 40);
  place("horizontal", 10, 60);
  // Rows stand in the order the lines were placed, not by position: 60 comes after 120.
  EXPECT_EQ(rows(),
            (std::vector<std::vector<std::string>>{
                {"1", "横线", "120", "0"}, {"2", "竖线", "123", "0"}, {"3", "横线", "60", "0"}}));
  // Two horizontal lines cut three rows and one vertical line cuts two columns, so 3 x 2 = 6
  // pieces.
  EXPECT_EQ(var("::isp::export_summary_var"), "导出：3 行 × 2 列，共 6 张");

  // A line on the image's edge makes a band of no size, which the export skips.
  place("vertical", 0, 40);
  EXPECT_EQ(var("::isp::export_summary_var"), "导出：3 行 × 2 列，共 6 张");

  // The first removal takes the line on the edge, the second the one at 60. One line each way is
  // left, so 2 x 2 = 4.
  call({action("remove_last"), "invoke"});
  call({action("remove_last"), "invoke"});
  update();
  EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"1", "横线", "120", "0"},
                                                           {"2", "竖线", "123", "0"}}));
  EXPECT_EQ(var("::isp::export_summary_var"), "导出：2 行 × 2 列，共 4 张");

  // Paging and a new import show the new image's lines.
  app_->replace_image_list({make_png("a.png", 300, 200), make_png("b.png", 300, 200)});
  update();
  EXPECT_TRUE(rows().empty());
  place("horizontal", 5, 50);
  call({st().next_button, "invoke"});
  update();
  EXPECT_TRUE(rows().empty());
  call({st().prev_button, "invoke"});
  update();
  EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"1", "横线", "50", "0"}}));
}

TEST_F(LineListTest, SelectingARowDrawsThatLineDashedAndEscapeOrTheEmptyPartClearsIt) {
  open_one();
  place("horizontal", 10, 120);
  place("vertical", 123, 40);
  select_row(1);
  EXPECT_EQ(ll().selection(), 1u);
  double ox = pv().image_offset_x(), oy = pv().image_offset_y();
  // The marking spans the full image height of 300, whatever point was clicked to place the line.
  EXPECT_EQ(coords("selected_line"), (std::vector<double>{ox + 123, oy, ox + 123, oy + 300}));
  EXPECT_EQ(str({st().canvas, "itemcget", "selected_line", "-fill"}), "#4f8cff");
  EXPECT_NE(str({st().canvas, "itemcget", "selected_line", "-dash"}), "");
  // Over the line's own stroke.
  std::vector<tk::Obj> above = tk::split_list(call({st().canvas, "find", "all"}));
  // The canvas lists its items from bottom to top, so being last in the list means being drawn
  // over everything else.
  EXPECT_EQ(str({st().canvas, "find", "withtag", "selected_line"}), above.back().str());
  EXPECT_EQ(var("::isp::position_var"), "123");

  // A click on the list's empty part.
  call({"event", "generate", ll().tree(), "<ButtonPress-1>", "-x", 20, "-y", 120});
  call({"event", "generate", ll().tree(), "<ButtonRelease-1>", "-x", 20, "-y", 120});
  update();
  EXPECT_FALSE(ll().selection().has_value());
  EXPECT_EQ(tree_selection(), "");
  EXPECT_EQ(str({st().canvas, "find", "withtag", "selected_line"}), "");

  select_row(0);
  key(st().canvas, "Escape");
  EXPECT_FALSE(ll().selection().has_value());
  EXPECT_EQ(tree_selection(), "");

  // Paging clears it too.
  app_->replace_image_list({make_png("a.png", 300, 200), make_png("b.png", 300, 200)});
  update();
  place("horizontal", 5, 50);
  select_row(0);
  call({st().next_button, "invoke"});
  // Going back shows the line's row again, but the selection made before paging is not restored.
  call({st().prev_button, "invoke"});
  update();
  EXPECT_FALSE(ll().selection().has_value());
  EXPECT_EQ(tree_selection(), "");
}

// One typed position with its expected outcome. The line starts at 50, so a coordinate of 50 means
// the input was refused.
struct TypedCase {
  const char* name;
  const char* mode;
  const char* typed;
  const char* status;
  double coordinate;  // of the line afterwards
};

// GoogleTest finds this by argument type and prints the case's name on a failure instead of the
// struct's raw bytes.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

// Takes the panel helpers from LineListTest and adds only the parameter, so each case runs with a
// fixture of its own.
class TypedPositionTest : public LineListTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedPositionTest, ApplySetsTheSelectedLineOrChangesNothing) {
  const TypedCase& c = GetParam();
  open_one();
  // The same value on both axes gives either mode the same starting position.
  place(c.mode, 50, 50);
  select_row(0);
  type_position(c.typed);
  press_apply();
  EXPECT_EQ(app_->status_text(), c.status);
  const doc::SplitLine& line = st().lines->front();
  EXPECT_EQ(std::string(c.mode) == "horizontal" ? line.y1 : line.x1, c.coordinate);
  // Both ends have to move together. Checking only the first would let a slanted line pass.
  if (std::string(c.mode) == "horizontal") {
    EXPECT_EQ(line.y2, c.coordinate);
  } else {
    EXPECT_EQ(line.x2, c.coordinate);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedPositionTest,
    ::testing::Values(
        TypedCase{"whole", "horizontal", "200", "已将横线移到 200 像素", 200},
        TypedCase{"spaces_and_half_to_even", "horizontal", "  150.5 ", "已将横线移到 150 像素",
                  150.5},
        TypedCase{"half_up_to_even", "vertical", "101.5", "已将竖线移到 102 像素", 101.5},
        TypedCase{"far_edge", "horizontal", "300", "已将横线移到 300 像素", 300},
        TypedCase{"zero", "vertical", "0", "已将竖线移到 0 像素", 0},
        TypedCase{"not_a_number", "horizontal", "12px", "位置无效：12px", 50},
        TypedCase{"empty", "horizontal", "", "位置无效：", 50},
        TypedCase{"below_range", "horizontal", "-1", "位置超出范围：应在 0 到 300 之间", 50},
        TypedCase{"above_height", "horizontal", "300.5", "位置超出范围：应在 0 到 300 之间", 50},
        TypedCase{"above_width", "vertical", "401", "位置超出范围：应在 0 到 400 之间", 50}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineListTest, ReturnInTheEntryAppliesAndNothingSelectedIsReported) {
  open_one();
  place("horizontal", 10, 120);
  // The entry holds a valid number here, so the missing selection is the only reason to refuse it.
  type_position("80");
  press_apply();
  EXPECT_EQ(app_->status_text(), "请先在线条列表中选择一条线");
  EXPECT_EQ(st().lines->front().y1, 120.0);
  call({ll().delete_selected_button(), "invoke"});
  EXPECT_EQ(app_->status_text(), "请先在线条列表中选择一条线");
  EXPECT_EQ(st().lines->size(), 1u);

  select_row(0);
  type_position("80");
  // Return has to do the same as the button, from the entry that has the focus.
  key(ll().position_entry(), "Return");
  EXPECT_EQ(st().lines->front().y1, 80.0);
  EXPECT_EQ(app_->status_text(), "已将横线移到 80 像素");
  EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"1", "横线", "80", "0"}}));
  // The row stays selected after the change.
  EXPECT_EQ(tree_selection(), "line0");
}

TEST_F(LineListTest, DeletingTheSelectedLineRenumbersTheRest) {
  open_one();
  place("horizontal", 10, 120);
  place("vertical", 123, 40);
  place("horizontal", 10, 60);
  select_row(1);
  call({ll().delete_selected_button(), "invoke"});
  update();
  EXPECT_EQ(app_->status_text(), "已删除选中的线条");
  // The line at 60 moves up from number 3 to number 2.
  EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"1", "横线", "120", "0"},
                                                           {"2", "横线", "60", "0"}}));
  // The selection is dropped rather than passed to the line that now has index 1, so a second
  // press cannot delete a line nobody chose.
  EXPECT_FALSE(ll().selection().has_value());
  // The entry stored for the image has to change along with the lines on show.
  EXPECT_EQ(st().images_data.begin()->second.lines, st().lines);
}

TEST_F(LineListTest, DestroyingTheWindowDeletesTheListsCommands) {
  // The names are collected while the window exists, because the lists that know them go away with
  // it.
  std::vector<std::string> names = ll().command_names();
  const std::vector<std::string> image_list = il().command_names();
  names.insert(names.end(), image_list.begin(), image_list.end());
  // Makes sure the collected names include these handlers. With an empty list the loops below
  // would pass without checking anything.
  for (const char* handler :
       {"::isp::apply_position", "::isp::delete_selected_line", "::isp::_on_line_list_select",
        "::isp::_on_line_list_click", "::isp::append_images", "::isp::_on_image_list_select"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), handler), names.end()) << handler;
  }
  // Each command must exist beforehand, or finding it gone afterwards would prove nothing.
  for (const std::string& name : names) ASSERT_EQ(str({"info", "commands", name}), name);
  // Destroys the window but not the interpreter, which is still asked for the commands afterwards.
  app_.reset();
  for (const std::string& name : names) {
    EXPECT_EQ(str({"info", "commands", name}), "") << name << " outlived the window";
  }
}

}  // namespace
}  // namespace gui_test
