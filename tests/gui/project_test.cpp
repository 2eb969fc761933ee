// Project files and line templates through the window: buttons, dialogs, title, marks, and what
// a refused file leaves unchanged.

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>

#include "gui/harness.h"
#include "support/files.h"

namespace gui_test {
namespace {

using doc::SplitLine;

SplitLine h(double y, double width) { return {0, y, width, y, "#00FF00", 3}; }
// A vertical line's position is in x1 and x2, a horizontal line's in y1 and y2, so the checks
// below compare just one coordinate. The second argument is the image's extent along the line: 40
// for a 60x40 image.
SplitLine v(double x, double height) { return {x, 0, x, height, "#FF0000", 2}; }

class ProjectTest : public AppTest {
 protected:
  std::string sidebar() { return st().sidebar_inner; }
  // Runs the widget's own command without moving a pointer, then lets pending events finish so the
  // checks see their effects.
  void invoke(const std::string& button) {
    call({button, "invoke"});
    update();
  }
  /// Makes tk_getSaveFile answer with this path.
  void answer_save_dialog(const std::string& path) {
    // The body first records the arguments, then returns the path. Building the return command as
    // a list keeps a path with spaces or braces one word.
    call({"proc", "tk_getSaveFile", "args",
          "lappend ::test::calls(tk_getSaveFile) $args\n" + tk::Obj::list({"return", path}).str()});
  }
  // The answer comes first because the button opens the dialog at once; the list is checked only
  // after settling.
  void import(const std::vector<std::string>& paths) {
    answer_open_dialog(paths);
    invoke(sidebar() + ".file_frame.open");
    settle();
  }
  void page_to(int index) {
    call({il().tree(), "selection", "set", row(index)});
    update();
  }
  // Rows count from zero in display order. A row that does not exist throws instead of giving a
  // wrong item.
  std::string row(int index) {
    return tk::split_list(call({il().tree(), "children", ""}))
        .at(static_cast<std::size_t>(index))
        .str();
  }
  std::string title() { return str({"wm", "title", "."}); }
  // The third value of a row holds the image's size, or a mark in its place when the file is
  // missing or changed.
  std::string row_size(int index) {
    return tk::split_list(call({il().tree(), "item", row(index), "-values"}))[2].str();
  }
  // Throws for an image without an entry in images_data, so a test that expects an untouched image
  // asks count() first.
  const app::LineList& lines_of(const std::string& path) {
    return *st().images_data.at(path).lines;
  }
};

TEST_F(ProjectTest, SaveCloseOpenGivesTheSameLinesSettingsAndTitle) {
  const std::string a = make_png("a.png", 60, 40);
  const std::string b = make_png("b.png", 30, 50);
  import({a, b});
  const std::string plain_title = title();
  // One third has no exact binary form, so the exact comparison after reopening shows that the
  // file keeps enough digits to restore the same double.
  add_line(h(1.0 / 3.0, 60));
  add_line(v(17.25, 40));
  app_->set_output_dir(dir_ / "out");
  call({"set", "::isp::export_format", "WebP"});
  call({"set", "::isp::export_file_pattern", "{stem}-{index:02}"});
  update();
  const std::string project = dir_ / "我的工程.isproj";
  answer_save_dialog(project);
  invoke(sidebar() + ".file_frame.project_row.save");
  EXPECT_EQ(title(), plain_title + " - 我的工程.isproj");
  EXPECT_EQ(app_->status_text(), "已保存工程 我的工程.isproj");
  const std::string saved = testing_support::read_bytes(project);
  // The image lies beside the project, and its path is stored without the directory.
  EXPECT_NE(saved.find("\"path\": \"a.png\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"format\":\"webp\""), std::string::npos) << saved;

  add_line(h(5, 60));
  // The asterisk marks changes since the last save.
  EXPECT_EQ(title(), plain_title + " - 我的工程.isproj*");
  // Closing asks to save; a cancel keeps the window.
  call({"proc", "tk_messageBox", "args",
        "lappend ::test::calls(tk_messageBox) $args\nreturn cancel"});
  app_->request_close();
  EXPECT_EQ(str({"winfo", "exists", "."}), "1");
  // Word 9 of the recorded arguments is the message text, so this depends on the order in which
  // the caller passes its options.
  EXPECT_EQ(dialog_calls("tk_messageBox").back()[9], "保存对工程的修改吗？");
  record_message_boxes();

  // Another list and other settings, then the project again: its lines, settings, output
  // directory and title come back.
  import({b});
  call({"set", "::isp::export_format", "PNG"});
  call({"set", "::isp::export_file_pattern", "{index}"});
  update();
  answer_open_dialog({project});
  call({"event", "generate", st().canvas, "<Control-Shift-O>"});
  update();
  settle();
  ASSERT_EQ(st().image_paths, (std::vector<std::string>{a, b}));
  const app::LineList& back = lines_of(a);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].y1, 1.0 / 3.0);
  EXPECT_EQ(back[0].color, "#00FF00");
  EXPECT_EQ(back[0].width, 3);
  EXPECT_EQ(back[1].x1, 17.25);
  EXPECT_EQ(app_->output_dir_var().get(), dir_ / "out");
  EXPECT_EQ(str({"set", "::isp::export_format"}), "WebP");
  EXPECT_EQ(str({"set", "::isp::export_file_pattern"}), "{stem}-{index:02}");
  EXPECT_EQ(title(), plain_title + " - 我的工程.isproj");
  EXPECT_EQ(app_->status_text(), "已打开工程：2 张图片，0 张找不到，0 张已修改");
}

TEST_F(ProjectTest, MissingAndChangedImagesAreCountedAndMarkedWithTheirLinesKept) {
  const std::string a = make_png("a.png", 40, 40);
  const std::string b = make_png("b.png", 40, 40);
  const std::string c = make_png("c.png", 40, 40);
  import({a, b, c});
  // Lines go to the image on show, hence the paging between them. The positions 10, 20 and 30
  // differ so that lines restored to the wrong image would be noticed.
  add_line(h(10, 40));
  page_to(1);
  add_line(v(20, 40));
  page_to(2);
  add_line(v(30, 40));
  const std::string project = dir_ / "p.isproj";
  // Saved before the files are touched, so the project describes them as they were.
  ASSERT_TRUE(app_->save_project_file(project));

  std::filesystem::remove(b);
  make_png("c.png", 40, 40);
  // Another modification time, whatever the clock's resolution.
  struct timeval times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimes(c.c_str(), times), 0);

  ASSERT_TRUE(app_->open_project_file(project));
  settle();
  EXPECT_EQ(app_->status_text(), "已打开工程：3 张图片，1 张找不到，1 张已修改");
  EXPECT_EQ(row_size(1), "找不到");
  EXPECT_EQ(row_size(2), "已修改");
  EXPECT_EQ(lines_of(b).size(), 1u);
  EXPECT_EQ(lines_of(c).at(0).x1, 30);
  EXPECT_EQ(lines_of(a).at(0).y1, 10);
}

TEST_F(ProjectTest, DamagedNewerAndForeignFilesAreRefusedAndNothingChanges) {
  const std::string a = make_png("a.png", 40, 40);
  import({a});
  add_line(h(10, 40));
  const std::string good = dir_ / "good.isproj";
  ASSERT_TRUE(app_->save_project_file(good));
  std::string text = testing_support::read_bytes(good);
  // The replaced text is 19 characters long. replace() also alters text itself, which is why the
  // cut case below reads the good file again.
  const std::string newer =
      text.replace(text.find("\"format_version\": 1"), 19, "\"format_version\": 7");
  struct Case {
    std::string name, bytes, reason;
  };
  // The first reason stops at its opening bracket because details follow it; the check therefore
  // compares only the start of the status.
  const Case cases[] = {
      {"cut.isproj", testing_support::read_bytes(good).substr(0, 40), "文件已损坏（"},
      {"newer.isproj", newer, "由更新版本的程序保存（格式版本 7）"},
      {"package.isproj", "{\"name\": \"x\"}", "不是图片分割工程文件"},
  };
  const std::string title_before = str({"wm", "title", "."});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::write_bytes(dir_ / c.name, c.bytes);
    EXPECT_FALSE(app_->open_project_file(dir_ / c.name));
    const std::string prefix = "无法打开工程 " + c.name + "：" + c.reason;
    EXPECT_EQ(app_->status_text().rfind(prefix, 0), 0u) << app_->status_text();
    EXPECT_EQ(st().image_paths, std::vector<std::string>{a});
    EXPECT_EQ(lines_of(a).size(), 1u);
    EXPECT_EQ(str({"wm", "title", "."}), title_before);
  }
}

TEST_F(ProjectTest, TemplatesApplyAcrossSizesAsOneUndoStep) {
  const std::string a = make_png("a.png", 100, 50);
  const std::string same_width = make_png("b.png", 100, 80);
  const std::string half = make_png("c.png", 50, 25);
  import({a, same_width, half});
  add_line(h(20, 100));
  add_line(v(40, 50));
  const std::string file = dir_ / "grid.islines";
  answer_save_dialog(file);
  invoke(sidebar() + ".file_frame.template_row.save");
  EXPECT_EQ(app_->status_text(), "已保存线条模板 grid.islines（2 条线）");

  // The current image alone first, then every image with the check box.
  page_to(1);
  answer_open_dialog({file});
  invoke(sidebar() + ".file_frame.template_row.apply");
  invoke(".template_dialog.body.ok");
  EXPECT_EQ(lines_of(same_width).size(), 2u);
  // Without the check box only the image on show is changed, so this one has not even been given
  // an entry.
  EXPECT_EQ(st().images_data.count(half), 0u);

  invoke(sidebar() + ".file_frame.template_row.apply");
  invoke(".template_dialog.body.all");
  invoke(".template_dialog.body.ok");
  EXPECT_EQ(str({"winfo", "exists", ".template_dialog"}), "0");
  EXPECT_EQ(app_->status_text(), "已套用线条模板：2 条线，3 张图片");
  // Kept along the axis whose size agrees, scaled along the other.
  EXPECT_EQ(lines_of(same_width)[0].y1, 20 * 80.0 / 50.0);
  // Both images are 100 wide, so x stays 40, while y goes from 20 to 20 * 80 / 50 = 32.
  EXPECT_EQ(lines_of(same_width)[1].x1, 40);
  // From 100x50 to 50x25 both axes halve: y 20 becomes 10 and x 40 becomes 20.
  EXPECT_EQ(lines_of(half)[0].y1, 10);
  EXPECT_EQ(lines_of(half)[1].x1, 20);
  // One step undoes it on every image.
  call({st().undo_button, "invoke"});
  update();
  EXPECT_EQ(lines_of(half).size(), 0u);
  // The two lines from the first, single-image application remain, as the undo takes back only the
  // second one.
  EXPECT_EQ(lines_of(same_width).size(), 2u);
  EXPECT_EQ(lines_of(a).size(), 2u);
}

TEST_F(ProjectTest, ATemplateReachesExactlyTheImagesSelectedInTheList) {
  const std::string a = make_png("a.png", 100, 50);
  const std::string b = make_png("b.png", 100, 50);
  const std::string c = make_png("c.png", 100, 50);
  import({a, b, c});
  add_line(h(20, 100));
  const std::string file = dir_ / "one.islines";
  answer_save_dialog(file);
  invoke(sidebar() + ".file_frame.template_row.save");

  // One row selected: the choice is there but off.
  answer_open_dialog({file});
  invoke(sidebar() + ".file_frame.template_row.apply");
  EXPECT_EQ(cget(".template_dialog.body.selected", "-text"), "应用到所选图片");
  EXPECT_EQ(str({".template_dialog.body.selected", "instate", "disabled"}), "1");
  invoke(".template_dialog.body.cancel");

  // Ctrl on the third row: the first and the third are selected, the first still on show.
  click_image_row(2, 4);
  EXPECT_EQ(il().selected(), (std::vector<std::size_t>{0, 2}));
  answer_open_dialog({file});
  invoke(sidebar() + ".file_frame.template_row.apply");
  // Stops the test here if the choice is still off, since a disabled button ignores invoke.
  ASSERT_EQ(str({".template_dialog.body.selected", "instate", "disabled"}), "0");
  invoke(".template_dialog.body.selected");
  invoke(".template_dialog.body.ok");
  EXPECT_EQ(lines_of(c).size(), 1u);
  // An image never shown may have no entry at all; that counts as no lines, the same as an empty
  // list.
  EXPECT_EQ(st().images_data.count(b) ? lines_of(b).size() : 0u, 0u);
  call({st().undo_button, "invoke"});
  update();
  EXPECT_EQ(lines_of(c).size(), 0u);
  EXPECT_EQ(lines_of(a).size(), 1u);
}

TEST_F(ProjectTest, ARecoveryFileIsOfferedAtStartAndRemovedWhenDeclined) {
  const std::string a = make_png("a.png", 40, 40);
  import({a});
  add_line(h(12.5, 40));
  app_->write_recovery_now();
  const std::string recovery = app_->recovery_path();
  EXPECT_EQ(recovery, dir_ / "state/image-splitter/recovery.isproj");
  ASSERT_TRUE(std::filesystem::exists(recovery));
  // The bytes are kept because destroying the application deletes the file; each round below
  // writes them back.
  const std::string kept = testing_support::read_bytes(recovery);

  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    // The application goes before the interpreter it works with, and build() then starts a fresh
    // pair, as a new run would.
    app_.reset();
    window_.interp.reset();
    build();
    // Written after the build and before the offer, so that the offer finds a file whatever the
    // previous round did to it.
    testing_support::write_bytes(recovery, kept);
    answer_questions(yes);
    app_->offer_recovery();
    EXPECT_EQ(dialog_calls("tk_messageBox").back()[9],
              "上次运行未正常结束，是否恢复未保存的分割线？");
    settle();
    if (yes) {
      ASSERT_EQ(st().image_paths, std::vector<std::string>{a});
      EXPECT_EQ(lines_of(a).at(0).y1, 12.5);
    } else {
      EXPECT_FALSE(std::filesystem::exists(recovery));
      EXPECT_TRUE(st().image_paths.empty());
    }
  }
  // A clean exit removes it.
  app_.reset();
  EXPECT_FALSE(std::filesystem::exists(recovery));
}

}  // namespace
}  // namespace gui_test
