// An image not in memory shows first from its reduced decode, at the full image's coordinates,
// and the full decode then replaces it, or shows its failure.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gui/harness.h"
#include "support/files.h"

namespace gui_test {
namespace {

class FirstViewTest : public AppTest {
 protected:
  // A noisy JPEG at least four times the canvas on each side, so that its first view is a
  // quarter-scale decode and its full decode takes a while.
  std::string make_large_jpeg(const std::string& name) {
    settle();
    const int canvas_w = std::stoi(str({"winfo", "width", st().canvas}));
    const int canvas_h = std::stoi(str({"winfo", "height", st().canvas}));
    width_ = canvas_w * 4 + 12;
    height_ = canvas_h * 4 + 8;
    const vips::VImage noise =
        vips::VImage::gaussnoise(width_, height_, vips::VImage::option()->set("sigma", 50.0))
            .cast(VIPS_FORMAT_UCHAR);
    const std::string path = dir_ / name;
    noise.bandjoin({noise.rot180(), noise.flip(VIPS_DIRECTION_HORIZONTAL)}).jpegsave(path.c_str());
    return path;
  }

  // Right after opening, before any event ran: the first view is on show.
  void expect_first_view(const std::string& path) {
    ASSERT_TRUE(st().original_image);
    EXPECT_EQ(st().original_image->width(), width_);
    EXPECT_EQ(st().original_image->height(), height_);
    const auto held = st().image_pixels.find(path);
    EXPECT_TRUE(held == st().image_pixels.end() || !held->second.image)
        << "the full decode came before the first view";
    const preview::Fit fit =
        preview::fit_image(std::stoi(str({"winfo", "width", st().canvas})),
                           std::stoi(str({"winfo", "height", st().canvas})), width_, height_);
    EXPECT_EQ(pv().photo_width(), fit.display_w);
    EXPECT_EQ(pv().photo_height(), fit.display_h);
    EXPECT_DOUBLE_EQ(pv().display_scale_x(), double(fit.display_w) / width_);
  }

  int width_ = 0, height_ = 0;
};

TEST_F(FirstViewTest, ALargeJpegShowsItsFirstViewAtOnceAndItsFullDecodeReplacesIt) {
  const std::string path = make_large_jpeg("large.jpg");
  app_->replace_image_list({path}, text::kSourceOpened);
  expect_first_view(path);
  // A line placed on the first view lies in the full image's coordinates; gutters asked for
  // are looked for in the full decode's pixels.
  click_image(width_ / 2.0, height_ / 3.0);
  call({"::isp::find_gutters"});
  settle();
  EXPECT_EQ(app_->status_text(), text::kNoGutters);
  const auto held = st().image_pixels.find(path);
  ASSERT_NE(held, st().image_pixels.end());
  ASSERT_TRUE(held->second.image);
  EXPECT_EQ(st().original_image, held->second.image);
  EXPECT_EQ(st().display_image, held->second.image);
  EXPECT_EQ(held->second.image->width(), width_);
  ASSERT_EQ(st().lines->size(), 1u);
  EXPECT_NEAR((*st().lines)[0].y1, height_ / 3.0, 4.0 / pv().display_scale_y());
}

TEST_F(FirstViewTest, ADamagedJpegShowsItsFirstViewThenItsFailureAndKeepsItsLines) {
  const std::string whole = make_large_jpeg("whole.jpg");
  const std::string bytes = testing_support::read_bytes(whole);
  const std::string path = dir_ / "cut.jpg";
  testing_support::write_bytes(path, bytes.substr(0, bytes.size() / 2) + "\xFF\xD9");
  app_->replace_image_list({path}, text::kSourceOpened);
  expect_first_view(path);
  click_image(width_ / 2.0, height_ / 3.0);
  settle();
  EXPECT_EQ(app_->status_text(), "无法打开图片 cut.jpg：文件不完整或已损坏");
  EXPECT_FALSE(st().original_image);
  EXPECT_EQ(st().images_data.at(path).lines->size(), 1u);
}

TEST_F(FirstViewTest, PagingHeldDownShowsEachFirstViewWithoutWaitingForFullDecodes) {
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(make_large_jpeg("page" + std::to_string(i) + ".jpg"));
  app_->replace_image_list(paths, text::kSourceOpened);
  // Pages as fast as the key repeats: no event runs between them, so no full decode is taken
  // in, and each page still shows its own image at once. Once paging stops, the page on show
  // is decoded in full.
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    call({st().next_button, "invoke"});
    ASSERT_EQ(st().current_index, page);
    expect_first_view(paths[static_cast<std::size_t>(page)]);
  }
  // Held down, the cores go to the next pages' first views: neither the page on show nor its
  // neighbours are decoded in full until the key has been let go for a moment.
  EXPECT_NE(st().full_decode_path_, paths[3]);
  EXPECT_FALSE(st().full_decode_timer_.empty());
  // A decode told to stop ends on its own threads (no event runs meanwhile), on a loaded
  // machine some milliseconds later.
  for (const std::string& path : {paths[2], paths[3], paths[4]}) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (st().image_store->decoding_ahead(path) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(st().image_store->decoding_ahead(path)) << path;
  }
  click_image(width_ / 2.0, height_ / 3.0);
  settle();
  // The page on show got its full decode and kept the line placed on its first view.
  const auto held = st().image_pixels.find(paths[3]);
  ASSERT_NE(held, st().image_pixels.end());
  ASSERT_TRUE(held->second.image);
  EXPECT_EQ(st().original_image, held->second.image);
  ASSERT_EQ(st().lines->size(), 1u);
  EXPECT_NEAR((*st().lines)[0].y1, height_ / 3.0, 4.0 / pv().display_scale_y());
  // Paging back to a page left before its full decode came shows it whole once decoded.
  call({st().prev_button, "invoke"});
  settle();
  ASSERT_TRUE(st().original_image);
  EXPECT_EQ(st().original_image->width(), width_);
  const auto back = st().image_pixels.find(paths[2]);
  ASSERT_NE(back, st().image_pixels.end());
  EXPECT_EQ(st().original_image, back->second.image);
  EXPECT_EQ(app_->background_work_pending(), false);
}

}  // namespace
}  // namespace gui_test
