/*
 * Checks how an image is fitted into a canvas and how a press on the canvas maps to image
 * coordinates. fit_image yields the displayed size, offsets and scales; a DisplayMapping built
 * from them converts a press to an image point, or to nothing outside the picture, and to_canvas
 * goes back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "preview/mapping.h"

namespace preview {
namespace {

// A NaN on either side fails, because its comparison with the tolerance is false.
testing::AssertionResult near(double actual, double expected, double tolerance = 1e-9) {
  if (std::fabs(actual - expected) <= tolerance) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << actual << " differs from " << expected << " by more than " << tolerance;
}

// The inputs are followed by the expected results. The layout is the canvas raised to at least 600
// x 500, and scale is the fit factor, capped at 1 so that small images are not enlarged.
struct FitCase {
  int canvas_w, canvas_h, image_w, image_h;
  int layout_w, layout_h, display_w, display_h, offset_x, offset_y;
  double scale;
};

// googletest finds this through the namespace of FitCase and uses it to describe a failing case.
void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.image_w << "x" << c.image_h << " on " << c.canvas_w << "x" << c.canvas_h;
}

class FitImage : public testing::TestWithParam<FitCase> {};

TEST_P(FitImage, ShrinksTruncatesAndCentres) {
  const FitCase& c = GetParam();
  const Fit fit = fit_image(c.canvas_w, c.canvas_h, c.image_w, c.image_h);
  EXPECT_EQ(fit.layout_w, c.layout_w);
  EXPECT_EQ(fit.layout_h, c.layout_h);
  EXPECT_TRUE(near(fit.scale, c.scale));
  EXPECT_EQ(fit.display_w, c.display_w);
  EXPECT_EQ(fit.display_h, c.display_h);
  EXPECT_EQ(fit.offset_x, c.offset_x);
  EXPECT_EQ(fit.offset_y, c.offset_y);
  // The scales come from the truncated size, not from the fit factor.
  EXPECT_EQ(fit.scale_x, static_cast<double>(c.display_w) / c.image_w);
  EXPECT_EQ(fit.scale_y, static_cast<double>(c.display_h) / c.image_h);
}

// For 900 x 750 on 800 x 600 the height limits: 600 / 750 = 0.8 gives 720 x 600, centred at (800 -
// 720) / 2 = 40. In the last case the width of 300 is first raised to 600, so the offset is (600 -
// 45) / 2 = 277.5, cut to 277.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, FitImage,
    testing::Values(FitCase{800, 600, 300, 200, 800, 600, 300, 200, 250, 200, 1.0},
                    // The centring halves 250.5 and 199.5 lose their fraction.
                    FitCase{801, 600, 300, 201, 801, 600, 300, 201, 250, 199, 1.0},
                    FitCase{800, 600, 900, 750, 800, 600, 720, 600, 40, 0, 0.8},
                    FitCase{760, 540, 960, 540, 760, 540, 760, 427, 0, 56, 760.0 / 960},
                    // 1234 * (624 / 1234) is 623.999... in double precision.
                    FitCase{624, 600, 1234, 1000, 624, 600, 623, 505, 0, 47, 624.0 / 1234},
                    // A height that truncates to 0 is raised to one pixel.
                    FitCase{800, 600, 900, 1, 800, 600, 800, 1, 0, 299, 800.0 / 900},
                    // Before layout the canvas reports 1 x 1; the layout area is the minimum.
                    FitCase{1, 1, 900, 750, 600, 500, 600, 500, 0, 0, 600.0 / 900},
                    FitCase{1, 1, 10, 10, 600, 500, 10, 10, 295, 245, 1.0},
                    FitCase{300, 900, 100, 2000, 600, 900, 45, 900, 277, 0, 0.45}));

TEST(DisplayMapping, PressAcceptsBothEdgesAndRejectsBeyond) {
  const Fit fit = fit_image(760, 540, 960, 540);
  // The press points below are literals that rely on these sizes, so a changed fit stops the test
  // here.
  ASSERT_EQ(fit.display_w, 760);
  ASSERT_EQ(fit.display_h, 427);
  ASSERT_EQ(fit.offset_y, 56);
  const DisplayMapping mapping{fit.offset_x, fit.offset_y,  fit.scale_x,
                               fit.scale_y,  fit.display_w, fit.display_h};
  const auto press = [&](double x, double y) { return mapping.press({x, y}); };
  const struct {
    double x, y, image_x, image_y;
  } accepted[] = {
      {0, 56, 0.0, 0.0}, {380, 270, 480.0, 214 * 540.0 / 427}, {760, 483, 960.0, 540.0}};
  for (const auto& c : accepted) {
    SCOPED_TRACE(testing::Message() << "press at " << c.x << "," << c.y);
    const auto mapped = press(c.x, c.y);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_TRUE(near(mapped->x, c.image_x));
    EXPECT_TRUE(near(mapped->y, c.image_y));
    // The way back lands on the press point.
    const Point back = mapping.to_canvas(*mapped);
    EXPECT_TRUE(near(back.x, c.x));
    EXPECT_TRUE(near(back.y, c.y));
  }
  // 214 / (427 / 540) is 270.632, while the untruncated factor 760 / 960 would give about 270.316,
  // so this tells the two scales apart.
  EXPECT_TRUE(near(press(380, 270)->y, 270.632, 1e-3));
  // The picture covers x 0 to 760 and y 56 to 483 with both ends included; these points lie just
  // past each side, and NaN must be refused as well.
  const struct {
    double x, y;
  } rejected[] = {{761, 270}, {380, 484}, {380, 55}, {-0.5, 100}, {760.01, 100}, {NAN, 100}};
  for (const auto& c : rejected) {
    SCOPED_TRACE(testing::Message() << "press at " << c.x << "," << c.y);
    EXPECT_FALSE(press(c.x, c.y).has_value());
  }
}

}  // namespace
}  // namespace preview
