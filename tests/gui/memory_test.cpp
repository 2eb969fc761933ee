// Decoded pixels under a memory budget: released when over it, decoded again from the same file.

#include <filesystem>

#include "app/texts.h"
#include "gui/harness.h"

namespace gui_test {
namespace {

namespace fs = std::filesystem;

class MemoryTest : public AppTest {
 protected:
  // make_png writes 8-bit RGB: 400 x 300 x 3 bytes.
  static constexpr std::uint64_t kImageBytes = 400 * 300 * 3;

  const app::ImageRecord& record(const std::string& path) { return st().images_data.at(path); }

  void page(const std::string& button) {
    call({button, "invoke"});
    settle();
    EXPECT_LE(st().pixel_ledger.bytes(), st().pixel_budget.limit()) << "after " << button;
  }
};

TEST_F(MemoryTest, OverTheBudgetPixelsGoAndComeBackFromTheSameFileWithTheirLines) {
  const std::string a = make_png("a.png", 400, 300);
  const std::string b = make_png("b.png", 400, 300);
  const std::string c = make_png("c.png", 400, 300);
  // Room for two images.
  app_->set_memory_budget(2 * kImageBytes + 1000);
  app_->replace_image_list({a, b, c}, text::kSourceOpened);
  settle();
  st().lines->push_back({0, 100, 400, 100, "#FF0000", 2});
  page(st().next_button);
  st().lines->push_back({200, 0, 200, 300, "#FF0000", 2});
  std::weak_ptr<const img::Image> b_pixels = st().original_image;
  page(st().next_button);
  st().lines->push_back({0, 50, 400, 50, "#FF0000", 2});

  // The least recently shown image went; its lines, size and identity stay.
  EXPECT_FALSE(record(a).image);
  ASSERT_EQ(record(a).lines->size(), 1u);
  EXPECT_EQ(record(a).width, 400);
  EXPECT_EQ(record(a).height, 300);
  EXPECT_TRUE(record(c).image) << "the current image keeps its pixels";

  // Within the budget nothing is read again; beyond it the image is decoded again.
  page(st().prev_button);
  EXPECT_EQ(st().original_image, b_pixels.lock()) << "b was still in memory";
  page(st().prev_button);
  ASSERT_TRUE(st().original_image);
  EXPECT_EQ(st().original_image, record(a).image);
  EXPECT_EQ(st().original_image->width(), 400);
  EXPECT_EQ(st().lines, record(a).lines);
  EXPECT_EQ(st().lines->size(), 1u);
  EXPECT_EQ(tk::split_list(call({st().canvas, "find", "withtag", "all"})).size(), 3u)
      << "image, outline and the kept line";
  EXPECT_FALSE(record(c).image);

  // A released image whose file was replaced is not shown with other pixels.
  make_png("c.png", 40, 30);
  page(st().next_button);
  page(st().next_button);
  EXPECT_EQ(st().current_index, 2);
  EXPECT_EQ(app_->status_text(), "无法打开图片 c.png：图片文件在打开后已被修改或删除");
  EXPECT_FALSE(st().original_image);
  EXPECT_EQ(record(c).lines->size(), 1u) << "its lines stay";
}

TEST_F(MemoryTest, ReleasedImageWhoseFileWentAwayOrWasReplacedBySameSizeFileIsRefused) {
  const std::string a = make_png("a.png", 400, 300);
  const std::string b = make_png("b.png", 400, 300);
  const std::string c = make_png("c.png", 400, 300);
  app_->set_memory_budget(kImageBytes);
  app_->replace_image_list({a, b, c}, text::kSourceOpened);
  settle();
  page(st().next_button);
  page(st().next_button);
  EXPECT_FALSE(record(a).image);
  EXPECT_FALSE(record(b).image);
  fs::rename(b, dir_ / "b-old.png");
  // Same size, same content, another file under the same name.
  fs::copy_file(a, dir_ / "copy.png");
  fs::rename(dir_ / "copy.png", a);
  page(st().prev_button);
  EXPECT_EQ(app_->status_text(), "无法打开图片 b.png：图片文件在打开后已被修改或删除");
  page(st().prev_button);
  EXPECT_EQ(app_->status_text(), "无法打开图片 a.png：图片文件在打开后已被修改或删除");
}

}  // namespace
}  // namespace gui_test
