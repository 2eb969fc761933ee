// The export runs beside the event loop: cancelled by the save button or by closing the window.

#include <filesystem>
#include <vips/vips8>

#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

namespace fs = std::filesystem;

class ExportRunTest : public AppTest {
 protected:
  /// Eight images with a 2 x 2 grid each, the last one current.
  void eight_images_with_lines() {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i)
      paths.push_back(make_png("p" + std::to_string(i) + ".png", 1200, 900));
    app_->replace_image_list(paths, text::kSourceOpened);
    for (int i = 0; i < 8; ++i) {
      if (i > 0) call({st().next_button, "invoke"});
      add_line({0, 450, 1200, 450, "#FF0000", 2});
      add_line({600, 0, 600, 900, "#FF0000", 2});
    }
    settle();
  }

  /// Every file under the result folders; each tile is checked to decode in full.
  std::vector<std::string> files_written() {
    std::vector<std::string> names;
    for (const auto& folder : fs::directory_iterator(dir_.path())) {
      if (!folder.is_directory()) continue;
      for (const auto& file : fs::directory_iterator(folder.path())) {
        names.push_back(file.path().filename().string());
        vips::VImage tile = vips::VImage::new_from_file(
            file.path().c_str(), vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR));
        EXPECT_EQ(tile.width(), 600) << file.path();
        EXPECT_EQ(tile.height(), 450) << file.path();
        EXPECT_NO_THROW(tile.avg()) << "fully written: " << file.path();
      }
    }
    return names;
  }

  /// The message boxes shown: title, icon and message of each.
  std::vector<std::vector<std::string>> boxes() {
    std::vector<std::vector<std::string>> out;
    for (const auto& args : dialog_calls("tk_messageBox")) {
      std::string title, icon, message;
      for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "-title") title = args[i + 1];
        if (args[i] == "-icon") icon = args[i + 1];
        if (args[i] == "-message") message = args[i + 1];
      }
      out.push_back({title, icon, message});
    }
    return out;
  }
};

TEST_F(ExportRunTest, CancelStopsAfterTheTilesInFlightAndSaysHowManyWereWritten) {
  eight_images_with_lines();
  call({st().save_button, "invoke"});
  ASSERT_TRUE(app_->export_busy());
  EXPECT_EQ(cget(st().save_button, "-text"), "取消导出");
  // The progress bar in the status bar's row counts the plan's tiles.
  const std::string bar = app_->export_controller().progress_bar();
  EXPECT_EQ(cget(bar, "-maximum"), "32");
  EXPECT_EQ(str({"winfo", "manager", ".export_progress"}), "place");
  // Once the first images are written (the next image's tiles start beside the last tiles of
  // the one before, so more than one may end within a turn), while the window keeps answering.
  while (app_->status_text() == "正在保存分割结果：0/8 张图片") update();
  bool counted = false;
  for (int done = 1; done < 8; ++done) {
    counted =
        counted || app_->status_text() == "正在保存分割结果：" + std::to_string(done) + "/8 张图片";
  }
  EXPECT_TRUE(counted) << app_->status_text();
  call({st().save_button, "invoke"});
  settle();

  const std::vector<std::string> files = files_written();
  for (const std::string& name : files) {
    EXPECT_NE(name.find("_split_"), std::string::npos) << "no temporary file left: " << name;
  }
  EXPECT_GE(files.size(), 4u) << "the first image's tiles";
  EXPECT_LT(files.size(), 32u) << "stopped before the end";
  const std::string said = "已取消导出，已保存 " + std::to_string(files.size()) + " 张图片";
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0][0], "已取消");
  EXPECT_EQ(boxes()[0][1], "info");
  // An image cut short is named with its tiles written; the status bar keeps the first line.
  const std::string message = boxes()[0][2];
  EXPECT_EQ(message.find(said), 0u);
  if (files.size() % 4 != 0) {
    const int written = static_cast<int>(files.size() % 4);
    const std::string cut = "p" + std::to_string(files.size() / 4) + ".png";
    EXPECT_EQ(message,
              said + "\n\n未完成：" + cut + "（已写入 " + std::to_string(written) + "/4 个分块）");
  } else {
    EXPECT_EQ(message, said);
  }
  EXPECT_EQ(app_->status_text(), said);
  EXPECT_FALSE(app_->export_busy());
  EXPECT_EQ(cget(st().save_button, "-text"), text::kSaveButton);
  EXPECT_EQ(str({"winfo", "manager", ".export_progress"}), "") << "gone after the export";
  EXPECT_TRUE(app_->has_unexported_lines()) << "images not written keep their mark";

  // The next export runs to its end and writes every tile.
  call({st().save_button, "invoke"});
  settle();
  EXPECT_EQ(files_written().size(), 32u);
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[1][2], "已成功分割并保存 32 张图片");
  EXPECT_FALSE(app_->has_unexported_lines());
}

TEST_F(ExportRunTest, ClosingDuringTheExportCancelsItReportsAndThenCloses) {
  eight_images_with_lines();
  call({st().save_button, "invoke"});
  ASSERT_TRUE(app_->export_busy());
  call({"eval", str({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
  EXPECT_EQ(str({"info", "commands", "."}), ".") << "open until the export has stopped";
  settle();

  const std::vector<std::vector<std::string>> shown = boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0][0], "已取消");
  // Followed by the image cut short, when one was.
  EXPECT_EQ(
      shown[0][2].find("已取消导出，已保存 " + std::to_string(files_written().size()) + " 张图片"),
      0u);
  // Lines of the images not written would be lost: the usual question comes before closing.
  EXPECT_EQ(shown[1][0], text::kConfirmQuitTitle);
  EXPECT_EQ(str({"info", "commands", "."}), "");
}

}  // namespace
}  // namespace gui_test
