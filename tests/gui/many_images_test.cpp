// Lines for many images: copy and paste, paste to all, even grids, tile grids and gutters,
// each one undo step: of the image it changes, or of every image an operation for all changed.

#include <algorithm>
#include <filesystem>

#include "gui/many_fixture.h"

namespace gui_test {
namespace {

using doc::SplitLine;

// Exercises the operations that write lines to one or many images and checks the stored lines,
// status text, list rows, undo steps and exported tile sizes. A typical test opens images, gives
// the current one lines through set_lines, runs a copy, paste, grid or gutter command and compares
// the result with lines built by the small helpers here. Lines are in the pixels of their own
// image, so a paste onto another size scales them. Images that were never shown get their lines
// from the listed size alone, and the export or a later showing decodes them.
SplitLine horizontal(double y, double width) { return {0, y, width, y, "#FF0000", 2}; }
SplitLine vertical(double x, double height) { return {x, 0, x, height, "#FF0000", 2}; }

// The order of the lines counts, and so does the gap, but colour and width are not compared. The
// size check must be an ASSERT, since the loop indexes expected by the length of actual.
// EXPECT_DOUBLE_EQ allows a few units in the last place, which scaled or divided coordinates may
// need.
void expect_lines(const app::LineList& actual, const std::vector<SplitLine>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_DOUBLE_EQ(actual[i].x1, expected[i].x1) << "line " << i;
    EXPECT_DOUBLE_EQ(actual[i].y1, expected[i].y1) << "line " << i;
    EXPECT_DOUBLE_EQ(actual[i].x2, expected[i].x2) << "line " << i;
    EXPECT_DOUBLE_EQ(actual[i].y2, expected[i].y2) << "line " << i;
    EXPECT_DOUBLE_EQ(actual[i].gap, expected[i].gap) << "line " << i;
  }
}

SplitLine with_gap(SplitLine line, double gap) {
  line.gap = gap;
  return line;
}

class LinesForManyTest : public ManyImagesTest {
 protected:
  /// Gives the current image lines through the document's one operation, as an edit does.
  void set_lines(std::vector<SplitLine> lines) {
    // Replaces the whole list of the current image as one undoable step named "test". An image
    // must be current, because a negative index would turn into a huge one in the cast.
    app_->edit_document().change_lines(
        {{static_cast<std::size_t>(st().current_index), std::move(lines)}}, "test");
  }
  void key(const std::string& event) {
    // Tk sends key events to the window with the focus, so the canvas is given it first. Without
    // the forced focus the shortcut could reach another widget or none.
    call({"focus", "-force", st().canvas});
    call({"event", "generate", st().canvas, event});
    update();
  }
  void undo() { invoke(st().undo_button); }
  // These widgets exist only while the grid dialog is open, so the even_grid action has to be
  // invoked before such a path is used.
  std::string grid(const std::string& name) { return ".even_grid.body." + name; }
};

TEST_F(LinesForManyTest, CopyAndPasteKeepOrScaleCoordinates) {
  std::string a = make_png("a.png", 200, 100);
  std::string b = make_png("b.png", 200, 100);
  std::string c = make_png("c.png", 400, 50);
  // Paste is tried before anything was copied or opened, and copy then on an image without lines:
  // both answer with a status message only.
  invoke(action("copy_row.paste"));
  EXPECT_EQ(app_->status_text(), "还没有复制线条");
  open({a, b, c});
  invoke(action("copy_row.copy"));
  EXPECT_EQ(app_->status_text(), "当前图片没有线条可复制");
  // The halves and quarters are exact in binary and would show at once if a paste rounded to whole
  // pixels.
  set_lines({horizontal(30.5, 200), vertical(120.25, 100)});
  // Ctrl+C on the preview copies.
  call({"focus", "-force", st().canvas});
  call({"event", "generate", st().canvas, "<Control-c>"});
  update();
  EXPECT_EQ(app_->status_text(), "已复制 2 条线");

  invoke(st().next_button);
  invoke(action("copy_row.paste"));
  EXPECT_EQ(app_->status_text(), "已粘贴 2 条线");
  // b has the size of a, so the coordinates arrive unchanged and the status says nothing of
  // scaling.
  expect_lines(*st().lines, {horizontal(30.5, 200), vertical(120.25, 100)});
  EXPECT_EQ(row(1)[3], "2");

  invoke(st().next_button);
  call({"event", "generate", st().canvas, "<Control-v>"});
  update();
  EXPECT_EQ(app_->status_text(), "已按图片尺寸换算并粘贴 2 条线");
  // From 200 x 100 to 400 x 50, x doubles and y halves: 30.5 becomes 15.25 and 120.25 becomes
  // 240.5. Each line also spans its new image, 400 wide or 50 high.
  expect_lines(*st().lines, {horizontal(15.25, 400), vertical(240.5, 50)});

  undo();
  EXPECT_TRUE(st().lines->empty());
  EXPECT_EQ(app_->status_text(), "已撤销：粘贴线条");

  // The preview's menu has the same three, with their keys.
  std::vector<std::pair<std::string, std::string>> items;
  const int last = std::stoi(str({st().preview_menu, "index", "end"}));
  for (int entry = 0; entry <= last; ++entry) {
    // Separators have no label or accelerator, and asking Tk for one would raise an error.
    if (str({st().preview_menu, "type", entry}) != "command") continue;
    items.emplace_back(str({st().preview_menu, "entrycget", entry, "-label"}),
                       str({st().preview_menu, "entrycget", entry, "-accelerator"}));
  }
  for (auto [label, key] : {std::pair{"复制线条", "Ctrl+C"},
                            {"粘贴线条", "Ctrl+V"},
                            {"粘贴到全部图片", "Ctrl+Shift+V"},
                            {"均分…", ""},
                            {"识别空白分隔", ""}}) {
    EXPECT_NE(
        std::find(items.begin(), items.end(), std::pair<std::string, std::string>(label, key)),
        items.end())
        << label;
  }
  // The paste entry is addressed by its distance from the end, so adding or removing entries below
  // it means changing this 4.
  call({st().preview_menu, "invoke", std::to_string(last - 4)});
  update();
  EXPECT_EQ(app_->status_text(), "已按图片尺寸换算并粘贴 2 条线");
}

TEST_F(LinesForManyTest, PasteToAllGivesNeverShownImagesLinesAndTheExportWritesThem) {
  std::string a = make_png("a.png", 100, 100);
  std::string b = make_png("b.png", 100, 100);
  std::string c = make_png("c.png", 200, 100);
  std::string broken = make_broken("d.png");
  // The header can be read, so this image takes part in the paste and fails only when the export
  // needs its pixels.
  std::string cut = make_cut_png("e.png", 100, 100);
  open({a, b, c, broken, cut});
  set_lines({horizontal(50, 100), vertical(25, 100)});
  invoke(action("copy_row.copy"));
  call({"focus", "-force", st().canvas});
  call({"event", "generate", st().canvas, "<Control-Shift-V>"});
  update();
  // The four are a, b, c and the cut e; only d has no readable header.
  EXPECT_EQ(app_->status_text(), "已将 2 条线应用到 4 张图片，1 张无法读取");
  // No question is asked, because no image other than the current one has lines to lose.
  EXPECT_TRUE(dialog_calls("tk_messageBox").empty());
  // Never shown: a record with the header's size and no pixels.
  EXPECT_FALSE(pixels_of(b));
  EXPECT_EQ(record(c).width, 200);
  // c is twice as wide and equally high, so x 25 becomes 50 while y stays 50.
  expect_lines(*record(c).lines, {horizontal(50, 200), vertical(50, 100)});
  EXPECT_EQ(st().images_data.count(broken), 0u);
  EXPECT_EQ(row(2)[3], "2");
  EXPECT_EQ(row(3)[2], "无法打开");

  call({"::isp::save_all_split_images"});
  settle();
  // File names carry the row and then the column. The cuts at x 25 and y 50 make the first tile 25
  // x 50 and the last one 75 x 50; in c the doubled x gives widths of 50 and 150.
  EXPECT_EQ(png_size(dir_ / "split_results_b/b_split_0_0.png"), std::make_pair(25, 50));
  EXPECT_EQ(png_size(dir_ / "split_results_b/b_split_1_1.png"), std::make_pair(75, 50));
  EXPECT_EQ(png_size(dir_ / "split_results_c/c_split_0_0.png"), std::make_pair(50, 50));
  EXPECT_EQ(png_size(dir_ / "split_results_c/c_split_1_1.png"), std::make_pair(150, 50));
  auto boxes = dialog_calls("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  // The recorded arguments alternate between option and value, so index 7 is the value of the
  // fourth pair.
  const std::string message = boxes[0][std::size_t(7)];
  // Twelve is four tiles each for a, b and c. The cut e fails to decode and is named in the same
  // message without stopping the others.
  EXPECT_NE(message.find("已成功分割并保存 12 张图片"), std::string::npos) << message;
  EXPECT_NE(message.find("处理图片 e.png 时出错："), std::string::npos) << message;
  // The export decoded b for its tiles only.
  EXPECT_FALSE(pixels_of(b));

  // Showing b later decodes it with its pasted lines.
  invoke(st().next_button);
  ASSERT_TRUE(st().original_image);
  expect_lines(*st().lines, {horizontal(50, 100), vertical(25, 100)});
  // One step of the document: undone on b, it gives every image back what it had.
  undo();
  EXPECT_TRUE(st().lines->empty());
  EXPECT_EQ(app_->status_text(), "已撤销：粘贴到全部图片（4 张图片）");
  EXPECT_TRUE(record(c).lines->empty());
  // a had these same lines before the paste, so restoring its earlier state leaves it with them
  // instead of emptying it.
  expect_lines(*record(a).lines, {horizontal(50, 100), vertical(25, 100)});
}

TEST_F(LinesForManyTest, ADecodeAtAnotherSizeThanTheListedOneRescalesTheLinesAndSaysSo) {
  std::string a = make_png("a.png", 100, 100);
  std::string b = make_png("b.png", 100, 50);
  open({a, b});
  // The headers must be in before the file is swapped, or the list could read the new size and
  // there would be no difference to adjust.
  wait_for_headers();
  // Replaced after the list read its header: the lines are placed for the size listed.
  std::filesystem::rename(make_png("b_new.png", 200, 100), b);
  set_lines({horizontal(25, 100), vertical(40, 100)});
  invoke(action("copy_row.copy"));
  invoke(action("paste_all"));
  EXPECT_EQ(row(1)[2], "100 × 50");
  // Placed for the listed 100 x 50, so y 25 of 100 becomes 12.5 and x stays 40.
  expect_lines(*record(b).lines, {horizontal(12.5, 100), vertical(40, 50)});

  invoke(st().next_button);
  ASSERT_TRUE(st().original_image);
  EXPECT_EQ(st().original_image->width(), 200);
  // The decode finds 200 x 100, twice the listed size both ways: 12.5 becomes 25 and 40 becomes
  // 80.
  expect_lines(*st().lines, {horizontal(25, 200), vertical(80, 100)});
  EXPECT_EQ(app_->status_text(), "b.png 的实际尺寸为 200 × 100，已按比例调整线条");
  EXPECT_EQ(row(1)[2], "200 × 100（已调整）");
  EXPECT_EQ(row(0)[2], "100 × 100");
  // One horizontal and one vertical line cut the image into 2 x 2 tiles.
  EXPECT_EQ(var("::isp::export_summary_var"), "导出：2 行 × 2 列，共 4 张");

  // Shown again, the image keeps the rescaled lines and nothing is adjusted twice.
  app_->set_status("就绪");
  invoke(st().prev_button);
  invoke(st().next_button);
  // A second rescale would move the lines to y 50 and x 160, and would also replace the status set
  // above.
  expect_lines(*st().lines, {horizontal(25, 200), vertical(80, 100)});
  EXPECT_EQ(app_->status_text(), "就绪");
  EXPECT_EQ(row(1)[2], "200 × 100（已调整）");
}

TEST_F(LinesForManyTest, UndoAndRedoOfAnOperationForAllRestoreEveryImageStillAtItsResult) {
  std::string a = make_png("a.png", 100, 100);
  std::string b = make_png("b.png", 100, 100);
  std::string c = make_png("c.png", 100, 100);
  std::string d = make_png("d.png", 100, 100);
  open({a, b, c, d});
  invoke(st().next_button);
  // b gets a line of its own first, so the undo has something to restore there that differs from
  // an empty list.
  set_lines({horizontal(10, 100)});
  invoke(st().prev_button);
  set_lines({horizontal(70, 100)});
  invoke(action("copy_row.copy"));
  // The clear leaves a empty before the paste and puts a separate step under it, which the end of
  // the test reaches.
  invoke(action("clear"));
  // b already has a line, so the paste asks before replacing it and needs a yes.
  answer_questions(true);
  key("<Control-Shift-V>");
  EXPECT_EQ(app_->status_text(), "已将 1 条线应用到 4 张图片");
  // c is changed again after the paste: its own step comes first, so it keeps its lines.
  invoke(st().next_button);
  invoke(st().next_button);
  set_lines({horizontal(20, 100), horizontal(40, 100)});
  invoke(st().prev_button);

  key("<Control-z>");
  // Three instead of four: c no longer has the lines the paste gave it, so the undo passes over
  // it.
  EXPECT_EQ(app_->status_text(), "已撤销：粘贴到全部图片（3 张图片）");
  expect_lines(*st().lines, {horizontal(10, 100)});
  EXPECT_TRUE(record(a).lines->empty());
  EXPECT_TRUE(record(d).lines->empty());
  expect_lines(*record(c).lines, {horizontal(20, 100), horizontal(40, 100)});
  EXPECT_EQ(row(0)[3], "0");
  EXPECT_EQ(row(3)[3], "0");

  key("<Control-y>");
  // The redo covers the same three images and leaves the later lines of c alone too.
  EXPECT_EQ(app_->status_text(), "已重做：粘贴到全部图片（3 张图片）");
  for (const std::string& path : {a, b, d})
    expect_lines(*record(path).lines, {horizontal(70, 100)});
  expect_lines(*record(c).lines, {horizontal(20, 100), horizontal(40, 100)});
  EXPECT_EQ(row(0)[3], "1");

  // A step of one image stays that image's, with its own text.
  invoke(st().prev_button);
  key("<Control-z>");
  // Undone from a this time: the step for many images can be taken back from any of the images
  // tried here, and it comes before the older clear of a.
  EXPECT_EQ(app_->status_text(), "已撤销：粘贴到全部图片（3 张图片）");
  key("<Control-z>");
  EXPECT_EQ(app_->status_text(), "已撤销：清除线条") << "a's own step, under the paste";
}

TEST_F(LinesForManyTest, PasteToAllAsksBeforeReplacingOtherImagesLines) {
  std::string a = make_png("a.png", 100, 100);
  std::string b = make_png("b.png", 100, 100);
  open({a, b});
  invoke(st().next_button);
  set_lines({horizontal(10, 100)});
  invoke(st().prev_button);
  set_lines({horizontal(70, 100)});
  invoke(action("copy_row.copy"));

  // The first round answers no, to show that refusing leaves the line of b in place.
  answer_questions(false);
  invoke(action("paste_all"));
  auto boxes = dialog_calls("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  // The count is 1 although both images have lines, as the current image is not counted. The
  // default button is no, so a stray Return replaces nothing.
  EXPECT_EQ(boxes[0], (std::vector<std::string>{
                          "-type", "yesno", "-icon", "question", "-default", "no", "-title", "确认",
                          "-message", "将替换 1 张图片上已有的线条，是否继续？", "-parent", "."}));
  expect_lines(*record(b).lines, {horizontal(10, 100)});

  answer_questions(true);
  invoke(action("paste_all"));
  // The record of dialogs keeps growing, so the second question makes it two.
  EXPECT_EQ(dialog_calls("tk_messageBox").size(), 2u);
  expect_lines(*record(b).lines, {horizontal(70, 100)});
  EXPECT_EQ(app_->status_text(), "已将 1 条线应用到 2 张图片");
}

TEST_F(LinesForManyTest, EvenGridOfThreeRowsUsesExactThirdsAndTheExportRoundsThem) {
  // 1000 does not divide by 3, which brings out the difference between stored positions and whole
  // pixels.
  std::string tall = make_png("tall.png", 60, 1000);
  open({tall});
  invoke(action("even_grid"));
  ASSERT_EQ(str({"winfo", "exists", ".even_grid"}), "1");
  EXPECT_EQ(str({"wm", "title", ".even_grid"}), "均分");
  EXPECT_EQ(str({"wm", "transient", ".even_grid"}), ".");
  EXPECT_EQ(var("::isp::grid_rows_var"), "2");
  // The tile height follows from the rows: 1000 / 2 = 500.
  EXPECT_EQ(var("::isp::grid_tile_h_var"), "500");
  // The default 2 x 2 shows dashed while the dialog is open.
  tk::Obj dashed = call({st().canvas, "find", "withtag", "grid_preview"});
  // A 2 x 2 grid needs one horizontal and one vertical line, hence two dashed items.
  EXPECT_EQ(tk::split_list(dashed).size(), 2u);
  EXPECT_NE(str({st().canvas, "itemcget", "grid_preview", "-dash"}), "");

  // A refused value keeps the dialog open, shows the allowed range and leaves the document without
  // lines.
  tcl().set_var("::isp::grid_rows_var", "0");
  invoke(grid("buttons.ok"));
  EXPECT_EQ(var("::isp::grid_error_var"), "请输入 1 到 500 之间的整数");
  EXPECT_EQ(str({"winfo", "exists", ".even_grid"}), "1");
  EXPECT_TRUE(st().lines->empty());

  tcl().set_var("::isp::grid_rows_var", "3");
  tcl().set_var("::isp::grid_columns_var", "1");
  call({"focus", "-force", grid("rows")});
  call({"event", "generate", grid("rows"), "<Key-Return>"});
  update();
  EXPECT_EQ(str({"winfo", "exists", ".even_grid"}), "0");
  EXPECT_EQ(app_->status_text(), "已均分为 3 行 × 1 列");
  // The lines keep the exact thirds, 333.33 and 666.67, and nothing is rounded before the export.
  expect_lines(*st().lines, {horizontal(1000.0 / 3, 60), horizontal(2000.0 / 3, 60)});
  EXPECT_EQ(tk::split_list(call({st().canvas, "find", "withtag", "grid_preview"})).size(), 0u);

  call({"::isp::save_all_split_images"});
  settle();
  // The cuts round to 333 and 667, so the tiles are 333, 334 and 333 high and add up to 1000
  // without a gap or an overlap.
  EXPECT_EQ(png_size(dir_ / "split_results_tall/tall_split_0_0.png"), std::make_pair(60, 333));
  EXPECT_EQ(png_size(dir_ / "split_results_tall/tall_split_1_0.png"), std::make_pair(60, 334));
  EXPECT_EQ(png_size(dir_ / "split_results_tall/tall_split_2_0.png"), std::make_pair(60, 333));

  undo();
  // The grid is one step, so a single undo removes both lines.
  EXPECT_TRUE(st().lines->empty());
  EXPECT_EQ(app_->status_text(), "已撤销：均分");

  // Escape closes without a change.
  invoke(action("even_grid"));
  call({"focus", "-force", grid("rows")});
  call({"event", "generate", grid("rows"), "<Key-Escape>"});
  update();
  EXPECT_EQ(str({"winfo", "exists", ".even_grid"}), "0");
  EXPECT_TRUE(st().lines->empty());
}

TEST_F(LinesForManyTest, TileGridsLeaveTheSmallerTileLastAndApplyToAllImages) {
  std::string wide = make_png("wide.png", 250, 100);
  std::string other = make_png("other.png", 120, 230);
  open({wide, other});
  invoke(action("even_grid"));
  tcl().set_var("::isp::grid_kind_var", "tile");
  // A tile may be at most as wide as the current image, so 300 is refused for a width of 250.
  tcl().set_var("::isp::grid_tile_w_var", "300");
  invoke(grid("buttons.ok"));
  EXPECT_EQ(var("::isp::grid_error_var"), "请输入 1 到 250 之间的整数");
  tcl().set_var("::isp::grid_tile_w_var", "100");
  tcl().set_var("::isp::grid_tile_h_var", "100");
  invoke(grid("all"));
  invoke(grid("buttons.ok"));
  EXPECT_EQ(app_->status_text(), "已将 2 张图片按 100 × 100 像素分块");
  // The leftover 50 columns form the last tile. The tile height equals the image height, so there
  // is no horizontal line.
  expect_lines(*st().lines, {vertical(100, 100), vertical(200, 100)});
  // Each image is divided by its own size: 230 rows give cuts at 100 and 200, 120 columns one at
  // 100. Horizontal lines come before vertical ones in the list.
  expect_lines(*record(other).lines,
               {horizontal(100, 120), horizontal(200, 120), vertical(100, 230)});
  EXPECT_FALSE(pixels_of(other));

  call({"::isp::save_all_split_images"});
  settle();
  // The remainders are 250 - 200 = 50 wide here, and 120 - 100 = 20 by 230 - 200 = 30 in the other
  // image.
  EXPECT_EQ(png_size(dir_ / "split_results_wide/wide_split_0_2.png"), std::make_pair(50, 100));
  EXPECT_EQ(png_size(dir_ / "split_results_other/other_split_2_1.png"), std::make_pair(20, 30));
}

TEST_F(LinesForManyTest, GuttersOfAComicPageAndOfAnImageWithout) {
  std::string comic = make_comic("comic.png");
  std::string plain = make_png("plain.png", 120, 80);
  std::string broken = make_broken("broken.png");
  open({comic, plain, broken});
  invoke(action("gutter_row.gutters"));
  EXPECT_EQ(app_->status_text(), "已识别 1 条横向、1 条纵向空白分隔");
  // A line goes through the middle of its gutter: rows 95 to 104 run from edge 95 to edge 105, so
  // y is 100, and columns 145 to 154 give x 150. The white margins at the page edges make no line.
  expect_lines(*st().lines, {horizontal(100, 300), vertical(150, 200)});
  undo();
  EXPECT_TRUE(st().lines->empty());

  invoke(st().next_button);
  // Finding nothing must not wipe lines already there, so the image gets one before the search.
  set_lines({horizontal(40, 120)});
  invoke(action("gutter_row.gutters"));
  EXPECT_EQ(app_->status_text(), "没有找到空白分隔");
  expect_lines(*st().lines, {horizontal(40, 120)});

  // The menu's item for every image.
  const int entry = std::stoi(str({st().preview_menu, "index", "end"}));
  // The entry is found by its position at the end of the menu, and the label check guards against
  // invoking a different one.
  EXPECT_EQ(str({st().preview_menu, "entrycget", entry, "-label"}), "对全部图片识别空白分隔");
  call({st().preview_menu, "invoke", entry});
  update();
  // The three outcomes are counted apart: the comic has gutters, the plain image has none and is
  // named, the broken file cannot be read.
  EXPECT_EQ(app_->status_text(),
            "已为 1 张图片识别空白分隔，1 张没有找到：plain.png，1 张无法读取");
  expect_lines(*record(comic).lines, {horizontal(100, 300), vertical(150, 200)});
  expect_lines(*st().lines, {horizontal(40, 120)});
}

TEST_F(LinesForManyTest, GutterSettingsKeptByOkTakeTheGuttersOutOfTheTiles) {
  std::string comic = make_comic("comic.png");
  open({comic});
  const std::string dialog = ".gutter_settings";
  const std::string body = dialog + ".body.";
  invoke(action("gutter_row.settings"));
  ASSERT_EQ(str({"winfo", "exists", dialog}), "1");
  EXPECT_EQ(str({"wm", "title", dialog}), "空白分隔设置");
  EXPECT_EQ(str({"wm", "transient", dialog}), ".");
  // These are the values the dialog starts from, and the gutter search further down still uses
  // them after Escape.
  EXPECT_EQ(var("::isp::gutter_tolerance_var"), "12");
  EXPECT_EQ(var("::isp::gutter_min_width_var"), "3");
  EXPECT_EQ(var("::isp::gutter_stray_var"), "0");
  EXPECT_EQ(var("::isp::gutter_background_var"), "auto");
  EXPECT_EQ(var("::isp::gutter_placement_var"), "middle");

  // Escape discards what was chosen.
  invoke(body + "placement_gap");
  call({"focus", "-force", body + "tolerance"});
  call({"event", "generate", body + "tolerance", "<Key-Escape>"});
  update();
  EXPECT_EQ(str({"winfo", "exists", dialog}), "0");
  invoke(action("gutter_row.gutters"));
  // Lines through the middle with no gap show that the discarded placement did not reach the
  // search.
  expect_lines(*st().lines, {horizontal(100, 300), vertical(150, 200)});

  // A value out of range is named; Return keeps the values.
  invoke(action("gutter_row.settings"));
  // The reopened dialog shows the values in force, not the choice dropped by Escape.
  EXPECT_EQ(var("::isp::gutter_placement_var"), "middle");
  invoke(body + "placement_gap");
  tcl().set_var("::isp::gutter_tolerance_var", "200");
  invoke(body + "buttons.ok");
  EXPECT_EQ(var("::isp::gutter_error_var"), "容差：请输入 0 到 128 之间的数");
  EXPECT_EQ(str({"winfo", "exists", dialog}), "1");
  tcl().set_var("::isp::gutter_tolerance_var", "20");
  call({"focus", "-force", body + "tolerance"});
  call({"event", "generate", body + "tolerance", "<Key-Return>"});
  update();
  EXPECT_EQ(str({"winfo", "exists", dialog}), "0");

  // One line per gutter with the gutter's width as gap: the tiles are the panels and margins.
  invoke(action("gutter_row.gutters"));
  // With the gap placement the gutter belongs to no tile: columns 0 to 145 and 155 to 300 are both
  // 145 wide, rows 0 to 95 and 105 to 200 both 95 high.
  EXPECT_EQ(app_->status_text(), "已识别 1 条横向、1 条纵向空白分隔；单元格：145×95（2×2）");
  expect_lines(*st().lines, {with_gap(horizontal(100, 300), 10), with_gap(vertical(150, 200), 10)});
  undo();
  // The second search replaced the lines of the first in one step, so undo brings those back
  // without their gaps.
  expect_lines(*st().lines, {horizontal(100, 300), vertical(150, 200)});
  call({"::isp::redo"});
  update();
  ASSERT_EQ(st().lines->size(), 2u);
  EXPECT_EQ(st().lines->front().gap, 10);
  call({"::isp::save_all_split_images"});
  settle();
  EXPECT_EQ(png_size(dir_ / "split_results_comic/comic_split_0_0.png"), std::make_pair(145, 95));
  // The last tile starts after the gutter, at 155 and 105, and so has the same size as the first.
  EXPECT_EQ(png_size(dir_ / "split_results_comic/comic_split_1_1.png"), std::make_pair(145, 95));

  // A picked colour that is not the page's: no gutter is made of it.
  answer_color_dialog("#ff0000");
  invoke(action("gutter_row.settings"));
  // The tolerance confirmed with Return is kept for the next opening.
  EXPECT_EQ(var("::isp::gutter_tolerance_var"), "20");
  invoke(body + "colour_row.pick");
  EXPECT_EQ(var("::isp::gutter_background_var"), "colour");
  // The picked colour is shown in capitals, although the dialog answered in small letters.
  EXPECT_EQ(var("::isp::gutter_colour_var"), "#FF0000");
  invoke(body + "buttons.ok");
  invoke(action("gutter_row.gutters"));
  EXPECT_EQ(app_->status_text(), "没有找到空白分隔");
}

TEST_F(LinesForManyTest, GuttersOfAllImagesNameAtMostFiveWithoutAny) {
  std::vector<std::string> paths = {make_comic("comic.png")};
  // Six images without gutters are one more than the message names.
  for (int i = 1; i <= 6; ++i) {
    paths.push_back(make_png("plain" + std::to_string(i) + ".png", 40, 30));
  }
  open(paths);
  call({"::isp::find_gutters_in_all"});
  update();
  // The names follow the order of the list, the count still says six, and plain6 is covered by the
  // closing word alone.
  EXPECT_EQ(app_->status_text(),
            "已为 1 张图片识别空白分隔，6 张没有找到：plain1.png、plain2.png、plain3.png、"
            "plain4.png、plain5.png等");
}

TEST_F(LinesForManyTest, AGapTypedForTheSelectedLineIsListedBandedUndoneAndPasted) {
  std::string first = make_png("first.png", 200, 100);
  std::string second = make_png("second.png", 200, 100);
  open({first, second});
  set_lines({horizontal(50, 200), vertical(120, 100)});
  // The rows follow the order of the lines, so index 1 is the vertical line at x 120.
  const std::string item = tk::split_list(call({ll().tree(), "children", ""}))[1].str();
  call({ll().tree(), "selection", "set", item});
  // The selection event is handled in the event loop, so the gap field can be read only after this
  // update.
  update();
  EXPECT_EQ(var("::isp::gap_var"), "0");
  EXPECT_EQ(tk::split_list(call({st().canvas, "find", "withtag", "gap_band"})).size(), 0u);

  // One value below the range, one above it and one that is no number: each gets the same message
  // and leaves the gap at 0.
  for (const char* wrong : {"-1", "10001", "x"}) {
    tcl().set_var("::isp::gap_var", wrong);
    invoke(ll().apply_button());
    EXPECT_EQ(app_->status_text(), "间隔：请输入 0 到 10000 之间的数") << wrong;
    EXPECT_EQ(st().lines->back().gap, 0) << wrong;
  }
  tcl().set_var("::isp::gap_var", "8");
  invoke(ll().apply_button());
  EXPECT_EQ(st().lines->back().gap, 8);
  // The gap widens the cut around the line, and the line itself stays at x 120.
  EXPECT_EQ(st().lines->back().x1, 120);
  // The row is looked up again instead of reusing the earlier id, so the check does not depend on
  // the list keeping its ids after an edit.
  const std::string row = tk::split_list(call({ll().tree(), "children", ""}))[1].str();
  EXPECT_EQ(tk::split_list(call({ll().tree(), "item", row, "-values"})).back().str(), "8");
  // A stippled band of the line's colour over the gap, 8 image pixels wide on screen.
  const std::string band =
      tk::split_list(call({st().canvas, "find", "withtag", "gap_band&&split_line"})).at(0).str();
  EXPECT_EQ(str({st().canvas, "itemcget", band, "-stipple"}), "gray25");
  EXPECT_EQ(str({st().canvas, "itemcget", band, "-fill"}), st().lines->back().color);
  const auto corners = tk::split_list(call({st().canvas, "coords", band}));
  const double scale = pv().display_scale_x();
  // Values 0 and 2 are the left and right x. The gap is in image pixels, so its width on the
  // canvas grows with the display scale.
  EXPECT_NEAR(std::stod(corners[2].str()) - std::stod(corners[0].str()), 8 * scale, 1e-6);

  call({"::isp::copy_lines"});
  invoke(st().next_button);
  call({"::isp::paste_lines"});
  update();
  ASSERT_EQ(st().lines->size(), 2u);
  // The gap travels with the copied line to the second image.
  EXPECT_EQ(st().lines->back().gap, 8);
  invoke(st().prev_button);
  // Undo acts on the image shown: back on the first one it takes away the gap, though the paste on
  // the second came later.
  undo();
  EXPECT_EQ(st().lines->back().gap, 0);
  EXPECT_EQ(tk::split_list(call({st().canvas, "find", "withtag", "gap_band"})).size(), 0u);
}

TEST_F(LinesForManyTest, TileGridsTakeAnOffsetAndASpacingAndPagesCutInGutters) {
  // Nine columns and two rows of 64 pixel tiles with 2 pixels between them: 592 x 130.
  std::string sheet = make_png("sheet.png", 9 * 64 + 8 * 2, 2 * 64 + 2);
  // A strip of 100 x 3000: noisy dark panels on white, gutters at rows 1250-1289 and 2500-2549.
  std::string strip = dir_ / "strip.png";
  {
    vips::VImage y = vips::VImage::xyz(100, 3000).extract_band(1);
    vips::VImage gutter = ((y >= 1250) & (y < 1290)) | ((y >= 2500) & (y < 2550));
    // The fixed seeds give the same picture on each run, and different seeds per band make the
    // noise coloured instead of grey.
    auto noise = [](double seed) {
      return vips::VImage::gaussnoise(
          100, 3000,
          vips::VImage::option()->set("mean", 90.0)->set("sigma", 40.0)->set("seed", seed));
    };
    // Colourful artwork, so that no colour of it outnumbers the gutters on the edges.
    vips::VImage art = noise(1).bandjoin(noise(2)).bandjoin(noise(3));
    gutter.ifthenelse(255, art).cast(VIPS_FORMAT_UCHAR).pngsave(strip.c_str());
  }
  open({sheet, strip});
  invoke(action("even_grid"));
  EXPECT_EQ(var("::isp::grid_offset_x_var"), "0");
  EXPECT_EQ(var("::isp::grid_spacing_y_var"), "0");
  invoke(grid("by_tile"));
  tcl().set_var("::isp::grid_tile_w_var", "64");
  tcl().set_var("::isp::grid_tile_h_var", "64");
  tcl().set_var("::isp::grid_spacing_x_var", "2");
  tcl().set_var("::isp::grid_spacing_y_var", "2");
  invoke(grid("buttons.ok"));
  // One horizontal line between the two rows and eight vertical ones between the nine columns.
  ASSERT_EQ(st().lines->size(), 9u);
  // The spacing covers rows 64 and 65, from edge 64 to edge 66, so its middle is 65 and its width
  // of 2 becomes the gap.
  EXPECT_EQ(st().lines->front().y1, 65);
  EXPECT_EQ(st().lines->front().gap, 2);
  call({"::isp::save_all_split_images"});
  settle();
  EXPECT_EQ(png_size(dir_ / "split_results_sheet/sheet_split_0_0.png"), std::make_pair(64, 64));
  // The last tile is whole as well, because the spacings were taken out and no remainder is left.
  EXPECT_EQ(png_size(dir_ / "split_results_sheet/sheet_split_1_8.png"), std::make_pair(64, 64));

  invoke(st().next_button);
  invoke(action("even_grid"));
  EXPECT_EQ(var("::isp::grid_page_h_var"), "1280");
  EXPECT_EQ(var("::isp::grid_snap_var"), "1");
  EXPECT_EQ(var("::isp::grid_reach_var"), "200");
  invoke(grid("by_page_h"));
  // The dialog's dashed preview shows the pages cut in the gutters.
  EXPECT_EQ(tk::split_list(call({st().canvas, "find", "withtag", "grid_preview"})).size(), 2u);
  invoke(grid("buttons.ok"));
  // Plain pages would end at 1280 and 2560. Both cuts move to the middle of a gutter within the
  // reach of 200: edges 1250 and 1290 give 1270, edges 2500 and 2550 give 2525.
  expect_lines(*st().lines, {horizontal(1270, 100), horizontal(2525, 100)});
  EXPECT_EQ(app_->status_text(), "已按 1280 像素分为 3 页");
  invoke(action("even_grid"));
  invoke(grid("by_page_h"));
  // The box is on when the dialog opens, so invoking it switches the snapping off and the cuts
  // stay at exact multiples of 1280.
  invoke(grid("snap"));
  invoke(grid("buttons.ok"));
  expect_lines(*st().lines, {horizontal(1280, 100), horizontal(2560, 100)});
}

}  // namespace
}  // namespace gui_test

namespace gui_test {
namespace {

// Adds a selection of several rows to the shared steps. Deriving from the other fixture brings in
// its helpers only, and its tests do not run again here.
class SelectedImagesTest : public LinesForManyTest {
 protected:
  // An image that was neither shown nor changed may have no record yet and counts as having no
  // lines, where record() would throw.
  std::size_t record_lines(const std::string& path) {
    auto found = st().images_data.find(path);
    return found == st().images_data.end() ? 0 : found->second.lines->size();
  }
};

TEST_F(SelectedImagesTest, ShiftAndCtrlSelectWithoutPagingAndTheGridReachesExactlyThoseImages) {
  std::vector<std::string> paths;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
    paths.push_back(make_png(name, 100, 100));
  open(paths);
  settle();
  // Fewer than two selected: the choice is there but off.
  invoke(action("even_grid"));
  EXPECT_EQ(cget(grid("selected"), "-text"), "应用到所选图片");
  EXPECT_EQ(cget(grid("all"), "-text"), "应用到全部图片");
  // Only the first image is selected at this point, and one image needs no choice of its own.
  EXPECT_EQ(state(grid("selected")), "disabled");
  invoke(grid("buttons.cancel"));

  click_image_row(1);
  EXPECT_EQ(st().current_index, 1);
  click_image_row(3, 1);  // Shift: rows 1 to 3
  click_image_row(2, 4);  // Ctrl: row 2 out again
  // Shift and Ctrl change the selection without paging, so the image of the plain click stays the
  // current one.
  EXPECT_EQ(st().current_index, 1);
  // Rows 1 to 3 without row 2 leave a selection with a hole, which shows that the grid follows the
  // chosen rows and not a range.
  EXPECT_EQ(il().selected(), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(str({il().tree(), "focus"}), "image1");

  invoke(action("even_grid"));
  EXPECT_EQ(state(grid("selected")), "normal");
  tcl().set_var("::isp::grid_rows_var", "2");
  tcl().set_var("::isp::grid_columns_var", "1");
  invoke(grid("selected"));
  invoke(grid("buttons.ok"));
  EXPECT_EQ(app_->status_text(), "已将 2 张图片均分为 2 行 × 1 列");
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool chosen = i == 1 || i == 3;
    // The images left out are checked as well, among them c, which lies between the two chosen
    // ones.
    EXPECT_EQ(record_lines(paths[i]), chosen ? 1u : 0u) << paths[i];
  }
  // One step across them.
  undo();
  EXPECT_EQ(app_->status_text(), "已撤销：均分（2 张图片）");
  // A single undo has to empty both images, since the grid was one step for the two.
  for (const std::string& path : paths) EXPECT_EQ(record_lines(path), 0u) << path;

  // A plain click pages again and leaves one row selected.
  click_image_row(4);
  EXPECT_EQ(st().current_index, 4);
  EXPECT_EQ(il().selected(), (std::vector<std::size_t>{4}));
}

}  // namespace
}  // namespace gui_test
