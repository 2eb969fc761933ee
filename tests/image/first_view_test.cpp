// The first look at an image: JPEGs through their decoder's reduced scales, other formats in
// full; damage in the scan data is left for the full decode to find.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "image/image.h"
#include "image_support.h"

namespace image_test {
namespace {

TEST_F(ImageLayer, TheFirstViewIsTheSmallestDecodeThatCoversTheFittedViewWithinATenth) {
  const VImage photo = VImage::gaussnoise(1601, 1201, VImage::option()->set("sigma", 40.0))
                           .cast(VIPS_FORMAT_UCHAR)
                           .bandjoin({pattern(1601, 1201, 2)});
  const std::string jpeg = save(photo, "photo.jpg");
  const std::string png = save(pattern(300, 200, 3), "small.png");
  struct Case {
    std::string path;
    int view_w, view_h;
    int want_w, want_h;  // of the view, 0 for none; the reduced sides are rounded down
  };
  // The view shows the image fitted: 201 x 150 shows it 200 x 150, and 900 x 600 shows it at
  // 800 x 600, which the half covers. An eighth still serves a view that shows the image up to
  // a ninth larger (222 x 166), not one that shows it larger still.
  const Case cases[] = {
      {jpeg, 200, 150, 200, 150}, {jpeg, 201, 150, 200, 150}, {jpeg, 222, 166, 200, 150},
      {jpeg, 230, 173, 400, 300}, {jpeg, 400, 300, 400, 300}, {jpeg, 700, 600, 800, 600},
      {jpeg, 900, 600, 800, 600}, {jpeg, 1700, 1300, 0, 0},   {png, 30, 20, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " for " + std::to_string(c.view_w) + "x" + std::to_string(c.view_h));
    const std::optional<img::FirstView> first = img::open_first_view(c.path, c.view_w, c.view_h);
    ASSERT_EQ(first.has_value(), c.want_w > 0);
    if (!first) continue;
    EXPECT_EQ(first->view.width(), c.want_w);
    EXPECT_EQ(first->view.height(), c.want_h);
    const img::Image full = img::open_image(c.path);
    EXPECT_EQ(first->width, full.width());
    EXPECT_EQ(first->height, full.height());
    // Drawn at the full size, every pixel repeats the view's pixel it lies in.
    const img::Image big = img::stand_in(*first);
    ASSERT_EQ(big.width(), full.width());
    ASSERT_EQ(big.height(), full.height());
    const int k = full.width() / c.want_w;
    for (auto [x, y] :
         {std::pair{0, 0}, {k * 3 + 1, k * 2 + k - 1}, {full.width() - 1, full.height() - 1}}) {
      const int vx = std::min(x / k, c.want_w - 1), vy = std::min(y / k, c.want_h - 1);
      EXPECT_EQ(big.vips().getpoint(x, y), first->view.vips().getpoint(vx, vy)) << x << "," << y;
    }
  }
}

TEST_F(ImageLayer, ADamagedJpegShowsAFirstViewAndFailsItsFullDecode) {
  const VImage photo = VImage::gaussnoise(800, 640, VImage::option()->set("sigma", 40.0))
                           .cast(VIPS_FORMAT_UCHAR)
                           .bandjoin({pattern(800, 640, 2)});
  const std::string whole = read_bytes(save(photo, "whole.jpg"));
  const std::string cut = dir_ / "cut.jpg";
  write_bytes(cut, whole.substr(0, whole.size() / 2) + "\xFF\xD9");
  const std::optional<img::FirstView> first = img::open_first_view(cut, 100, 80);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->view.width(), 100);
  EXPECT_EQ(first->width, 800);
  try {
    img::open_image(cut);
    ADD_FAILURE() << "the full decode took the damaged data";
  } catch (const img::Error& e) {
    EXPECT_EQ(e.cause(), base::FailureCause::corrupt);
  }
}

}  // namespace
}  // namespace image_test
