// The output-directory setting: the choose-directory dialog, setting, typing and resetting.

#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

// Changes the output directory by dialog, direct call, typing, drop and reset, and checks that the
// path variable and the mode text agree after each. A dialog's answer has to be set before its
// button is invoked, and dialog_calls() then shows how the dialog was asked for. Paths from the
// dialog or the setter are normalised, while typed text is kept as it stands. The mode text
// depends on whether the box holds more than white space, not on how the text got there.
class OutputDirTest : public AppTest {
 protected:
  std::string button(const std::string& name) {
    return st().sidebar_inner + ".file_frame.output_box.button_row." + name;
  }
  /// The entry's visible fraction: first and last.
  std::pair<double, double> entry_view() {
    // The xview command without arguments returns two fractions of the text's width; a last value
    // of 1.0 means its end is in view.
    auto parts = tk::split_list(call({st().output_dir_entry, "xview"}));
    return {std::stod(parts.at(0).str()), std::stod(parts.at(1).str())};
  }
};

TEST_F(OutputDirTest, ChosenDirectoryIsNormalisedShownToItsEndAndSwitchesTheMode) {
  std::string status = app_->status_text();
  std::string deep =
      dir_.str() + "//a_rather_long_folder_name_for_the_entry/./to_scroll/x/..//out/";
  // The doubled slashes, the "." step, the pair "x/.." and the trailing slash should all
  // disappear, leaving the folder, to_scroll and out.
  answer_directory_dialog(deep);
  call({button("choose"), "invoke"});
  update();
  EXPECT_EQ(dialog_calls("tk_chooseDirectory"),
            (std::vector<std::vector<std::string>>{{"-title", "选择输出目录"}}));
  std::string expected = dir_.str() + "/a_rather_long_folder_name_for_the_entry/to_scroll/out";
  EXPECT_EQ(var("::isp::output_dir_var"), expected);
  EXPECT_EQ(str({st().output_dir_entry, "get"}), expected);
  EXPECT_EQ(var("::isp::output_mode_var"), text::kOutputModeCustom);
  auto [first, last] = entry_view();
  EXPECT_GT(first, 0.0) << "the path is longer than the entry";
  EXPECT_EQ(last, 1.0);
  // Choosing a directory leaves the status line alone, unlike a reset, which reports itself there.
  EXPECT_EQ(app_->status_text(), status);
}

TEST_F(OutputDirTest, CancelledDialogChangesNothing) {
  call({st().output_dir_entry, "insert", 0, "typed"});
  app_->set_status("x");
  answer_directory_dialog("");
  call({button("choose"), "invoke"});
  EXPECT_EQ(dialog_calls("tk_chooseDirectory").size(), 1u);
  EXPECT_EQ(var("::isp::output_dir_var"), "typed");
  // The mode text already follows the typed text, and the cancel leaves both.
  EXPECT_EQ(var("::isp::output_mode_var"), text::kOutputModeCustom);
  EXPECT_EQ(app_->status_text(), "x");
}

TEST_F(OutputDirTest, TheModeTextFollowsEveryChangeOfTheBox) {
  const std::string& entry = st().output_dir_entry;
  const auto mode = [&] { return var("::isp::output_mode_var"); };
  // Tk sends generated key events to the window with the focus, so without this the entry might
  // not receive them.
  call({"focus", "-force", entry});
  // Typed key by key: a blank (Unicode white space only) text counts as unset.
  for (const char* key : {"space", "a"}) {
    call({"event", "generate", entry, "<KeyPress>", "-keysym", key});
    update();
  }
  EXPECT_EQ(var("::isp::output_dir_var"), " a");
  EXPECT_EQ(mode(), text::kOutputModeCustom);
  call({"event", "generate", entry, "<KeyPress>", "-keysym", "BackSpace"});
  update();
  // Only the typed space is left after the BackSpace, and that counts as unset.
  EXPECT_EQ(mode(), text::kOutputModeDefault);
  call({entry, "insert", "end", "\u3000"});  // pasted text goes through the same variable
  // U+3000 is the ideographic space, so a test for ASCII blanks alone would wrongly report a
  // custom directory here.
  EXPECT_EQ(mode(), text::kOutputModeDefault);
  call({entry, "insert", "end", "/out"});
  EXPECT_EQ(mode(), text::kOutputModeCustom);
  call({entry, "delete", 0, "end"});
  EXPECT_EQ(mode(), text::kOutputModeDefault);
  app_->set_output_dir("/srv/out");
  EXPECT_EQ(mode(), text::kOutputModeCustom);
  call({button("reset"), "invoke"});
  EXPECT_EQ(mode(), text::kOutputModeDefault);
  // A drop sets it through the same path.
  app_->on_output_drop(tk::Obj::list({dir_.str()}).str(), "copy");
  EXPECT_EQ(mode(), text::kOutputModeCustom);
}

TEST_F(OutputDirTest, TypingChangesOnlyTheSettingAndResetClearsItEveryTime) {
  app_->set_output_dir("/srv/out");
  call({st().output_dir_entry, "delete", 0, "end"});
  call({st().output_dir_entry, "insert", 0, " /typed//path "});
  // The outer spaces and the double slash survive, because typing does not pass through the
  // normalising setter.
  EXPECT_EQ(var("::isp::output_dir_var"), " /typed//path ");
  EXPECT_EQ(var("::isp::output_mode_var"), text::kOutputModeCustom);

  call({button("reset"), "invoke"});
  EXPECT_EQ(var("::isp::output_dir_var"), "");
  EXPECT_EQ(var("::isp::output_mode_var"), text::kOutputModeDefault);
  EXPECT_EQ(app_->status_text(), "已恢复默认输出方式：保存到原图同目录");

  app_->set_status("x");
  call({button("reset"), "invoke"});
  // The box was already empty, yet the reset still reports, replacing the "x" set just before.
  EXPECT_EQ(app_->status_text(), text::kOutputReset);
}

class WindowsOutputDirTest : public AppTest {
 public:
  // Set in the constructor because GoogleTest runs SetUp after it; the test then builds the window
  // itself with its own platform.
  WindowsOutputDirTest() { build_in_setup_ = false; }
};

TEST_F(WindowsOutputDirTest, WindowsRulesTurnSlashesIntoBackslashes) {
  app::Platform windows = test_platform();
  windows.path_style = base::PathStyle::windows;
  build({}, windows);
  // The empty step, ".", "b/.." and the trailing slash drop out, and the drive, out, a and c
  // remain, joined by backslashes.
  app_->set_output_dir("C:/out//a/./b/../c/");
  EXPECT_EQ(var("::isp::output_dir_var"), "C:\\out\\a\\c");
}

}  // namespace
}  // namespace gui_test
