// The save button: message boxes, the status bar before and after them, and the tiles on disk.

#include <sys/mount.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vips/vips8>

#include "app/batch.h"
#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

namespace fs = std::filesystem;

/// One message box call and the status bar's text while it was open.
struct Box {
  std::string title, message, icon, type, parent;
  std::string status_meanwhile;
};

// Fixture that swaps tk_messageBox for a Tcl procedure, so that no modal box holds up a test. Each
// call is kept in the Tcl list ::test::boxes with the status bar's text of that moment, which
// boxes() turns into structs. save() runs a whole export and returns the progress texts it showed.
class SaveTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // A skip in the base SetUp() returns from that function only, so this one has to stop by
    // itself before it asks for widgets.
    if (IsSkipped()) return;
    // The command is built as a list to keep the path name one word. It ends up in brackets inside
    // the procedure's body, so the text is read whenever a box opens, not once here.
    std::string status = tk::Obj::list({st().status_bar, "cget", "-text"}).str();
    // Built from this file's constants and the status bar's own path name.
    call({"proc", "tk_messageBox", "args",
          "lappend ::test::boxes [list $args [" + status + "]]\nreturn ok"});
    // Notes every progress text the status bar is given.
    call({"proc", "::test::on_status", "command op", R"tcl(
      lassign $command widget option name value
      if {$option eq "configure" && $name eq "-text" && [string match {正在保存*} $value]} {
        lappend ::test::progress $value
      }
    )tcl"});
  }

  // Returns every box since the test began, oldest first. Nothing clears the list between exports,
  // so after a second save() the new box is at index 1.
  std::vector<Box> boxes() {
    std::vector<Box> out;
    // The first lappend creates the variable, so a missing one means that no box was shown.
    if (str({"info", "exists", "::test::boxes"}) != "1") return out;
    for (const tk::Obj& entry : tk::split_list(tcl().get_var("::test::boxes"))) {
      std::vector<tk::Obj> parts = tk::split_list(entry);
      Box box;
      std::vector<tk::Obj> args = tk::split_list(parts.at(0));
      // The arguments alternate between option and value. An option that was not passed leaves its
      // field empty, and options without a field are dropped.
      for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        std::string option = args[i].str();
        std::string value = args[i + 1].str();
        if (option == "-title") box.title = value;
        if (option == "-message") box.message = value;
        if (option == "-icon") box.icon = value;
        if (option == "-type") box.type = value;
        if (option == "-parent") box.parent = value;
      }
      box.status_meanwhile = parts.at(1).str();
      out.push_back(box);
    }
    return out;
  }

  /// Presses the save button, runs `meanwhile` while the export runs, and waits for its end;
  /// returns the progress texts the status bar showed.
  std::vector<std::string> save(const std::function<void()>& meanwhile = nullptr) {
    // Starting from an empty list limits the result to this export, and leaves something to read
    // even when no progress is shown.
    call({"set", "::test::progress", ""});
    // An enter trace hands ::test::on_status every command of the status bar widget before it
    // runs. Intermediate texts are thus caught even if the next one replaces them before the
    // screen is redrawn.
    call({"trace", "add", "execution", st().status_bar, "enter", "::test::on_status"});
    call({st().save_button, "invoke"});
    // This has to come before settle(): the click has started the export by now, and settle() sees
    // it through to its end.
    if (meanwhile) meanwhile();
    settle();
    // The removal must name the same operation and procedure as the addition. A trace left behind
    // would note each text twice in the next save().
    call({"trace", "remove", "execution", st().status_bar, "enter", "::test::on_status"});
    std::vector<std::string> seen;
    for (const tk::Obj& text : tk::split_list(tcl().get_var("::test::progress"))) {
      seen.push_back(text.str());
    }
    return seen;
  }

  // Builds the expected text, so progress(1, 2) ends in "1/2 张图片". Its first four characters are
  // the ones the pattern in ::test::on_status looks for, so the two must change together.
  static std::string progress(int done, int total) {
    return "正在保存分割结果：" + std::to_string(done) + "/" + std::to_string(total) + " 张图片";
  }

  // Reads the size from the written file itself. A missing or unreadable file makes libvips throw,
  // which fails the test.
  static std::pair<int, int> png_size(const std::string& path) {
    vips::VImage tile = vips::VImage::new_from_file(path.c_str());
    return {tile.width(), tile.height()};
  }

  // Looks only at the name's beginning, so a plain file with this prefix is listed as well.
  // Directory order is unspecified, so a comparison with several expected names would need sorting
  // first.
  std::vector<std::string> result_folders() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      std::string name = entry.path().filename().string();
      if (name.rfind("split_results_", 0) == 0) names.push_back(name);
    }
    return names;
  }

  /// The canvas widget point that shows an image point of an unscaled image.
  std::pair<int, int> widget_point(int image_x, int image_y) {
    // The canvas coordinate at the widget's left or top edge is how far the view is scrolled. With
    // an image offset of 30 and a view scrolled by 10, image column 150 is at widget x 30 + 150 -
    // 10 = 170.
    auto shift = [this](const char* axis) {
      return static_cast<int>(std::lround(std::stod(str({st().canvas, axis, 0}))));
    };
    return {pv().image_offset_x() + image_x - shift("canvasx"),
            pv().image_offset_y() + image_y - shift("canvasy")};
  }
};

TEST_F(SaveTest, WithoutImagesOnlyWarns) {
  // A marker text: finding it unchanged at the end shows that this path leaves the status bar
  // alone.
  app_->set_status("x");
  call({"::isp::save_all_split_images"});
  std::vector<Box> shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "警告");
  EXPECT_EQ(shown[0].message, "请先打开图片");
  EXPECT_EQ(shown[0].icon, "warning");
  EXPECT_EQ(shown[0].type, "ok");
  EXPECT_EQ(shown[0].parent, ".");
  EXPECT_EQ(app_->status_text(), "x");
}

TEST_F(SaveTest, WithoutLinesWarnsThenReportsInTheStatusBar) {
  app_->replace_image_list({make_png("a.png", 40, 30), make_png("b.png", 40, 30)},
                           text::kSourceOpened);
  // Taken after loading, so it is the text that stands when the button is pressed. The box must
  // still see it, which proves that the failure text is set only once the box has been answered.
  std::string before = app_->status_text();
  save();
  std::vector<Box> shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, text::kWarningTitle);
  EXPECT_EQ(shown[0].message, "没有可保存的分割结果");
  EXPECT_EQ(shown[0].icon, "warning");
  EXPECT_EQ(shown[0].status_meanwhile, before) << "the box comes before the status";
  EXPECT_EQ(app_->status_text(), "保存失败：没有可保存的分割结果");
  EXPECT_TRUE(result_folders().empty());
}

TEST_F(SaveTest, ScanIsCutIntoFourTilesRoundedHalfToEvenBesideTheSource) {
  // b.png is never shown, so it has no record and is skipped.
  app_->replace_image_list({make_png("scan.png", 400, 300), make_png("b.png", 40, 30)},
                           text::kSourceOpened);
  // Column 199.5 goes to the even 200, giving two columns of 200 pixels. Truncation would give 199
  // and 201.
  add_line({199.5, 0, 199.5, 300, "#FF0000", 2});
  // Row 100.5 goes down to the even 100, giving rows of 100 and 200 pixels. Rounding halves up
  // would give 101 and 199, so this line is the one that tells the two rules apart.
  add_line({0, 100.5, 400, 100.5, "#FF0000", 2});
  std::vector<std::string> seen = save();
  // The total is 1 although two images are open, because skipped images are not counted.
  EXPECT_EQ(seen, (std::vector<std::string>{progress(0, 1), progress(1, 1)}));

  std::vector<Box> shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "成功");
  EXPECT_EQ(shown[0].message, "已成功分割并保存 4 张图片");
  EXPECT_EQ(shown[0].icon, "info");
  EXPECT_EQ(shown[0].status_meanwhile, progress(1, 1)) << "the box comes before the status";
  EXPECT_EQ(app_->status_text(), "已保存所有图片的分割结果（输出位置：原图同目录）");

  std::string folder = dir_ / "split_results_scan";
  struct Tile {
    const char* name;
    int width, height;
  };
  // The file names carry the row first and the column second: 1_0 is the lower left tile, 200 wide
  // and 300 - 100 = 200 high.
  for (const Tile& tile :
       {Tile{"scan_split_0_0.png", 200, 100}, Tile{"scan_split_0_1.png", 200, 100},
        Tile{"scan_split_1_0.png", 200, 200}, Tile{"scan_split_1_1.png", 200, 200}}) {
    SCOPED_TRACE(tile.name);
    EXPECT_EQ(png_size(folder + "/" + tile.name), std::make_pair(tile.width, tile.height));
  }
  EXPECT_EQ(result_folders(), (std::vector<std::string>{"split_results_scan"}));
  EXPECT_EQ(st().lines->size(), 2u) << "the export leaves the lines alone";
}

TEST_F(SaveTest, ClickedLineIsExported) {
  app_->replace_image_list({make_png("photo.png", 400, 300)}, text::kSourceOpened);
  // widget_point() adds image coordinates to the offset without scaling them, so it holds only at
  // a scale of exactly 1.
  ASSERT_EQ(pv().display_scale_y(), 1.0);
  auto [x, y] = widget_point(150, 20);
  click(x, y);
  save();
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].message, "已成功分割并保存 2 张图片");
  // The click on image row 20 became a horizontal cut, leaving 20 rows above it and 300 - 20 = 280
  // below.
  EXPECT_EQ(png_size(dir_ / "split_results_photo/photo_split_0_0.png"), std::make_pair(400, 20));
  EXPECT_EQ(png_size(dir_ / "split_results_photo/photo_split_1_0.png"), std::make_pair(400, 280));
}

TEST_F(SaveTest, PartlyFailedAndWhollyFailedExportsSayWhatFailedAndWhy) {
  app_->replace_image_list({make_png("a.png", 40, 30), make_png("b.png", 40, 30)},
                           text::kSourceOpened);
  add_line({0, 10, 40, 10, "#FF0000", 2});
  // Lines go to the image being shown, so b.png has to be on screen before it gets its own.
  call({st().next_button, "invoke"});
  add_line({20, 0, 20, 30, "#FF0000", 2});
  { std::ofstream(dir_ / "split_results_b") << "in the way"; }

  std::vector<std::string> seen = save();
  // The plain file keeps the folder for b.png from being created. A failed image still counts as
  // done, so the progress reaches 2/2.
  EXPECT_EQ(seen, (std::vector<std::string>{progress(0, 2), progress(1, 2), progress(2, 2)}));
  std::vector<Box> shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "部分完成");
  EXPECT_EQ(shown[0].icon, "warning");
  EXPECT_EQ(shown[0].message,
            "已成功分割并保存 2 张图片\n\n以下图片处理失败：\n"
            "处理图片 b.png 时出错：路径中已有同名文件（File exists）");
  EXPECT_EQ(app_->status_text(), "已保存 2 张图片，1 张原图处理失败（输出位置：原图同目录）");

  // Only the failing image left with lines: every image failed.
  call({st().prev_button, "invoke"});
  // Without lines a.png drops out of the export, leaving b.png as the only image to process.
  app_->clear_current_lines();
  save();
  shown = boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].title, "警告");
  EXPECT_EQ(shown[1].icon, "warning");
  EXPECT_EQ(shown[1].message,
            "没有可保存的分割结果\n\n以下图片处理失败：\n"
            "处理图片 b.png 时出错：路径中已有同名文件（File exists）");
  EXPECT_EQ(app_->status_text(), "保存失败：1 张图片处理失败");

  // Mended, the same export is a success, and it clears the unexported mark of b.png alone.
  fs::remove(dir_ / "split_results_b");
  save();
  shown = boxes();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2].title, "成功");
  EXPECT_EQ(shown[2].icon, "info");
  // These are the two tiles of b.png, cut at column 20. The two tiles a.png got from the first
  // export are not counted again.
  EXPECT_EQ(shown[2].message, "已成功分割并保存 2 张图片");
  EXPECT_EQ(app_->status_text(), "已保存所有图片的分割结果（输出位置：原图同目录）");
  EXPECT_FALSE(app_->has_unexported_lines());
}

TEST_F(SaveTest, ExportToAReadOnlyDiskNamesTheCauseBeforeAnything) {
  const fs::path folder = dir_ / "ro";
  // The directory serves as the mount point, so it must exist before the mount.
  fs::create_directory(folder);
  // A read-only file system refuses even root; where mounting is not allowed the case is moot.
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a read-only tmpfs here";
  }
  app_->replace_image_list({make_png("a.png", 40, 30)}, text::kSourceOpened);
  add_line({0, 10, 40, 10, "#FF0000", 2});
  app_->set_output_dir(folder.string());
  // The export and the unmounting both come before the first ASSERT, which leaves the test when it
  // fails and would leave the file system mounted inside the test's directory.
  save();
  ::umount2(folder.c_str(), MNT_DETACH);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].title, "警告");
  EXPECT_EQ(boxes()[0].message,
            "无法使用输出目录：" + folder.string() + "（磁盘为只读（Read-only file system））");
  EXPECT_EQ(app_->status_text(), "保存失败：输出目录不可用");
}

TEST_F(SaveTest, TypedOutputDirectoryIsUsedTrimmedAndBlanksMeanBesideTheSource) {
  app_->replace_image_list({make_png("scan.png", 40, 30)}, text::kSourceOpened);
  add_line({0, 10, 40, 10, "#FF0000", 2});
  struct Case {
    std::string typed, folder, location;
    bool beside;
  };
  std::string custom = dir_ / "custom out";
  // The order matters: the first case expects no folder beside the source, and the second creates
  // one. The first also shows that the ideographic space U+3000 is trimmed like a blank or tab,
  // while the space inside "custom out" stays.
  for (const Case& c :
       {Case{" \t" + custom + "\u3000", custom + "/split_results_scan", custom, false},
        Case{" \u3000 ", dir_ / "split_results_scan", "原图同目录", true}}) {
    SCOPED_TRACE(c.typed);
    // The text goes through the entry, as a user would type it, so the surrounding blanks reach
    // the export unaltered.
    call({st().output_dir_entry, "delete", 0, "end"});
    call({st().output_dir_entry, "insert", 0, c.typed});
    save();
    EXPECT_TRUE(fs::is_regular_file(c.folder + "/scan_split_1_0.png"));
    EXPECT_EQ(fs::exists(dir_ / "split_results_scan"), c.beside);
    EXPECT_EQ(app_->status_text(), "已保存所有图片的分割结果（输出位置：" + c.location + "）");
    EXPECT_EQ(var("::isp::output_dir_var"), c.typed) << "the setting itself stays as typed";
  }
}

TEST_F(SaveTest, PressesAndButtonsDuringTheExportAreIgnoredUnderTheBusyCursor) {
  app_->replace_image_list({make_png("a.png", 400, 300), make_png("b.png", 400, 300)},
                           text::kSourceOpened);
  auto [x, y] = widget_point(100, 100);
  click(x, y);
  call({st().next_button, "invoke"});
  // Both images have the same size, so the same widget point serves for both. Each gets one line,
  // which makes the four tiles expected below.
  click(x, y);
  // An answer is ready in case the dialog is opened after all. The check on the dialog calls then
  // reports it, and c.png would replace the two images.
  answer_open_dialog({make_png("c.png", 40, 30)});
  // Runs while the export runs: notes the cursors, then clicks, drags and presses.
  const std::string canvas = st().canvas;
  std::string poke;
  for (const std::string& widget : {canvas, st().sidebar_canvas}) {
    poke += "lappend ::test::cursors [" + tk::Obj::list({widget, "cget", "-cursor"}).str() + "]\n";
  }
  // Each command is built as a list, so its string form is a properly quoted line for the
  // procedure's body.
  for (const tk::Obj& command :
       {tk::Obj::list({"event", "generate", canvas, "<ButtonPress-1>", "-x", x + 50, "-y", y}),
        tk::Obj::list({"event", "generate", canvas, "<ButtonRelease-1>", "-x", x + 50, "-y", y}),
        tk::Obj::list({st().prev_button, "invoke"}), tk::Obj::list({"::isp::open_images"}),
        tk::Obj::list({"::isp::clear_current_lines"}),
        tk::Obj::list({"::isp::reset_output_dir"})}) {
    poke += command.str() + "\n";
  }
  call({"proc", "::test::poke", "", poke});
  // A directory set by hand gives the reset command in the poke something to change; the value is
  // compared after the export.
  app_->set_output_dir(dir_.str());
  // The ASSERT inside returns from the lambda only, so the export is still waited for and the
  // checks after it still run.
  save([&] {
    ASSERT_TRUE(app_->export_busy());
    for (const std::string& control : {st().prev_button, st().output_dir_entry, st().width_scale}) {
      EXPECT_EQ(str({control, "instate", "disabled"}), "1") << control;
    }
    // The save button is the exception among the controls: it stays enabled because it cancels the
    // running export.
    EXPECT_EQ(str({st().save_button, "instate", "disabled"}), "0");
    EXPECT_EQ(cget(st().save_button, "-text"), "取消导出");
    call({"::test::poke"});
  });

  EXPECT_EQ(var("::test::cursors"), "watch watch");
  EXPECT_TRUE(dialog_calls("tk_getOpenFile").empty());
  // Still on the second image with its one line: the press on the previous button, the clearing
  // and the canvas click all had no effect.
  EXPECT_EQ(st().current_index, 1);
  EXPECT_EQ(st().lines->size(), 1u);
  EXPECT_EQ(var(app_->output_dir_var().name()), dir_.str());
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].message, "已成功分割并保存 4 张图片");
  // Afterwards everything answers again, with the cursors and texts as they were.
  EXPECT_EQ(cget(st().canvas, "-cursor"), "");
  EXPECT_EQ(str({st().prev_button, "instate", "disabled"}), "0");
  EXPECT_EQ(str({st().output_dir_entry, "instate", "disabled"}), "0");
  EXPECT_EQ(cget(st().save_button, "-text"), "保存全部分割结果");
  click(x, y);
  EXPECT_EQ(st().lines->size(), 2u);
}

TEST_F(SaveTest, TheBatchModeWritesTheWindowsTilesByteForByte) {
  const std::string photo = make_png("photo.png", 301, 203);
  app_->replace_image_list({photo}, text::kSourceOpened);
  click_image(100.4, 70.6);
  // Placed between the two clicks, so the first line is horizontal and the second vertical. The
  // indexes used for the batch text below rely on that order.
  app_->set_drawing_mode("vertical");
  click_image(150.5, 20);
  ASSERT_EQ(st().lines->size(), 2u);
  const fs::path window_out = dir_.path() / "window";
  app_->set_output_dir(window_out.string());
  save();

  // The same lines, to the last bit, as the batch mode's --lines.
  char lines[128];
  // Seventeen significant digits bring a double back exactly. With fewer, a cut could round to
  // another pixel and the tiles would differ for a reason unrelated to the export.
  std::snprintf(lines, sizeof lines, "h:%.17g;v:%.17g", (*st().lines)[0].y1, (*st().lines)[1].x1);
  const fs::path batch_out = dir_.path() / "batch";
  std::ostringstream out, err;
  ASSERT_EQ(
      app::run_batch({"--lines", lines, "--quiet", "--out", batch_out.string(), photo}, out, err),
      0)
      << err.str();

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(window_out / "split_results_photo")) {
    names.push_back(entry.path().filename().string());
  }
  // Without this count an empty folder would pass, since the loop below would compare nothing.
  ASSERT_EQ(names.size(), 4u);
  // A file that cannot be opened reads as an empty string, so a tile the batch mode did not write
  // shows up as a difference.
  auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const std::string& name : names) {
    EXPECT_EQ(bytes(window_out / "split_results_photo" / name),
              bytes(batch_out / "split_results_photo" / name))
        << name;
  }
}

}  // namespace
}  // namespace gui_test
