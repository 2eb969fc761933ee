// Paths under a system encoding that is not UTF-8: the program holds UTF-8 and converts only
// where it calls the system, so every way a path comes in and goes out keeps its characters.

#include <filesystem>
#include <fstream>

#include "gui/harness.h"
#include "platform/native_text.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

namespace fs = std::filesystem;

class Cp936Test : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (IsSkipped()) return;
    call({"encoding", "system", "cp936"});
    platform::set_native_encoding("cp936");
    ASSERT_EQ(platform::to_native("输出"), "\xca\xe4\xb3\xf6");  // 输出 in GBK
  }
  void TearDown() override {
    if (window_.interp) call({"encoding", "system", "utf-8"});
    platform::set_native_encoding("utf-8");
    AppTest::TearDown();
  }
  /// The file-system path of a UTF-8 path, as the system stores it.
  static fs::path on_disk(const std::string& utf8) { return fs::path(platform::to_native(utf8)); }

  /// An image whose name is stored in the system's encoding; returns its UTF-8 path.
  std::string make_native_png(const std::string& name) {
    const std::string plain = make_png("plain.png", 40, 30);
    const std::string path = dir_.str() + "/" + name;
    fs::rename(plain, on_disk(path));
    return path;
  }
};

TEST_F(Cp936Test, PathsFromTheDialogsKeepTheirCharactersOnDiskAndInTexts) {
  const std::string image = make_native_png("图片.png");
  answer_open_dialog({image});
  call({"::isp::open_images"});
  EXPECT_EQ(app_->status_text(), "已加载图片：共 1 张");
  ASSERT_TRUE(st().original_image);
  EXPECT_EQ(st().image_paths, std::vector<std::string>{image});

  const std::string folder = dir_.str() + "/输出";
  fs::create_directory(on_disk(folder));
  answer_directory_dialog(folder);
  call({"::isp::choose_output_dir"});
  EXPECT_EQ(var(app_->output_dir_var().name()), folder);

  click_image(20, 15);
  record_message_boxes();
  call({"::isp::save_all_split_images"});
  settle();
  EXPECT_EQ(app_->status_text(), "已保存所有图片的分割结果（输出位置：" + folder + "）");
  EXPECT_TRUE(fs::is_directory(on_disk(folder + "/split_results_图片")));
  EXPECT_TRUE(fs::is_regular_file(on_disk(folder + "/split_results_图片/图片_split_0_0.png")));
}

TEST_F(Cp936Test, DroppedAndTypedPathsKeepTheirCharacters) {
  const std::string image = make_native_png("图片.png");
  const std::string folder = dir_.str() + "/输出";
  fs::create_directory(on_disk(folder));

  app_->on_drop(tk::Obj::list({image}).str(), "copy");
  EXPECT_EQ(app_->status_text(), "已替换为新的拖入内容：共 1 张");
  ASSERT_TRUE(st().original_image);

  app_->on_output_drop(tk::Obj::list({folder}).str(), "copy");
  EXPECT_EQ(var(app_->output_dir_var().name()), folder);
  EXPECT_EQ(app_->status_text(), "输出目录已设置：" + folder);

  // Typed into the box: a folder that does not exist yet is made with the same characters.
  const std::string typed = dir_.str() + "/新建";
  call({st().output_dir_entry, "delete", 0, "end"});
  call({st().output_dir_entry, "insert", 0, typed});
  click_image(20, 15);
  record_message_boxes();
  call({"::isp::save_all_split_images"});
  settle();
  EXPECT_TRUE(fs::is_regular_file(on_disk(typed + "/split_results_图片/图片_split_0_0.png")));
  EXPECT_FALSE(fs::exists(typed));  // no folder under the UTF-8 bytes of the name
}

}  // namespace
}  // namespace gui_test
