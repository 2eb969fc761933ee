/*
 * Runs the real application and drives its export settings panel through Tk, checking what the
 * widgets and the ::isp variables hold afterwards. Values are typed into entries or set straight
 * on the variables, and update() lets the application react before anything is read. The
 * persistence tests tear the application down and build it again on the same configuration folder,
 * so whatever the second run shows must have come from the settings file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/texts.h"
#include "gui/harness.h"

namespace gui_test {
namespace {

class ExportSettingsPanelTest : public AppTest {
 protected:
  std::string panel() { return st().sidebar_inner + ".export_settings_frame"; }
  std::string widget(const std::string& name) { return panel() + "." + name; }
  // Types text into an entry as a user would: select all, then the new text.
  void type_into(const std::string& entry, const std::string& text) {
    call({entry, "delete", 0, "end"});
    call({entry, "insert", 0, text});
    update();
  }
  std::string settings_path() { return config_home_->str() + "/image-splitter/settings.json"; }
  // The application goes before its interpreter, as in TearDown. config_home_ stays, so build()
  // starts on the settings just written, while dialog answers given earlier are lost with the old
  // interpreter.
  void restart() {
    app_.reset();
    window_.interp.reset();
    build();
  }
};

TEST_F(ExportSettingsPanelTest, SitsRightAfterImportAndSaveWithTheDefaults) {
  EXPECT_EQ(cget(panel(), "-text"), text::kExportSettingsPanel);
  // Grid rows count from 0, so row 2 is the third one.
  EXPECT_EQ(str({"dict", "get", call({"grid", "info", panel()}), "-row"}), "2");
  EXPECT_EQ(var("::isp::export_file_pattern"), "{stem}_split_{row}_{column}");
  EXPECT_EQ(var("::isp::export_folder_pattern"), "split_results_{stem}");
  EXPECT_EQ(var("::isp::export_format"), "PNG");
  EXPECT_EQ(var("::isp::export_order"), text::kOrderRowsLeftToRight);
  EXPECT_EQ(var("::isp::export_quality"), "90");
  EXPECT_EQ(var("::isp::export_tolerance"), "8");
  EXPECT_EQ(cget(widget("format_box"), "-state"), "readonly");
  // The transparency note shows only while JPEG is chosen.
  EXPECT_EQ(str({"winfo", "manager", widget("jpeg_note")}), "");
  call({"set", "::isp::export_format", "JPEG"});
  update();
  EXPECT_EQ(str({"winfo", "manager", widget("jpeg_note")}), "grid");
  EXPECT_EQ(cget(widget("jpeg_note"), "-text"), text::kJpegNoAlpha);
}

TEST_F(ExportSettingsPanelTest, AnInvalidPatternIsShownInRedAndDisablesTheSave) {
  answer_open_dialog({make_png("a.png", 40, 30)});
  call({st().sidebar_inner + ".file_frame.open", "invoke"});
  settle();
  // Checked first, so that the "disabled" results below can only come from the pattern.
  EXPECT_EQ(state(st().save_button), "normal");
  struct Case {
    std::string pattern;
    std::string message;
  };
  // One case for each kind of refusal: an unknown placeholder, a path separator, and a pattern in
  // which nothing differs between the tiles of one image.
  const Case cases[] = {
      {"{stem}_{colour}", "文件名模板无效：未知的占位符 {colour}"},
      {"a/{index}", "文件名模板无效：不能包含路径分隔符 /"},
      {"{stem}", std::string("文件名模板无效：") + std::string(text::kPatternSameNames)},
  };
  for (const Case& c : cases) {
    type_into(widget("file_pattern_entry"), c.pattern);
    EXPECT_EQ(cget(widget("pattern_error"), "-text"), c.message) << c.pattern;
    EXPECT_EQ(state(st().save_button), "disabled") << c.pattern;
  }
  // A valid pattern has to clear the message and enable saving again.
  type_into(widget("file_pattern_entry"), "{stem}_{index:02}");
  EXPECT_EQ(cget(widget("pattern_error"), "-text"), "");
  EXPECT_EQ(state(st().save_button), "normal");
}

TEST_F(ExportSettingsPanelTest, SettingsAndTheOutputDirectorySurviveARestart) {
  type_into(widget("file_pattern_entry"), "{index:03}");
  call({"set", "::isp::export_format", "WebP"});
  call({widget("skip_blank"), "invoke"});
  // The space shows that the path comes back as one string.
  call({"set", "::isp::output_dir_var", "/tmp/tiles here"});
  update();
  restart();
  EXPECT_EQ(var("::isp::export_file_pattern"), "{index:03}");
  EXPECT_EQ(var("::isp::export_format"), "WebP");
  EXPECT_EQ(var("::isp::export_skip_blank"), "1");
  EXPECT_EQ(var("::isp::output_dir_var"), "/tmp/tiles here");
  // The reset button brings back the defaults, and they too are kept.
  call({widget("reset_settings"), "invoke"});
  update();
  restart();
  EXPECT_EQ(var("::isp::export_file_pattern"), "{stem}_split_{row}_{column}");
  EXPECT_EQ(var("::isp::export_format"), "PNG");
  EXPECT_EQ(var("::isp::export_skip_blank"), "0");
}

TEST_F(ExportSettingsPanelTest, ADamagedFileIsIgnoredAndReplacedAtTheNextChange) {
  app_.reset();
  window_.interp.reset();
  std::filesystem::create_directories(config_home_->str() + "/image-splitter");
  // The JSON breaks off before the value of "format". The temporary stream closes at the end of
  // this statement, so the text is on disk before build() reads it.
  std::ofstream(settings_path()) << "{\"export_settings\": {\"format\": ";
  testing::internal::CaptureStderr();
  build();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("settings.json"), std::string::npos) << said;
  // One newline means the damaged file is reported in a single line.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(var("::isp::export_format"), "PNG");
  call({"set", "::isp::export_format", "JPEG"});
  update();
  // Reading JPEG back, not the default PNG, proves that the change left a readable file.
  restart();
  EXPECT_EQ(var("::isp::export_format"), "JPEG");
}

}  // namespace
}  // namespace gui_test
