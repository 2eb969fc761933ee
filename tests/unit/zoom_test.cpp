/*
 * Exercises the zoom view as a chain of values: each call takes a view and returns a new one,
 * starting from the fit view. A view combines a mapping, which scales and places the image on a
 * canvas, with a whole-pixel scroll of the window over that canvas. The tests follow image points
 * through zooming, resizing and panning, and check the limits on scale and scroll. An axis that
 * fits the window is centred with scroll 0; a larger one has offset 0 and scrolls.
 */
#include "preview/zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace preview {
namespace {

// The image point under a window point.
Point under(const ZoomView& v, Point window) {
  // The mapping works in canvas coordinates, so the scroll is added first; without it the result
  // would be right only for an unscrolled view.
  return v.mapping.to_image({window.x + v.scroll_x, window.y + v.scroll_y});
}

ZoomView photo() { return fit_view(6000, 4000, 752, 501); }

TEST(ZoomView, FitIsExactlyTheFitPlacement) {
  // The sizes cover an image larger than the window, one smaller than it, a window of a single
  // pixel and a tall image. Scales are compared exactly, not within a tolerance, so both functions
  // must arrive at the very same doubles.
  for (auto [iw, ih, cw, ch] : std::vector<std::array<int, 4>>{
           {6000, 4000, 752, 501}, {100, 80, 800, 600}, {900, 750, 1, 1}, {100, 2000, 300, 900}}) {
    const ZoomView v = fit_view(iw, ih, cw, ch);
    const Fit fit = fit_image(cw, ch, iw, ih);
    EXPECT_TRUE(v.fitted);
    EXPECT_EQ(v.scale, fit.scale);
    EXPECT_EQ(v.mapping.offset_x, fit.offset_x);
    EXPECT_EQ(v.mapping.offset_y, fit.offset_y);
    EXPECT_EQ(v.mapping.scale_x, fit.scale_x);
    EXPECT_EQ(v.mapping.scale_y, fit.scale_y);
    EXPECT_EQ(v.mapping.displayed_w, fit.display_w);
    EXPECT_EQ(v.mapping.displayed_h, fit.display_h);
    EXPECT_EQ(v.scroll_x, 0);
    EXPECT_EQ(v.scroll_y, 0);
    EXPECT_EQ(min_zoom(v), fit.scale);
  }
}

struct RangeCase {
  std::string name;
  int image_w, image_h;
  // Multiplies the scale of the fit view in an 800 x 600 window; the two fields after it are the
  // expected result.
  double factor;
  double scale;
  bool fitted;
};

class ZoomRange : public testing::TestWithParam<RangeCase> {};

TEST_P(ZoomRange, StaysBetweenTheFitOrOneToOneAndSixteen) {
  const RangeCase& c = GetParam();
  const ZoomView v = zoom_centre(fit_view(c.image_w, c.image_h, 800, 600), c.factor);
  EXPECT_DOUBLE_EQ(v.scale, c.scale);
  EXPECT_EQ(v.fitted, c.fitted);
}

// For 6000 x 4000 the fit scale is the smaller of 800/6000 and 600/4000, about 0.133. A factor of
// 1e6 would give over 133000 and is cut to 16; 1e-6 is raised back to the fit, which also sets
// fitted again.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomRange,
    testing::Values(RangeCase{"LargeImageUpToSixteen", 6000, 4000, 1e6, 16.0, false},
                    RangeCase{"LargeImageDownToFit", 6000, 4000, 1e-6, 800.0 / 6000, true},
                    // A small image starts at 1:1 and cannot go below it.
                    RangeCase{"SmallImageDownToOneToOne", 100, 80, 0.5, 1.0, true},
                    RangeCase{"SmallImageUp", 100, 80, 1.25, 1.25, false},
                    RangeCase{"OneStepFromFit", 6000, 4000, 1.25, 800.0 / 6000 * 1.25, false}),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

struct FitWidthCase {
  std::string name;
  int image_w, image_h, canvas_w, canvas_h;
  double scale;
  bool fitted;
  int displayed_w, displayed_h;
};

class FitWidth : public testing::TestWithParam<FitWidthCase> {};

TEST_P(FitWidth, FillsTheWindowWidthFromTheTop) {
  const FitWidthCase& c = GetParam();
  // Asked for from a view scrolled and zoomed elsewhere: the result depends on the image only.
  const ZoomView start = zoom_at(fit_view(c.image_w, c.image_h, c.canvas_w, c.canvas_h), 3.0,
                                 {c.canvas_w * 0.9, c.canvas_h * 0.9});
  const ZoomView v = fit_width(start);
  EXPECT_DOUBLE_EQ(v.scale, c.scale);
  EXPECT_EQ(v.fitted, c.fitted);
  EXPECT_EQ(v.mapping.displayed_w, c.displayed_w);
  EXPECT_EQ(v.mapping.displayed_h, c.displayed_h);
  EXPECT_EQ(v.scroll_y, 0);
  EXPECT_EQ(v.scroll_x, 0);
  // Only the strip that stops at scale 16 leaves room at the sides: (800 - 160) / 2 = 320. In the
  // other cases the image is as wide as the window and the offset is 0.
  EXPECT_EQ(v.mapping.offset_x, (c.canvas_w - c.displayed_w) / 2);
  // The top image row sits at the window's top once the image is taller than the window.
  if (c.displayed_h > c.canvas_h) {
    EXPECT_EQ(v.mapping.offset_y, 0);
  }
}

// The scale is window width over image width, limited to 16, and the height follows from it.
// TallStrip: 800/1000 = 0.8 and 20000 * 0.8 = 16000. NarrowStripStopsAtSixteen would need 80, so
// it gets 16 and shows 160 x 80000. OddWidths checks rounding: 5000 * 801/777 is about 5154.4,
// shown as 5154.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitWidth,
    testing::Values(
        FitWidthCase{"TallStrip", 1000, 20000, 800, 600, 0.8, false, 800, 16000},
        FitWidthCase{"WideImageIsTheFit", 6000, 1000, 800, 600, 800.0 / 6000, true, 800, 133},
        FitWidthCase{"SmallImageEnlarged", 100, 80, 800, 600, 8.0, false, 800, 640},
        FitWidthCase{"NarrowStripStopsAtSixteen", 10, 5000, 800, 600, 16.0, false, 160, 80000},
        FitWidthCase{"OddWidths", 777, 5000, 801, 600, 801.0 / 777, false, 801, 5154}),
    [](const testing::TestParamInfo<FitWidthCase>& info) { return info.param.name; });

TEST(ZoomAt, WhileItFitsTheImageStaysCentred) {
  // The pointer lies outside the image and has no influence: 200 x 160 is centred at (800 - 200) /
  // 2 = 300 and (600 - 160) / 2 = 220.
  const ZoomView v = zoom_at(fit_view(100, 80, 800, 600), 2.0, {10, 590});
  EXPECT_EQ(v.mapping.displayed_w, 200);
  EXPECT_EQ(v.mapping.displayed_h, 160);
  EXPECT_EQ(v.mapping.offset_x, 300);
  EXPECT_EQ(v.mapping.offset_y, 220);
  EXPECT_EQ(v.scroll_x, 0);
  EXPECT_EQ(v.scroll_y, 0);
}

TEST(ZoomAt, OnceLargerThePointUnderThePointerStays) {
  const std::vector<Point> pointers = {{300, 200}, {10.5, 490}, {700, 20}, {376, 250.5}};
  for (const Point pointer : pointers) {
    ZoomView v = photo();
    // Step by step up to 1600%, as the wheel does.
    for (int step = 0; step < 30; ++step) {
      const Point before = under(v, pointer);
      const ZoomView next = zoom_at(v, kZoomStep, pointer);
      // Both views must exceed the window on both axes. While an axis still fits, centring decides
      // its position and the point under the pointer may move.
      const bool larger = next.mapping.displayed_w > v.canvas_w &&
                          next.mapping.displayed_h > v.canvas_h &&
                          v.mapping.displayed_w > v.canvas_w && v.mapping.displayed_h > v.canvas_h;
      if (larger) {
        const Point after = under(next, pointer);
        // Scrolling is in whole canvas pixels.
        EXPECT_LE(std::abs(after.x - before.x), 0.5 / next.mapping.scale_x + 1e-9);
        EXPECT_LE(std::abs(after.y - before.y), 0.5 / next.mapping.scale_y + 1e-9);
      }
      v = next;
    }
    EXPECT_EQ(v.scale, kMaxZoom);
  }
}

TEST(ZoomAt, DriftDoesNotAccumulateOverManySteps) {
  const Point pointer{333, 222};
  ZoomView v = zoom_at(photo(), 2.0, pointer);  // already larger than the window
  const Point start = under(v, pointer);
  for (int step = 0; step < 12; ++step) v = zoom_at(v, kZoomStep, pointer);
  for (int step = 0; step < 12; ++step) v = zoom_at(v, 1 / kZoomStep, pointer);
  const Point end = under(v, pointer);
  // The allowance is that of a single step although 24 were made, so the rounding of each step
  // must not add up.
  EXPECT_LE(std::abs(end.x - start.x), 0.5 / v.mapping.scale_x + 1e-9);
  EXPECT_LE(std::abs(end.y - start.y), 0.5 / v.mapping.scale_y + 1e-9);
}

TEST(ZoomAt, EachAxisOnItsOwn) {
  // A long strip: wider than the window after zooming, still lower than it.
  const ZoomView v = zoom_at(fit_view(4000, 100, 800, 600), 2.0, {200, 300});
  EXPECT_EQ(v.mapping.displayed_w, 1600);
  EXPECT_EQ(v.mapping.displayed_h, 40);
  EXPECT_EQ(v.mapping.offset_x, 0);
  EXPECT_EQ(v.mapping.offset_y, 280);
  EXPECT_EQ(v.scroll_x, 200);  // image x 1000 was under x 200 and still is
  EXPECT_EQ(v.scroll_y, 0);
}

TEST(ZoomAt, NeverScrollsPastTheImageEdges) {
  // The fit leaves a band above the image; zooming there keeps the top edge in the window.
  const ZoomView fit = fit_view(6000, 4000, 800, 600);
  ASSERT_GT(fit.mapping.offset_y, 10);
  // The fitted image is about 533 high, which leaves a band of about 33 above it. Window y 5 is
  // thus above the image, and holding that point still would need a negative scroll, which is
  // limited to 0.
  const ZoomView top = zoom_at(fit, 4.0, {400, 5});
  EXPECT_EQ(top.scroll_y, 0);
  // Likewise y 599 lies in the band below the image, so the scroll stops at its largest value,
  // displayed size minus window size.
  const ZoomView corner = zoom_at(fit, 4.0, {800, 599});
  EXPECT_EQ(corner.scroll_x, corner.mapping.displayed_w - 800);
  EXPECT_EQ(corner.scroll_y, corner.mapping.displayed_h - 600);
}

TEST(ZoomAt, PixelUnderThePointerAtEightHundredPercent) {
  ZoomView v = photo();
  while (v.scale * kZoomStep <= 8.0) v = zoom_at(v, kZoomStep, {400, 250});
  // The loop stops at the last step not above 8, so this remaining factor lands on 8 itself.
  v = zoom_at(v, 8.0 / v.scale, {400, 250});
  ASSERT_DOUBLE_EQ(v.scale, 8.0);
  EXPECT_EQ(v.mapping.scale_x, 8.0);
  EXPECT_EQ(v.mapping.scale_y, 8.0);
  // The centre of the screen pixel at window (123, 45) maps into the image pixel drawn there.
  const Point image = under(v, {123.5, 45.5});
  EXPECT_EQ(std::floor(image.x), std::floor((v.scroll_x + 123) / 8.0));
  EXPECT_EQ(std::floor(image.y), std::floor((v.scroll_y + 45) / 8.0));
}

TEST(ActualSize, OneToOneKeepsTheCentre) {
  const ZoomView fit = photo();
  // Half of the 752 x 501 window.
  const Point centre{376, 250.5};
  const Point before = under(fit, centre);
  const ZoomView v = actual_size(fit);
  EXPECT_EQ(v.scale, 1.0);
  EXPECT_EQ(v.mapping.scale_x, 1.0);
  EXPECT_EQ(v.mapping.displayed_w, 6000);
  EXPECT_EQ(v.mapping.displayed_h, 4000);
  const Point after = under(v, centre);
  // At scale 1 half a canvas pixel is half an image pixel.
  EXPECT_LE(std::abs(after.x - before.x), 0.5);
  EXPECT_LE(std::abs(after.y - before.y), 0.5);
  // Zooming all the way out again is the fit view, placed exactly as before.
  const ZoomView again = zoom_centre(v, 1e-9);
  EXPECT_TRUE(again.fitted);
  EXPECT_EQ(again.mapping.displayed_w, fit.mapping.displayed_w);
  EXPECT_EQ(again.mapping.displayed_h, fit.mapping.displayed_h);
  EXPECT_EQ(again.mapping.offset_x, fit.mapping.offset_x);
  EXPECT_EQ(again.mapping.offset_y, fit.mapping.offset_y);
  EXPECT_EQ(again.scroll_x, 0);
  EXPECT_EQ(again.scroll_y, 0);
}

TEST(Resize, FitFollowsTheWindow) {
  const ZoomView v = resize(photo(), 1000, 700);
  const ZoomView expected = fit_view(6000, 4000, 1000, 700);
  EXPECT_TRUE(v.fitted);
  EXPECT_EQ(v.mapping.displayed_w, expected.mapping.displayed_w);
  EXPECT_EQ(v.mapping.offset_y, expected.mapping.offset_y);
}

TEST(Resize, ZoomedKeepsTheZoomAndTheCentrePoint) {
  // 16 is a factor on the fit scale here, giving a scale of about 2. The image is then larger than
  // each window below and its centre point is far from the edges, so neither centring nor the
  // scroll limits interfere.
  const ZoomView zoomed = zoom_at(photo(), 16.0, {200, 100});
  const Point before = under(zoomed, {zoomed.canvas_w / 2.0, zoomed.canvas_h / 2.0});
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1200, 900}, {400, 300}, {753, 502}}) {
    const ZoomView v = resize(zoomed, w, h);
    EXPECT_EQ(v.scale, zoomed.scale);
    EXPECT_FALSE(v.fitted);
    const Point after = under(v, {w / 2.0, h / 2.0});
    EXPECT_LE(std::abs(after.x - before.x), 0.5 / v.mapping.scale_x + 1e-9) << w;
    EXPECT_LE(std::abs(after.y - before.y), 0.5 / v.mapping.scale_y + 1e-9) << w;
  }
}

TEST(ScrollRegion, CoversTheZoomedImageOrTheLayoutArea) {
  const ZoomView zoomed = zoom_centre(photo(), 4.0);
  const Region r = scroll_region(zoomed);
  EXPECT_EQ(r.width, zoomed.mapping.displayed_w);
  EXPECT_EQ(r.height, zoomed.mapping.displayed_h);
  // The fit view of a small window lays out in the minimum area.
  const Region small = scroll_region(fit_view(6000, 4000, 300, 200));
  EXPECT_EQ(small.width, kMinLayoutWidth);
  EXPECT_EQ(small.height, kMinLayoutHeight);
  // The image is only 200 x 160 at this zoom, so the region is the window's own size.
  const Region fits = scroll_region(zoom_centre(fit_view(100, 80, 800, 600), 2.0));
  EXPECT_EQ(fits.width, 800);
  EXPECT_EQ(fits.height, 600);
}

TEST(Pan, StaysWithinTheScrollRegion) {
  const ZoomView zoomed = zoom_centre(photo(), 8.0);
  // The largest scroll on each axis: there the far edge of the image meets the far edge of the
  // window.
  const int max_x = zoomed.mapping.displayed_w - zoomed.canvas_w;
  const int max_y = zoomed.mapping.displayed_h - zoomed.canvas_h;
  ZoomView v = pan(zoomed, 10, -7);
  EXPECT_EQ(v.scroll_x, zoomed.scroll_x + 10);
  EXPECT_EQ(v.scroll_y, zoomed.scroll_y - 7);
  v = pan(zoomed, -1000000, 1000000);
  EXPECT_EQ(v.scroll_x, 0);
  EXPECT_EQ(v.scroll_y, max_y);
  // scroll_to takes an absolute position where pan takes a distance, and both are held to the same
  // limits.
  v = scroll_to(zoomed, max_x + 5, -3);
  EXPECT_EQ(v.scroll_x, max_x);
  EXPECT_EQ(v.scroll_y, 0);
  // Nothing to pan while the image fits.
  v = pan(fit_view(100, 80, 800, 600), 50, 50);
  EXPECT_EQ(v.scroll_x, 0);
  EXPECT_EQ(v.scroll_y, 0);
}

TEST(VisibleImageRect, OnlyWhatShowsPlusTheMargin) {
  ZoomView v = zoom_centre(photo(), 1000.0);  // clamped to 16
  ASSERT_EQ(v.scale, 16.0);
  v = scroll_to(v, 1600, 800);
  // Canvas x 1584 .. 1600 + 752 + 16, y 784 .. 800 + 501 + 16, at 16 per image pixel.
  EXPECT_EQ(visible_image_rect(v, 16), (ImageRect{99, 49, 49, 34}));
  EXPECT_EQ(visible_image_rect(v, 0), (ImageRect{100, 50, 47, 32}));
  // At the image's far corner the margin is cut off by the image.
  v = scroll_to(v, 1 << 30, 1 << 30);
  const ImageRect corner = visible_image_rect(v, 64);
  EXPECT_EQ(corner.x + corner.width, 6000);
  EXPECT_EQ(corner.y + corner.height, 4000);
  // The fit view shows the whole image.
  EXPECT_EQ(visible_image_rect(photo(), 16), (ImageRect{0, 0, 6000, 4000}));
}

}  // namespace
}  // namespace preview
