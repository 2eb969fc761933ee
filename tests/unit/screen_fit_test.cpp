#include "app/screen_fit.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(PixelScale, RoundsTheScreensDpiToAWholeNumberRelativeTo96) {
  const struct {
    double tk_scaling;
    double scale;
  } cases[] = {
      {96.0 / 72, 1.0},
      {1.33451, 1.0},  // what a 96-dpi X server reports after rounding its
                       // size in millimetres
      {1.3902572, 100.0 / 96},
      {2.0, 1.5},
      {2.0013, 1.5},
      {2.6667, 2.0},
      {0.0, 1.0},
      {-1.0, 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(pixel_scale(c.tk_scaling), c.scale) << c.tk_scaling;
}

TEST(ScalePx, RoundsToTheNearestPixel) {
  EXPECT_EQ(scale_px(360, 1.0), 360);
  EXPECT_EQ(scale_px(7, 1.5), 11);  // 10.5 rounds away from zero
  EXPECT_EQ(scale_px(5, 1.5), 8);
  EXPECT_EQ(scale_px(22, 1.25), 28);
  EXPECT_EQ(scale_px(10, 100.0 / 96), 10);
  EXPECT_EQ(scale_px(1180, 100.0 / 96), 1229);
}

TEST(FitWindow, ShrinksOnlyWhatTheAreaCannotHold) {
  const WindowSizes designed{1080, 800, 1180, 720};
  const struct {
    int area_width, area_height;
    WindowSizes fitted;
  } cases[] = {
      {1600, 952, designed},
      {1180, 800, designed},
      {1280, 672, {1080, 672, 1180, 672}},  // 1280x720 screen less 48
      {1366, 720, {1080, 720, 1180, 720}},  // 1366x768 less 48
      {1100, 650, {1080, 650, 1100, 650}},
      {1000, 600, {1000, 600, 1000, 600}},
      {0, 0, designed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_window(designed, c.area_width, c.area_height), c.fitted)
        << c.area_width << "x" << c.area_height;
  }
}

}  // namespace
}  // namespace app
