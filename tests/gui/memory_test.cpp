// Decoded pixels under a memory budget: released when over it, decoded again from the same file.

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "gui/harness.h"
#include "image/image.h"
#include "store/decoded_image.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

namespace fs = std::filesystem;

// Shows small generated images under a chosen pixel budget and checks which decoded pixels stay
// alive as the window pages, imports and exports. Paging goes through the window's own buttons,
// and settle() follows so that background decoding has finished before anything is read. The state
// in st() then tells the cases apart: image_pixels holds the pixels, images_data the records with
// lines and size, and decoded_ahead the neighbours prepared before they are shown. A record
// outlives its pixels, so a released image still has its lines and can be decoded again if its
// file is the same one.
class MemoryTest : public AppTest {
 protected:
  // make_png writes 8-bit RGB: 400 x 300 x 3 bytes.
  static constexpr std::uint64_t kImageBytes = 400 * 300 * 3;

  // Throws for a path without a record, such as an image that was never shown, so page there
  // first.
  const app::ImageRecord& record(const std::string& path) { return st().images_data.at(path); }
  /// The decoded pixels the window holds of an image, or null.
  std::shared_ptr<const img::Image> pixels_of(const std::string& path) {
    // Null covers both a path with no entry and an entry whose image is empty.
    auto found = st().image_pixels.find(path);
    return found == st().image_pixels.end() ? nullptr : found->second.image;
  }

  void page(const std::string& button) {
    call({button, "invoke"});
    settle();
    // Checked after settling, because pixels decoded ahead count in the ledger as well as those on
    // show.
    EXPECT_LE(st().pixel_ledger().bytes(), st().pixel_budget().limit()) << "after " << button;
  }
};

TEST_F(MemoryTest, OverTheBudgetPixelsGoAndComeBackFromTheSameFileWithTheirLines) {
  const std::string a = make_png("a.png", 400, 300);
  const std::string b = make_png("b.png", 400, 300);
  const std::string c = make_png("c.png", 400, 300);
  // Room for two images.
  app_->set_memory_budget(2 * kImageBytes + 1000);
  // The budget is 721,000 bytes and each image takes 360,000, so the third image pushes the total
  // to 1,080,000 and one has to go.
  app_->replace_image_list({a, b, c}, text::kSourceOpened);
  settle();
  add_line({0, 100, 400, 100, "#FF0000", 2});
  page(st().next_button);
  add_line({200, 0, 200, 300, "#FF0000", 2});
  // Held weakly so that the test does not keep b alive itself. Had b been released, lock() below
  // would give null and the comparison with the shown image would fail.
  std::weak_ptr<const img::Image> b_pixels = st().original_image;
  page(st().next_button);
  add_line({0, 50, 400, 50, "#FF0000", 2});

  // The least recently shown image went; its lines, size and identity stay.
  EXPECT_FALSE(pixels_of(a));
  ASSERT_EQ(record(a).lines->size(), 1u);
  EXPECT_EQ(record(a).width, 400);
  EXPECT_EQ(record(a).height, 300);
  EXPECT_TRUE(pixels_of(c)) << "the current image keeps its pixels";

  // Within the budget nothing is read again; beyond it the image is decoded again.
  page(st().prev_button);
  EXPECT_EQ(st().original_image, b_pixels.lock()) << "b was still in memory";
  page(st().prev_button);
  ASSERT_TRUE(st().original_image);
  EXPECT_EQ(st().original_image, pixels_of(a));
  EXPECT_EQ(st().original_image->width(), 400);
  // This compares the pointers, so the window must work on the record's own list of lines and not
  // on a copy.
  EXPECT_EQ(st().lines, record(a).lines);
  EXPECT_EQ(st().lines->size(), 1u);
  EXPECT_EQ(tk::split_list(call({st().canvas, "find", "withtag", "all"})).size(), 3u)
      << "image, outline and the kept line";
  // Paging back made c the least recently shown, and a and b together already use 720,000 of the
  // 721,000 bytes.
  EXPECT_FALSE(pixels_of(c));

  // A released image whose file was replaced is not shown with other pixels.
  make_png("c.png", 40, 30);
  // The index goes from 0 to 2, and the second step arrives at c, whose file now holds a 40 x 30
  // image while its record still says 400 x 300.
  page(st().next_button);
  page(st().next_button);
  // Paging moves on to the refused image all the same; it is current, but without pixels.
  EXPECT_EQ(st().current_index, 2);
  EXPECT_EQ(app_->status_text(), "无法打开图片 c.png：图片文件在打开后已被修改或删除");
  EXPECT_FALSE(st().original_image);
  EXPECT_EQ(record(c).lines->size(), 1u) << "its lines stay";
}

TEST_F(MemoryTest, ReleasedImageWhoseFileWentAwayOrWasReplacedBySameSizeFileIsRefused) {
  const std::string a = make_png("a.png", 400, 300);
  const std::string b = make_png("b.png", 400, 300);
  const std::string c = make_png("c.png", 400, 300);
  // Room for exactly one image, so arriving at c leaves neither a nor b in memory.
  app_->set_memory_budget(kImageBytes);
  app_->replace_image_list({a, b, c}, text::kSourceOpened);
  settle();
  page(st().next_button);
  page(st().next_button);
  EXPECT_FALSE(pixels_of(a));
  EXPECT_FALSE(pixels_of(b));
  // The old file still exists, but nothing is left under the name b was opened by.
  fs::rename(b, dir_ / "b-old.png");
  // Same size, same content, another file under the same name.
  fs::copy_file(a, dir_ / "copy.png");
  // The rename puts a different file under a's name. Its bytes and dimensions equal the old ones,
  // so comparing size or content alone would not notice the change.
  fs::rename(dir_ / "copy.png", a);
  page(st().prev_button);
  EXPECT_EQ(app_->status_text(), "无法打开图片 b.png：图片文件在打开后已被修改或删除");
  page(st().prev_button);
  EXPECT_EQ(app_->status_text(), "无法打开图片 a.png：图片文件在打开后已被修改或删除");
}

TEST_F(MemoryTest, NeighboursDecodedAheadAreShownWithoutDecodingOrResamplingAgain) {
  const std::string a = make_png("a.png", 800, 600);
  const std::string b = make_png("b.png", 800, 600);
  const std::string c = make_png("c.png", 800, 600);
  app_->replace_image_list({a, b, c}, text::kSourceOpened);
  settle();
  ASSERT_EQ(st().decoded_ahead.count(b), 1u) << "the next image";
  EXPECT_EQ(st().images_data.count(b), 0u) << "no record before it is shown";
  // A copy, because the entry leaves decoded_ahead when b is shown, as checked below, and a
  // reference would then dangle.
  const auto ahead = st().decoded_ahead.at(b);
  ASSERT_TRUE(ahead.image);
  EXPECT_GT(ahead.preview.width, 0) << "resampled for the canvas";

  page(st().next_button);
  // Pointer equality shows that the pixels were handed over; a second decode would give an equal
  // image at another address.
  EXPECT_EQ(st().original_image, ahead.image) << "the pixels decoded ahead";
  EXPECT_EQ(pv().photo_width(), ahead.preview.width);
  EXPECT_EQ(pv().photo_height(), ahead.preview.height);
  EXPECT_EQ(st().decoded_ahead.count(b), 0u);
  // Now the next is c, and the previous (a) is still in memory.
  ASSERT_EQ(st().decoded_ahead.count(c), 1u);
  EXPECT_TRUE(pixels_of(a));
}

TEST_F(MemoryTest, FailureFoundAheadIsReportedOnArrivalWithTheTextOfADecodeThen) {
  const std::string a = make_png("a.png", 40, 30);
  const std::string bad = dir_ / "bad.png";
  {
    std::FILE* f = std::fopen(bad.c_str(), "wb");
    // The file starts with the PNG signature, but plain text follows where the first chunk should
    // be.
    std::fputs("\x89PNG\r\n\x1a\n truncated", f);
    std::fclose(f);
  }
  std::string reason;
  try {
    // The expected reason comes from a direct decode, so the test holds whatever the exact wording
    // is, as long as both routes give the same text.
    img::open_image(bad);
  } catch (const std::exception& e) {
    reason = app::open_failure_text(store::failure_of(e));
  }
  ASSERT_FALSE(reason.empty());
  app_->set_status("before");
  app_->replace_image_list({a, bad}, text::kSourceOpened);
  settle();
  // A failed decode leaves an entry too, which is how the failure can be kept until the user pages
  // there.
  ASSERT_EQ(st().decoded_ahead.count(bad), 1u);
  EXPECT_EQ(app_->status_text(), "已加载图片：共 2 张") << "nothing said before paging there";
  page(st().next_button);
  EXPECT_EQ(app_->status_text(), "无法打开图片 bad.png：" + reason);
  EXPECT_EQ(st().images_data.count(bad), 0u);
}

TEST_F(MemoryTest, NothingIsDecodedAheadBeyondTheBudget) {
  const std::string a = make_png("a.png", 400, 300);
  const std::string b = make_png("b.png", 400, 300);
  app_->set_memory_budget(kImageBytes + kImageBytes / 2);
  app_->replace_image_list({a, b}, text::kSourceOpened);
  // The budget is 540,000 bytes while two images need 720,000, so the neighbour must be left alone
  // even though half of it would fit.
  settle();
  EXPECT_TRUE(st().decoded_ahead.empty());
  EXPECT_EQ(st().pixel_ledger().bytes(), kImageBytes);
}

TEST_F(MemoryTest, ImportCancelsDecodingAheadForTheOldList) {
  std::vector<std::string> old_list, new_list;
  for (int i = 0; i < 4; ++i) {
    // Each of these decodes to 9,000,000 bytes, large enough that work on the next image is still
    // under way when the list is replaced.
    old_list.push_back(make_png("old" + std::to_string(i) + ".png", 2000, 1500));
  }
  new_list.push_back(make_png("new0.png", 40, 30));
  new_list.push_back(make_png("new1.png", 50, 30));
  app_->replace_image_list(old_list, text::kSourceOpened);
  // At once, while the next old image is being decoded ahead.
  EXPECT_TRUE(app_->background_work_pending());
  app_->replace_image_list(new_list, text::kSourceOpened);
  settle();
  for (const std::string& path : old_list) {
    EXPECT_EQ(st().decoded_ahead.count(path), 0u) << path;
    EXPECT_EQ(st().images_data.count(path), 0u) << path;
  }
  ASSERT_EQ(st().decoded_ahead.count(new_list[1]), 1u);
  // Only the new list's pixels are alive: the old decode's result went with its list.
  EXPECT_EQ(st().pixel_ledger().bytes(), 40u * 30 * 3 + 50u * 30 * 3);
  page(st().next_button);
  EXPECT_EQ(st().original_image->width(), 50);
}

TEST_F(MemoryTest, ExportDecodesReleasedImagesAgainAndRefusesOnesChangedOnDisk) {
  const std::string a = make_png("a.png", 400, 300);
  const std::string b = make_png("b.png", 400, 300);
  const std::string c = make_png("c.png", 400, 300);
  app_->set_memory_budget(kImageBytes);
  app_->replace_image_list({a, b, c}, text::kSourceOpened);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) page(st().next_button);
    // A line across the full width at y = 100 cuts each image into two tiles, one above the other.
    add_line({0, 100, 400, 100, "#FF0000", 2});
  }
  ASSERT_FALSE(pixels_of(a));
  ASSERT_FALSE(pixels_of(b));
  make_png("b.png", 40, 30);
  call({st().save_button, "invoke"});
  settle();

  // The tile in row 1 exists only if a's line was kept after its pixels were released.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "split_results_a/a_split_1_0.png"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "split_results_c/c_split_1_0.png"));
  EXPECT_FALSE(fs::exists(dir_ / "split_results_b/b_split_0_0.png"));
  const auto boxes = dialog_calls("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  // Two images with two tiles each give the 4 saved; b is listed as failed and does not stop c
  // from being exported.
  EXPECT_NE(std::find(boxes[0].begin(), boxes[0].end(),
                      "已成功分割并保存 4 张图片\n\n以下图片处理失败：\n"
                      "处理图片 b.png 时出错：图片文件在打开后已被修改或删除"),
            boxes[0].end());
  EXPECT_FALSE(pixels_of(a)) << "the export let go of what it decoded";
  // Only c's 360,000 bytes remain, so pixels decoded for the export do not stay in the ledger.
  EXPECT_EQ(st().pixel_ledger().bytes(), kImageBytes);
}

}  // namespace
}  // namespace gui_test
