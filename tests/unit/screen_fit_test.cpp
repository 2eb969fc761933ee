/*
 * Checks the arithmetic that fits windows and tooltips to a screen. The toolkit's scaling becomes
 * a pixel factor, designed sizes are cut down to the available area, and a saved geometry text is
 * parsed and moved back into the work area. Places are given as x, y, width and height, while the
 * geometry text puts the size first. The functions are called with plain numbers, so no window or
 * display is needed.
 */
#include "app/screen_fit.h"

#include <gtest/gtest.h>

#include <ostream>

namespace app {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the type's own
// namespace, outside the unnamed one.
void PrintTo(const WindowPlace& place, std::ostream* out) { *out << geometry_text(place); }
namespace {

// Tk's scaling is in pixels per point, 72 points to the inch. So 1.3902572 * 72 = 100.1 dpi,
// rounded to 100 and divided by 96, and 2.0013 gives 144 dpi and 1.5. Zero and negative values
// fall back to 1.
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
  // 10.42 goes down to 10, and the 1229.17 below to 1229.
  EXPECT_EQ(scale_px(10, 100.0 / 96), 10);
  EXPECT_EQ(scale_px(1180, 100.0 / 96), 1229);
}

TEST(FitWindow, ShrinksOnlyWhatTheAreaCannotHold) {
  // The first and third numbers are limited by the area's width, the second and fourth by its
  // height, each on its own. An area of 0x0 limits nothing.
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

// A minus in place of the plus measures from the opposite edge and is refused; a negative offset
// from the left or top is written "+-8". The whole text must match, so one trailing space is
// enough to refuse it.
TEST(ParseGeometry, ReadsWhatTheToolkitWritesAndRefusesTheRest) {
  const struct {
    const char* text;
    std::optional<WindowPlace> place;
  } cases[] = {
      {"1180x800+0+0", WindowPlace{0, 0, 1180, 800}},
      {"1366x705+12+40", WindowPlace{12, 40, 1366, 705}},
      {"900x600+-8+-30", WindowPlace{-8, -30, 900, 600}},  // left of and above the screen
      {"900x600-8+30", std::nullopt},                      // from the right edge
      {"900x600", std::nullopt},
      {"0x600+1+1", std::nullopt},
      {"900x600+1+1 ", std::nullopt},
      {"x600+1+1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_geometry(c.text), c.place) << c.text;
  EXPECT_EQ(geometry_text({-8, 40, 900, 600}), "900x600+-8+40");
  EXPECT_EQ(parse_geometry(geometry_text({-8, 40, 900, 600})), (WindowPlace{-8, 40, 900, 600}));
}

TEST(PlaceWithin, BringsTheWindowWhollyIntoTheWorkArea) {
  // The area ends at x 1366 and y 735. A 1180x600 window can thus start at most at 1366 - 1180 =
  // 186 and 735 - 600 = 135, which is where the one saved at 3000, 200 lands. The size is settled
  // before the position, as these bounds depend on it.
  const WindowPlace area{0, 30, 1366, 705};  // a panel above, a dock below
  const struct {
    const char* what;
    WindowPlace saved;
    WindowPlace placed;
  } cases[] = {
      {"inside stays", {100, 60, 1180, 600}, {100, 60, 1180, 600}},
      {"over the right edge moves left", {400, 60, 1180, 600}, {186, 60, 1180, 600}},
      {"above the panel moves down", {10, 0, 1180, 600}, {10, 30, 1180, 600}},
      {"on a screen to the right that is gone", {3000, 200, 1180, 600}, {186, 135, 1180, 600}},
      {"on a screen to the left that is gone", {-1900, 100, 1180, 600}, {0, 100, 1180, 600}},
      {"larger than the area shrinks to it", {0, 0, 2560, 1500}, {0, 30, 1366, 705}},
      {"smaller than the minimum grows", {50, 50, 400, 300}, {50, 50, 1000, 560}},
  };
  for (const auto& c : cases) EXPECT_EQ(place_within(c.saved, area, 1000, 560), c.placed) << c.what;
  // A minimum larger than the area gives way to the area.
  EXPECT_EQ(place_within({0, 0, 800, 600}, {0, 0, 1000, 500}, 1180, 720),
            (WindowPlace{0, 0, 1000, 500}));
}

TEST(PlaceTooltip, GoesWhereItCoversNoControlAndStaysOnTheScreen) {
  const WindowPlace screen{0, 0, 1000, 800};
  // With a tooltip of 120x20 and a gap of 4, below starts at 100 + 30 + 4 = 134, above at 100 - 4
  // - 20 = 76, and right at x 10 + 100 + 4 = 114. When these are taken, one more button height and
  // gap down gives 134 + 34 = 168. In the last case below wins because it covers 18 pixel rows of
  // next_below, while above would cover one_above with all 20.
  const WindowPlace button{10, 100, 100, 30};
  const WindowPlace next_below{10, 136, 100, 30};
  const WindowPlace one_above{10, 66, 100, 30};
  const struct {
    const char* what;
    WindowPlace target;
    std::vector<WindowPlace> avoid;
    std::pair<int, int> corner;
  } cases[] = {
      {"below by default", button, {}, {10, 134}},
      {"above when below is the next button", button, {next_below}, {10, 76}},
      {"right when buttons are above and below", button, {next_below, one_above}, {114, 100}},
      {"above at the screen's bottom", {10, 780, 100, 20}, {}, {10, 756}},
      {"kept inside at the right edge", {950, 100, 40, 20}, {}, {880, 124}},
      {"below the next row when every side is taken",
       button,
       {next_below, one_above, {114, 90, 300, 60}, {0, 90, 10, 60}},
       {10, 168}},
      {"the least covered when all are taken",
       button,
       {next_below,
        one_above,
        {114, 0, 300, 800},
        {0, 0, 10, 800},
        {10, 166, 100, 300},
        {10, 0, 100, 66}},
       {10, 134}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(place_tooltip(c.target, 120, 20, screen, c.avoid, 4), c.corner) << c.what;
  }
}

}  // namespace
}  // namespace app
