// What an export checks and asks before it writes, the plan window, and the results window.

#include <filesystem>
#include <fstream>
#include <set>

#include "gui/many_fixture.h"
#include "store/decoded_image.h"

namespace gui_test {
namespace {

namespace fs = std::filesystem;
using doc::SplitLine;

// Exports generated images cut by grids of lines, and checks the files on disk, the message boxes,
// and the plan and results windows. A test opens images, gives the current one its lines with
// set_lines(), may spread them with paste_to_all(), and then saves directly or through
// .export_preview. What the user was asked or told is read back with dialog_calls() and
// last_box(). Tests with several images call wait_for_headers() before they go on, and settle()
// comes between starting an export and checking its result.
SplitLine horizontal(double y, double width) { return {0, y, width, y, "#FF0000", 2}; }
// The first four values are the two end points, so this line keeps x fixed and runs from the top
// edge to the given height.
SplitLine vertical(double x, double height) { return {x, 0, x, height, "#FF0000", 2}; }

/// A grid of n x n equal cells on a square image of the given side.
std::vector<SplitLine> grid(int n, int side) {
  // n cells need n - 1 lines each way: grid(3, 90) puts them at 30 and 60, which makes nine tiles
  // of 30x30. The division is between integers, so the cells are equal only when side is a
  // multiple of n.
  std::vector<SplitLine> lines;
  for (int i = 1; i < n; ++i) lines.push_back(horizontal(side * i / n, side));
  for (int i = 1; i < n; ++i) lines.push_back(vertical(side * i / n, side));
  return lines;
}

class ExportChecksTest : public ManyImagesTest {
 protected:
  fs::path here() { return fs::path(dir_.path()); }
  // Replaces the whole line list of the current image and leaves the others alone. An image must
  // be open, because current_index is converted to an unsigned index.
  void set_lines(std::vector<SplitLine> lines) {
    app_->edit_document().change_lines(
        {{static_cast<std::size_t>(st().current_index), std::move(lines)}}, "test");
  }
  /// The current image's lines go to every image, as Ctrl+Shift+V does.
  void paste_to_all() {
    // The copy has to come first, as the paste spreads what was copied. Tk sends key events to the
    // widget with the focus, so the canvas is given the focus before the shortcut is generated.
    invoke(action("copy_row.copy"));
    call({"focus", "-force", st().canvas});
    call({"event", "generate", st().canvas, "<Control-Shift-V>"});
    update();
  }
  void save() {
    call({"::isp::save_all_split_images"});
    settle();
  }
  // Names are collected in a set because a directory is listed in no fixed order. Subfolders are
  // counted by name but not entered, and a missing folder throws.
  std::set<std::string> files(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  /// The option values of the last message box.
  std::string last_box(const std::string& option) {
    auto calls = dialog_calls("tk_messageBox");
    if (calls.empty()) return "";
    const auto& args = calls.back();
    // Each position is tried, not every second one, so the search works wherever the option pairs
    // start. An option that is absent gives an empty string, as does having no box at all.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == option) return args[i + 1];
    }
    return "";
  }
  std::vector<std::string> preview_row(std::size_t index) {
    std::vector<std::string> values;
    // Rows are named r0, r1 and so on by image index. Among the values, the first is the check
    // mark and the one at index 5 is the status text.
    for (const tk::Obj& value : tk::split_list(
             call({".export_preview.tree", "item", "r" + std::to_string(index), "-values"}))) {
      values.push_back(value.str());
    }
    return values;
  }
  /// Clicks the mark column of a row of the plan window.
  void click_mark(std::size_t index) {
    const std::string tree = ".export_preview.tree";
    // bbox gives x, y, width and height of the cell, or an empty list when the row is not visible,
    // which the size check below catches.
    std::vector<tk::Obj> box =
        tk::split_list(call({tree, "bbox", "r" + std::to_string(index), "export"}));
    ASSERT_EQ(box.size(), 4u);
    // The click goes to the middle of the cell: x 10 and width 40 give 30.
    const int x = std::stoi(box[0].str()) + std::stoi(box[2].str()) / 2;
    const int y = std::stoi(box[1].str()) + std::stoi(box[3].str()) / 2;
    call({"event", "generate", tree, "<ButtonPress-1>", "-x", x, "-y", y});
    call({"event", "generate", tree, "<ButtonRelease-1>", "-x", x, "-y", y});
    update();
  }
};

TEST_F(ExportChecksTest, OldTilesOfAnEarlierGridAreRemovedOnlyWhenTheUserSaysSo) {
  struct Case {
    const char* answer;
    std::size_t tiles_left;  // files of the tile pattern after the second export
    bool exported;
  };
  // The 3x3 export writes nine tiles and the 2x2 one reuses four of their names, which leaves five
  // old ones. "yes" deletes those and leaves 4, "no" keeps them beside the four new ones, and
  // "cancel" leaves the nine as they were.
  for (const Case& c : {Case{"yes", 4, true}, Case{"no", 9, true}, Case{"cancel", 9, false}}) {
    SCOPED_TRACE(c.answer);
    const fs::path folder = here() / "split_results_a";
    // Without this, tiles from the previous answer would be counted in this round.
    fs::remove_all(folder);
    open({make_png("a.png", 90, 90)});
    set_lines(grid(3, 90));
    save();
    ASSERT_EQ(files(folder).size(), 9u);
    // The user's own file and a temporary of another name stay whatever the answer.
    { std::ofstream(folder / "notes.txt") << "mine"; }
    { std::ofstream(folder / ".notes.tmp-AbC123") << "mine too"; }
    // Recorded boxes pile up over the rounds, so this count is the index of the first box of the
    // second export, the question.
    const auto boxes_before = dialog_calls("tk_messageBox").size();

    set_lines(grid(2, 90));
    answer_questions_with(c.answer);
    save();
    const auto calls = dialog_calls("tk_messageBox");
    ASSERT_GT(calls.size(), boxes_before);
    const auto& question = calls[boxes_before];
    auto option = [&question](const std::string& name) {
      for (std::size_t i = 0; i + 1 < question.size(); ++i) {
        if (question[i] == name) return question[i + 1];
      }
      return std::string();
    };
    EXPECT_EQ(option("-title"), "确认");
    EXPECT_EQ(option("-type"), "yesnocancel");
    EXPECT_EQ(option("-default"), "no");
    EXPECT_EQ(option("-message"),
              "1 张图片的结果文件夹中有以前导出的其他分块（共 5 个），它们不属于本次分割。"
              "是否删除这些旧分块？");
    // A finished export adds its closing report to the question, while a cancelled one shows
    // nothing more.
    EXPECT_EQ(calls.size(), boxes_before + (c.exported ? 2 : 1));

    std::set<std::string> left = files(folder);
    EXPECT_EQ(left.count("notes.txt"), 1u);
    EXPECT_EQ(left.count(".notes.tmp-AbC123"), 1u);
    // The 2 stands for the user's two files, which are in the folder as well.
    EXPECT_EQ(left.size(), c.tiles_left + 2);
    // The tile size tells which export wrote the file: 90 / 2 is 45 for the new grid and 90 / 3 is
    // 30 for the old one.
    const int side = c.exported ? 45 : 30;
    EXPECT_EQ(png_size(folder / "a_split_0_0.png"), std::make_pair(side, side));
    if (c.exported) {
      EXPECT_EQ(last_box("-message"), "已成功分割并保存 4 张图片");
    }
  }
}

TEST_F(ExportChecksTest, AnOutputDirectoryThatIsAFileIsReportedOnceBeforeAnyDecode) {
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) paths.push_back(make_png("p" + std::to_string(i) + ".png", 40, 40));
  open(paths);
  wait_for_headers();
  set_lines(grid(2, 40));
  // With lines on all six images, a check made for each image would give six boxes instead of one.
  paste_to_all();
  { std::ofstream(here() / "out") << "a file"; }
  app_->set_output_dir((here() / "out").string());
  // The count is taken after the images are open, so a difference can come only from decoding
  // after this point.
  const std::uint64_t decodes = store::decodes_begun();
  save();
  EXPECT_EQ(store::decodes_begun(), decodes);
  ASSERT_EQ(dialog_calls("tk_messageBox").size(), 1u);
  EXPECT_EQ(last_box("-title"), "警告");
  EXPECT_EQ(last_box("-message"), "无法使用输出目录：" + (here() / "out").string() +
                                      "（路径中已有同名文件（File exists））");
  EXPECT_EQ(app_->status_text(), "保存失败：输出目录不可用");
  // A failed export must not mark the lines as exported.
  EXPECT_TRUE(app_->has_unexported_lines());
}

TEST_F(ExportChecksTest, ThePlanWindowExportsTheCheckedImagesAndResumesWithTheRest) {
  const std::vector<std::string> paths = {make_png("a.png", 60, 60), make_png("b.png", 60, 60),
                                          make_png("c.png", 60, 60)};
  EXPECT_EQ(state(st().export_preview_button), "disabled") << "enabled when the save is";
  open(paths);
  wait_for_headers();
  EXPECT_EQ(state(st().export_preview_button), "normal");
  set_lines(grid(2, 60));
  paste_to_all();
  call({"focus", "-force", st().canvas});
  call({"event", "generate", st().canvas, "<Control-Shift-S>"});
  update();
  ASSERT_EQ(str({"winfo", "exists", ".export_preview"}), "1");
  EXPECT_EQ(str({"wm", "title", ".export_preview"}), "导出预览");
  // Three images with 2x2 tiles each make 12.
  EXPECT_EQ(cget(".export_preview.summary", "-text"),
            "将导出 3 张图片，共 12 个分块，输出到：原图同目录");
  EXPECT_EQ(preview_row(1),
            (std::vector<std::string>{"☑", "b.png", "2×2，4 个", "30×30",
                                      (here() / "split_results_b").string(), "新建"}));
  // Takes b out of the export, so the totals after the run cover a and c only.
  click_mark(1);
  EXPECT_EQ(preview_row(1)[0], "☐");
  // Space flips the selected rows: twice is no change.
  call({".export_preview.tree", "selection", "set", "r0"});
  call({"event", "generate", ".export_preview.tree", "<Key-space>"});
  call({"event", "generate", ".export_preview.tree", "<Key-space>"});
  EXPECT_EQ(preview_row(0)[0], "☑");
  call({"focus", "-force", ".export_preview.tree"});
  call({"event", "generate", ".export_preview.tree", "<Return>"});
  update();
  settle();
  EXPECT_EQ(str({"winfo", "exists", ".export_preview"}), "0");
  EXPECT_TRUE(fs::exists(here() / "split_results_a" / "a_split_1_1.png"));
  EXPECT_FALSE(fs::exists(here() / "split_results_b")) << "an unchecked image is not written";
  EXPECT_TRUE(fs::exists(here() / "split_results_c" / "c_split_1_1.png"));
  // Two checked images with four tiles each make 8.
  EXPECT_EQ(last_box("-message"), "已成功分割并保存 8 张图片");

  // Again: what was written is unchanged and unchecked; only b is left to do.
  call({st().export_preview_button, "invoke"});
  update();
  EXPECT_EQ(preview_row(0)[0], "☐");
  EXPECT_EQ(preview_row(0)[5], "无改动（已导出）");
  EXPECT_EQ(preview_row(1)[0], "☑");
  EXPECT_EQ(cget(".export_preview.summary", "-text"),
            "将导出 1 张图片，共 4 个分块，输出到：原图同目录");
  // The write time is read before the second export, and finding it unchanged afterwards proves
  // that a's tile was not written again.
  const auto a_written = fs::last_write_time(here() / "split_results_a" / "a_split_0_0.png");
  call({".export_preview.buttons.start", "invoke"});
  settle();
  EXPECT_EQ(last_box("-message"), "已成功分割并保存 4 张图片");
  EXPECT_TRUE(fs::exists(here() / "split_results_b" / "b_split_1_1.png"));
  EXPECT_EQ(fs::last_write_time(here() / "split_results_a" / "a_split_0_0.png"), a_written);
  // This holds only now that b, left out of the first run, has been written too.
  EXPECT_FALSE(app_->has_unexported_lines());
}

TEST_F(ExportChecksTest, ThePlanWindowShowsWebpLimitsAndTheBlankTilesOfTheLastExport) {
  // A dark square in the top left corner of a white page: three of its four tiles are blank.
  const std::string page = (here() / "page.png").string();
  // xyz makes an image whose band 0 holds each pixel's x and band 1 its y.
  vips::VImage xyz = vips::VImage::xyz(60, 60);
  // A comparison in libvips gives 255 where it holds and 0 elsewhere, so the combined mask is 255
  // in the 20x20 corner.
  vips::VImage dark = (xyz.extract_band(0) < 20) & (xyz.extract_band(1) < 20);
  // Inverting the mask makes the corner 0 and the rest 255. The arithmetic widens the pixel
  // format, so it is cast back to 8 bits.
  vips::VImage grey = (255 - dark).cast(VIPS_FORMAT_UCHAR);
  grey.bandjoin(grey).bandjoin(grey).pngsave(page.c_str());
  const std::string wide = make_png("wide.png", 33000, 4);
  open({page, wide});
  wait_for_headers();
  set_lines(grid(2, 60));
  // The grid was made for the 60 pixel page. Its middle line has to land at 16500 in the image of
  // width 33000, so the paste must scale lines to each image.
  paste_to_all();
  call({"set", "::isp::export_format", "WebP"});
  call({"set", "::isp::export_skip_blank", "1"});
  update();

  call({st().export_preview_button, "invoke"});
  update();
  ASSERT_EQ(str({"winfo", "exists", ".export_preview"}), "1");
  // The status says nothing of blank tiles yet, because they are known only after an export.
  EXPECT_EQ(preview_row(0)[5], "新建");
  // Tiles of 16500 pixels are wider than WebP holds: that image is blocked and left unchecked.
  EXPECT_EQ(preview_row(1)[0], "☐");
  EXPECT_EQ(preview_row(1)[5], "分块超过 WebP 的 16383 像素上限");
  EXPECT_EQ(cget(".export_preview.summary", "-text"),
            "将导出 1 张图片，共 4 个分块，输出到：原图同目录");
  call({".export_preview.buttons.start", "invoke"});
  settle();
  EXPECT_EQ(files(here() / "split_results_page"), (std::set<std::string>{"page_split_0_0.webp"}));
  EXPECT_EQ(last_box("-message"), "已成功分割并保存 1 张图片，跳过 3 个空白分块");

  call({st().export_preview_button, "invoke"});
  update();
  const std::string status = preview_row(0)[5];
  const std::string blank = "上次导出跳过 3 个空白分块";
  // Compares only the end of the status. Taking the smaller size keeps the start position from
  // wrapping below zero when the status is shorter than the expected text.
  EXPECT_EQ(status.substr(status.size() - std::min(status.size(), blank.size())), blank) << status;
  call({".export_preview.buttons.cancel", "invoke"});
}

TEST_F(ExportChecksTest, TwoHundredFailuresGiveTenLinesAndAResultsWindowThatFitsTheScreen) {
  std::vector<std::string> paths;
  for (int i = 0; i < 200; ++i) {
    const std::string stem = "img" + std::to_string(i);
    paths.push_back(make_png(stem + ".png", 8, 8));
    // A plain file with the name of the result folder keeps that folder from being created, so
    // each of the 200 images fails.
    std::ofstream(here() / ("split_results_" + stem)) << "in the way";
  }
  open(paths);
  wait_for_headers();
  set_lines(grid(2, 8));
  paste_to_all();
  const std::uint64_t decodes = store::decodes_begun();
  save();
  EXPECT_EQ(store::decodes_begun(), decodes) << "no image without a folder is decoded";
  const std::string message = last_box("-message");
  const std::string line0 = "处理图片 img0.png 时出错：路径中已有同名文件（File exists）";
  EXPECT_EQ(message.find("没有可保存的分割结果\n\n以下图片处理失败：\n" + line0), 0u);
  // The heading holds three line breaks. Ten failure lines have nine breaks between them and one
  // more before the closing remark, which makes the other ten.
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 3 + 10);
  EXPECT_NE(message.find("\n……另有 190 张图片处理失败，完整列表见“导出结果”窗口。"),
            std::string::npos);

  const std::string top = ".export_results";
  ASSERT_EQ(str({"winfo", "exists", top}), "1");
  // Tk has to lay the window out before winfo reports its real size.
  update();
  EXPECT_EQ(str({"wm", "title", top}), "导出结果");
  EXPECT_EQ(str({"wm", "transient", top}), ".");
  EXPECT_EQ(str({"wm", "resizable", top}), "1 1");
  EXPECT_LE(std::stoi(str({"winfo", "height", top})), 720);
  EXPECT_LE(std::stoi(str({"winfo", "width", top})), 1280);
  const std::string tree = app_->export_controller().results_window()->tree();
  EXPECT_EQ(tk::split_list(call({tree, "children", ""})).size(), 200u);
  call({top + ".buttons.copy", "invoke"});
  const std::string copied = str({"clipboard", "get"});
  // 200 lines joined by breaks contain 199 of them, so the copied text has no break at its end.
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 199);
  EXPECT_EQ(copied.find(line0), 0u);
  EXPECT_NE(copied.find("处理图片 img199.png 时出错："), std::string::npos);
  call({top + ".buttons.close", "invoke"});
  EXPECT_EQ(str({"winfo", "exists", top}), "0");
}

}  // namespace
}  // namespace gui_test
