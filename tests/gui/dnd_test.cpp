// Drop targets and their handlers, driven through the scripts bound on the widgets exactly as
// tkdnd runs them: %D and %A string-mapped into the text, evaluated at global level, the result
// taken as the answer to the drag source.

#include <cstdio>

#include <filesystem>

#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

namespace fs = std::filesystem;

// Fires drop events at the preview and output widgets without a real drag, then checks what the
// application shows and stores. A test creates files under dir_, runs a bound script through
// fire(), and reads the outcome from the status text, st() and small readers such as border() and
// hint(). Widget colours and Tcl variables keep their values between events, so the order of
// events inside a test matters. The tests are skipped unless tkdnd is loaded.
class DndTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be tested here before
    // window_ is used.
    if (IsSkipped()) return;
    if (window_.dnd != app::DndOutcome::loaded) GTEST_SKIP() << "tkdnd is not installed";
  }

  /// Runs the script bound to `event` on `widget` as tkdnd does; returns the script's result.
  std::string fire(const std::string& widget, const char* event,
                   const std::vector<std::string>& files = {}, const std::string& action = "copy") {
    // Without a script argument, bind returns the script already bound, and an empty string when
    // there is none.
    std::string script = str({"bind", widget, event});
    EXPECT_FALSE(script.empty()) << widget << " has no " << event << " binding";
    std::vector<tk::Obj> items(files.begin(), files.end());
    // The file list is wrapped in a second list so that it lands in the script as one word. For
    // the files a and "b c" the inner list is a {b c}, and %D becomes {a {b c}}. With no files %D
    // becomes {}, so the handler still gets its argument.
    tk::Obj mapping = tk::Obj::list({"%D", tk::Obj::list({tk::Obj::list(items)}), "%A", action});
    // string map passes over the script once and does not look again at what it inserted, so a
    // file name containing %A stays as it is.
    tk::Obj mapped = call({"string", "map", mapping, script});
    return str({"uplevel", "#0", mapped});
  }

  std::string border() { return cget(st().canvas, "-highlightbackground"); }
  std::string drop_label_background() { return cget(st().output_drop_label, "-background"); }
  std::string hint() { return var("::isp::preview_hint_var"); }
  std::string output_dir() { return var("::isp::output_dir_var"); }

  // Accepts a folder that exists already and creates missing parents. The path comes back as text,
  // ready to compare with what the handlers store.
  std::string make_folder(const std::string& name) {
    fs::create_directories(dir_.path() / name);
    return dir_ / name;
  }
};

TEST_F(DndTest, RegistersFourTargetsForFilesAndSaysSo) {
  EXPECT_EQ(app_->status_text(), text::kDndEnabled);
  EXPECT_EQ(st().preview_drop_targets, (std::vector<std::string>{st().canvas, st().preview_shell}));
  EXPECT_EQ(st().output_drop_targets,
            (std::vector<std::string>{st().output_drop_label, st().output_dir_entry}));
  struct Bound {
    std::string widget;
    const char* enter;
    const char* leave;
    const char* drop;
  };
  // The scripts are compared as exact text because fire() depends on their placeholders: enter and
  // leave pass on only the action, while a drop passes the data and then the action.
  const Bound bound[] = {
      {st().canvas, "::isp::on_drop_enter %A", "::isp::on_drop_leave %A", "::isp::on_drop %D %A"},
      {st().preview_shell, "::isp::on_drop_enter %A", "::isp::on_drop_leave %A",
       "::isp::on_drop %D %A"},
      {st().output_drop_label, "::isp::on_output_drop_enter %A", "::isp::on_output_drop_leave %A",
       "::isp::on_output_drop %D %A"},
      {st().output_dir_entry, "::isp::on_output_drop_enter %A", "::isp::on_output_drop_leave %A",
       "::isp::on_output_drop %D %A"},
  };
  for (const Bound& b : bound) {
    SCOPED_TRACE(b.widget);
    // tkdnd keeps a target's accepted types in this binding; DND_Files is text/uri-list on X11.
    EXPECT_EQ(str({"bind", b.widget, "<<DropTargetTypes>>"}), "text/uri-list");
    EXPECT_EQ(str({"bind", b.widget, "<<DropEnter>>"}), b.enter);
    EXPECT_EQ(str({"bind", b.widget, "<<DropLeave>>"}), b.leave);
    EXPECT_EQ(str({"bind", b.widget, "<<Drop>>"}), b.drop);
    // An empty answer here means that the targets leave this event unbound.
    EXPECT_EQ(str({"bind", b.widget, "<<DropPosition>>"}), "");
  }
}

TEST_F(DndTest, UrnUnquoteDecodesEscapedBytesAsUtf8) {
  struct Case {
    const char* quoted;
    const char* unquoted;
  };
  // In the first row the bytes E5 9B BE become 图 and E7 89 87 become 片. In the third, lower-case
  // hex digits decode as well and %41 gives A, but %zz has no hex digits and %4 has only one, so
  // both stay.
  const Case cases[] = {
      {"file:///tmp/%E5%9B%BE%E7%89%87.png", "file:///tmp/图片.png"},
      {"file:///tmp/my%20pics/a%2Eb.png", "file:///tmp/my pics/a.b.png"},
      {"/a/%e5%9b%be-%41%zz%4", "/a/图-A%zz%4"},
      // Bytes that are no UTF-8 keep tkdnd's one character per byte.
      {"/a/%FF%41",
       "/a/\u00ff"
       "A"},
      {"plain", "plain"},
      // A NUL would cut the path: its escape stays, the bytes around it decode.
      {"file:///tmp/%E5%9B%BE%00%41.png", "file:///tmp/图%00A.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(str({"::tkdnd::urn_unquote", c.quoted}), c.unquoted);
  }
}

TEST_F(DndTest, FeedbackFollowsEnterLeaveAndDrop) {
  // The starting hint has a constant of its own, and a leave or a drop puts kPreviewHintLeave in
  // its place, so it is checked before the first event.
  EXPECT_EQ(hint(), text::kPreviewHintInitial);
  EXPECT_EQ(border(), st().preview_border_normal);
  EXPECT_EQ(drop_label_background(), "white");

  // Both preview targets light the canvas border; both output targets light the label.
  for (const std::string& target : st().preview_drop_targets) {
    SCOPED_TRACE(target);
    EXPECT_EQ(fire(target, "<<DropEnter>>"), "copy");
    EXPECT_EQ(border(), st().preview_border_active);
    EXPECT_EQ(hint(), text::kPreviewHintEnter);
    // The braces are Tcl quoting inside the mapped script. The parser strips them, so the handler
    // receives the plain word copy.
    EXPECT_EQ(fire(target, "<<DropLeave>>", {}, "{copy}"), "copy");
    EXPECT_EQ(border(), st().preview_border_normal);
    EXPECT_EQ(hint(), text::kPreviewHintLeave);
  }
  for (const std::string& target : st().output_drop_targets) {
    SCOPED_TRACE(target);
    // An action other than the default shows that the answer repeats %A and is not a fixed word.
    EXPECT_EQ(fire(target, "<<DropEnter>>", {}, "move"), "move");
    EXPECT_EQ(drop_label_background(), "#eef5ff");
    EXPECT_EQ(fire(target, "<<DropLeave>>"), "copy");
    EXPECT_EQ(drop_label_background(), "white");
  }

  // No leave follows a drop: the drop itself puts the feedback back.
  fire(st().canvas, "<<DropEnter>>");
  // This path is never created, so the feedback must also be put back when a drop brings no image.
  fire(st().canvas, "<<Drop>>", {dir_ / "nothing.png"});
  EXPECT_EQ(border(), st().preview_border_normal);
  EXPECT_EQ(hint(), text::kPreviewHintLeave);
  fire(st().output_dir_entry, "<<DropEnter>>");
  fire(st().output_dir_entry, "<<Drop>>", {dir_ / "nothing"});
  EXPECT_EQ(drop_label_background(), "white");
}

TEST_F(DndTest, DropOnThePreviewReplacesTheList) {
  std::string first = make_png("first.png", 30, 20);
  // The old image gets a line so that the test can tell whether the drop clears the lines together
  // with the list.
  app_->replace_image_list({first});
  add_line({0, 5, 30, 5, "#FF0000", 2});

  std::string a = make_png("a.png", 40, 30);
  std::string folder = make_folder("my pics");
  std::string c = make_png("my pics/c.png", 20, 20);
  std::string b = make_png("my pics/b.png", 20, 20);
  std::string named = make_png("图片.png", 20, 20);
  // The folder is replaced, at its own position, by its images in name order: b comes before c
  // although c was made first. The extra braces around the last item are stripped. Three items
  // thus give four paths.
  EXPECT_EQ(fire(st().canvas, "<<Drop>>", {a, folder, "{" + named + "}"}), "copy");
  EXPECT_EQ(st().image_paths, (std::vector<std::string>{a, b, c, named}));
  EXPECT_EQ(app_->status_text(), "已替换为新的拖入内容：共 4 张");
  // 40 is the width of a.png and first.png is 30 wide, so the first dropped image is now the
  // current one.
  EXPECT_EQ(st().original_image->width(), 40);
  EXPECT_TRUE(st().lines->empty());
  EXPECT_EQ(state(st().next_button), "normal");

  // A drop over the frame around the canvas works the same.
  EXPECT_EQ(fire(st().preview_shell, "<<Drop>>", {"file://" + named}, "link"), "link");
  EXPECT_EQ(st().image_paths, (std::vector<std::string>{named}));
  EXPECT_EQ(app_->status_text(), "已替换为新的拖入内容：共 1 张");
}

TEST_F(DndTest, EscapedNulInADroppedUriLosesNoItem) {
  // tkdnd unquotes each URI of the drop before the handler sees the list.
  std::vector<std::string> unquoted;
  // The second file really has the characters %00 in its name. As the escape of a NUL is left
  // undecoded, the unquoted URI still names that file and all four items arrive.
  for (const char* name : {"a.png", "b%00c.png", "d.png", "e.png"}) {
    make_png(name, 20, 20);
    unquoted.push_back(str({"::tkdnd::urn_unquote", "file://localhost" + (dir_ / name)}));
  }
  EXPECT_EQ(fire(st().canvas, "<<Drop>>", unquoted), "copy");
  EXPECT_EQ(st().image_paths.size(), 4u);
  EXPECT_EQ(app_->status_text(), "已替换为新的拖入内容：共 4 张");
}

TEST_F(DndTest, DropWithoutUsableImagesKeepsTheList) {
  std::string first = make_png("first.png", 30, 20);
  app_->replace_image_list({first});
  add_line({0, 5, 30, 5, "#FF0000", 2});
  std::string notes = dir_ / "notes.txt";
  std::fclose(std::fopen(notes.c_str(), "w"));

  fire(st().canvas, "<<DropEnter>>");
  // Three kinds of useless item: a file that is no image, a folder without images and a path that
  // does not exist. The source is answered with copy all the same.
  EXPECT_EQ(fire(st().canvas, "<<Drop>>", {notes, make_folder("empty"), dir_ / "gone.png"}),
            "copy");
  EXPECT_EQ(st().image_paths, (std::vector<std::string>{first}));
  EXPECT_EQ(st().lines->size(), 1u);
  EXPECT_EQ(app_->status_text(), text::kNoImagesFound);
  EXPECT_EQ(border(), st().preview_border_normal);
  EXPECT_EQ(hint(), text::kPreviewHintLeave);
}

TEST_F(DndTest, DropOnTheOutputBoxTakesTheFirstExistingItem) {
  std::string folder = make_folder("输出 目录");
  std::string inner = make_folder("pics");
  std::string file = make_png("pics/a.png", 10, 10);
  std::string missing = dir_ / "missing";
  struct Case {
    const char* name;
    std::vector<std::string> items;
    std::string folder;  // "" when the drop sets nothing
  };
  // The first item that exists decides. The first two rows hold the same items in opposite order
  // and give different folders, and {missing, file} skips to a.png and takes its folder, pics.
  const Case cases[] = {
      {"a folder", {folder, file}, folder},
      {"a file gives its folder", {file, folder}, inner},
      {"a missing item is passed over", {missing, file}, inner},
      {"a folder given as a file URI", {"file://" + folder + "/"}, folder},
      {"only missing items", {missing, dir_ / "gone.png"}, ""},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables get a marker value, so a drop that sets nothing cannot be confused with one
    // that wrote the same folder as the row before.
    call({"set", "::isp::output_dir_var", "before"});
    call({"set", "::isp::output_mode_var", "before"});
    // The drag enters over the entry but drops on the label. The two share one highlight, so the
    // drop has to clear it whichever of them was entered.
    fire(st().output_dir_entry, "<<DropEnter>>");
    EXPECT_EQ(fire(st().output_drop_label, "<<Drop>>", c.items), "copy");
    EXPECT_EQ(drop_label_background(), "white");
    if (c.folder.empty()) {
      EXPECT_EQ(app_->status_text(), text::kOutputDropHint);
      EXPECT_EQ(output_dir(), "before");
      EXPECT_EQ(var("::isp::output_mode_var"), "before");
    } else {
      EXPECT_EQ(app_->status_text(), "输出目录已设置：" + c.folder);
      EXPECT_EQ(output_dir(), c.folder);
      EXPECT_EQ(var("::isp::output_mode_var"), text::kOutputModeCustom);
    }
  }
}

TEST_F(DndTest, DroppedFileWithoutDirectoryPartSetsNothing) {
  make_png("x.png", 10, 10);
  fs::path before = fs::current_path();
  // The bare name x.png exists only relative to the working directory. The old directory is
  // restored before the checks so that later tests are not affected.
  fs::current_path(dir_.path());
  // The second item is a real folder that would set the output directory if the walk went on to
  // it.
  std::string answer = fire(st().output_dir_entry, "<<Drop>>", {"x.png", dir_.str()});
  fs::current_path(before);
  EXPECT_EQ(answer, "copy");
  // The walk ends at the existing file although its folder is empty text.
  EXPECT_EQ(app_->status_text(), text::kOutputDropHint);
  EXPECT_EQ(output_dir(), "");
}

TEST_F(DndTest, ErrorsInsideTheDropHandlersAreReportedAndStillAnswered) {
  std::string a = make_png("a.png", 20, 20);
  // Without its widget command the canvas cannot even be reset.
  call({"rename", st().canvas, "::test::hidden_canvas"});
  std::string answer = fire(st().canvas, "<<Drop>>", {a});
  // The command gets its name back before the checks, since the canvas is addressed by that name
  // from here on.
  call({"rename", "::test::hidden_canvas", st().canvas});
  EXPECT_EQ(answer, "copy");
  EXPECT_EQ(app_->status_text(), "拖放处理错误：invalid command name \"" + st().canvas + "\"");

  // A variable that refuses every write makes set_output_dir fail.
  tcl().eval_script("proc ::test::refuse args { error {read-only} }");
  // An error raised in a write trace makes the write itself fail, and its message becomes part of
  // the resulting error.
  call({"trace", "add", "variable", "::isp::output_dir_var", "write", "::test::refuse"});
  answer = fire(st().output_drop_label, "<<Drop>>", {dir_.str()}, "move");
  call({"trace", "remove", "variable", "::isp::output_dir_var", "write", "::test::refuse"});
  EXPECT_EQ(answer, "move");
  std::string status = app_->status_text();
  // rfind with position 0 tests for a prefix. The text after it comes from Tcl, so only the
  // trace's own words are looked for in it.
  EXPECT_EQ(status.rfind("输出目录拖放失败：", 0), 0u) << status;
  EXPECT_NE(status.find("read-only"), std::string::npos) << status;
  EXPECT_EQ(drop_label_background(), "white");
}

}  // namespace
}  // namespace gui_test
