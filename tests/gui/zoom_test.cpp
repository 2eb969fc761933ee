// Zoom and pan of the preview with real wheel, key and button events: the display mapping stays
// the one truth, only the visible part is rendered, and every paging starts fitted again.

#include "gui/line_fixture.h"

namespace gui_test {
namespace {

class ZoomTest : public LineFixture {
 protected:
  /// Opens a 1600 x 1200 image, which the preview shows shrunk.
  void open_big() {
    app_->replace_image_list({make_png("big.png", 1600, 1200), make_png("next.png", 1600, 1200)});
    update();
    ASSERT_LT(pv().display_scale_x(), 1.0);
  }
  /// The colour the preview shows at a canvas widget point, read from the photo.
  std::vector<int> shown_colour(int x, int y) {
    double cx = std::stod(str({st().canvas, "canvasx", x}));
    double cy = std::stod(str({st().canvas, "canvasy", y}));
    std::vector<tk::Obj> items = tk::split_list(call({st().canvas, "find", "all"}));
    std::vector<tk::Obj> at = tk::split_list(call({st().canvas, "coords", items.front()}));
    int px = static_cast<int>(std::floor(cx - std::stod(at[0].str())));
    int py = static_cast<int>(std::floor(cy - std::stod(at[1].str())));
    std::vector<int> rgb;
    for (const tk::Obj& v : tk::split_list(call({pv().photo(), "get", px, py}))) {
      rgb.push_back(std::stoi(v.str()));
    }
    return rgb;
  }
  std::pair<int, int> canvas_size() {
    return {std::stoi(str({"winfo", "width", st().canvas})),
            std::stoi(str({"winfo", "height", st().canvas}))};
  }
  /// The image point at a canvas widget point through the display mapping.
  preview::Point image_at(int x, int y) {
    double cx = std::stod(str({st().canvas, "canvasx", x}));
    double cy = std::stod(str({st().canvas, "canvasy", y}));
    return {(cx - pv().image_offset_x()) / pv().display_scale_x(),
            (cy - pv().image_offset_y()) / pv().display_scale_y()};
  }
};

TEST_F(ZoomTest, ALinePlacedAt800PercentLandsOnThePixelUnderThePointer) {
  open_big();
  key(st().canvas, "1");
  EXPECT_EQ(pv().display_scale_x(), 1.0);
  auto [w, h] = canvas_size();
  app_->zoom_at(8.0, w / 2, h / 2);
  update();
  ASSERT_EQ(pv().display_scale_x(), 8.0);

  // The make_png pattern: red = x % 256, green = y % 256.
  for (auto [x, y] :
       {std::pair{w / 2 + 3, h / 2 + 5}, std::pair{17, 23}, std::pair{w - 9, h - 9}}) {
    std::vector<int> colour = shown_colour(x, y);
    click(x, y);
    ASSERT_FALSE(st().lines->empty());
    const double line_y = st().lines->back().y1;
    EXPECT_EQ(static_cast<int>(std::floor(line_y)) % 256, colour[1]) << x << "," << y;
    hover(x, y);
    EXPECT_EQ(var("::isp::pointer_var"),
              "x " + std::to_string(static_cast<int>(std::floor(image_at(x, y).x))) + ", y " +
                  std::to_string(static_cast<int>(std::floor(line_y))) + "  800%");
    EXPECT_EQ(static_cast<int>(std::floor(image_at(x, y).x)) % 256, colour[0]);
  }
  // Pixels read as pixels: each image column shows as 8 screen columns of one colour.
  int x = w / 2;
  while (static_cast<long>(std::lround(std::stod(str({st().canvas, "canvasx", x})))) % 8 != 0) ++x;
  const std::vector<int> block = shown_colour(x, h / 2);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(shown_colour(x + i, h / 2), block) << i;
  EXPECT_EQ(shown_colour(x + 8, h / 2)[0], (block[0] + 1) % 256);
}

TEST_F(ZoomTest, CtrlWheelZoomsAroundThePointerAndKeysAroundTheCentre) {
  open_big();
  const double fit = pv().display_scale_x();
  const std::string fitted_photo = pv().photo();
  auto [w, h] = canvas_size();
  // While the zoomed image still fits, it stays centred.
  wheel(100, 100, true, kControl);
  EXPECT_NEAR(pv().display_scale_x(), fit * 1.25, 0.002);
  EXPECT_FALSE(pv().zoom().fitted);
  EXPECT_EQ(cget(st().canvas, "-scrollregion"),
            "0 0 " + std::to_string(std::max(w, pv().zoom().mapping.displayed_w)) + " " +
                std::to_string(std::max(h, pv().zoom().mapping.displayed_h)));
  for (int i = 0; i < 3; ++i) wheel(200, 150, true, kControl);
  // Larger than the canvas: the image point under the pointer stays under it.
  preview::Point before = image_at(200, 150);
  wheel(200, 150, true, kControl);
  preview::Point after = image_at(200, 150);
  EXPECT_NEAR(after.x, before.x, 1.0 / pv().display_scale_x() + 1e-9);
  EXPECT_NEAR(after.y, before.y, 1.0 / pv().display_scale_y() + 1e-9);

  const double scale = pv().display_scale_x();
  key(st().canvas, "minus");
  EXPECT_NEAR(pv().display_scale_x(), scale / 1.25, 0.002);
  key(st().canvas, "plus");
  key(st().canvas, "KP_Add");
  EXPECT_NEAR(pv().display_scale_x(), scale * 1.25, 0.002);
  for (int i = 0; i < 30; ++i) key(st().canvas, "equal");
  EXPECT_EQ(pv().display_scale_x(), 16.0) << "at most 1600%";
  key(st().canvas, "0");
  EXPECT_TRUE(pv().zoom().fitted);
  EXPECT_EQ(pv().display_scale_x(), fit);
  EXPECT_EQ(pv().photo(), fitted_photo) << "the way back to the fitted view reuses its photo";
  EXPECT_EQ(pv().photo_width(), pv().zoom().mapping.displayed_w);
  for (int i = 0; i < 3; ++i) key(st().canvas, "KP_Subtract");
  EXPECT_TRUE(pv().zoom().fitted) << "never below the fit scale";
  EXPECT_EQ(pv().display_scale_x(), fit);

  // The next image opens fitted.
  key(st().canvas, "1");
  call({st().next_button, "invoke"});
  update();
  EXPECT_TRUE(pv().zoom().fitted);
  EXPECT_EQ(pv().display_scale_x(), fit);
}

TEST_F(ZoomTest, OnlyTheVisiblePartIsRenderedAndPanningRendersWhatComesIntoView) {
  open_big();
  auto [w, h] = canvas_size();
  key(st().canvas, "1");
  for (int i = 0; i < 7; ++i) key(st().canvas, "plus");  // about 477%
  const preview::DisplayMapping m = pv().zoom().mapping;
  ASSERT_GT(m.displayed_w, 7000);
  EXPECT_LE(pv().photo_width(), w + 2 * 256 + 1);
  EXPECT_LE(pv().photo_height(), h + 2 * 256 + 1);

  // The scrollbars: to the far right and bottom, as their commands ask.
  EXPECT_EQ(cget(st().h_scrollbar, "-command"), "::isp::_scroll_preview x");
  EXPECT_EQ(cget(st().v_scrollbar, "-command"), "::isp::_scroll_preview y");
  tcl().eval({"::isp::_scroll_preview", "x", "moveto", 1.0});
  tcl().eval({"::isp::_scroll_preview", "y", "moveto", 1.0});
  update();
  // The corner pixel of the image shows there: x = 1599 -> red 1599 % 256.
  EXPECT_EQ(shown_colour(w - 3, h - 3)[0], 1599 % 256);
  EXPECT_EQ(shown_colour(w - 3, h - 3)[1], 1199 % 256);

  // The wheel pans vertically, Shift+wheel horizontally.
  preview::Point corner = image_at(w / 2, h / 2);
  wheel(w / 2, h / 2, true);
  EXPECT_LT(image_at(w / 2, h / 2).y, corner.y);
  EXPECT_EQ(image_at(w / 2, h / 2).x, corner.x);
  wheel(w / 2, h / 2, true, kShift);
  EXPECT_LT(image_at(w / 2, h / 2).x, corner.x);

  // A middle-button drag pans by the pointer's way.
  preview::Point start = image_at(100, 100);
  call({"event", "generate", st().canvas, "<ButtonPress-2>", "-x", 100, "-y", 100});
  call({"event", "generate", st().canvas, "<B2-Motion>", "-x", 400, "-y", 300, "-state", 512});
  call({"event", "generate", st().canvas, "<ButtonRelease-2>", "-x", 400, "-y", 300});
  update();
  preview::Point moved = image_at(400, 300);
  EXPECT_NEAR(moved.x, start.x, 1e-9);
  EXPECT_NEAR(moved.y, start.y, 1e-9);
  // What shows is the image pixel the mapping names, wherever the view went.
  for (auto [x, y] : {std::pair{5, 5}, std::pair{w / 2, h / 2}, std::pair{w - 5, h - 5}}) {
    preview::Point p = image_at(x, y);
    std::vector<int> colour = shown_colour(x, y);
    EXPECT_EQ(static_cast<int>(std::floor(p.x)) % 256, colour[0]) << x << "," << y;
    EXPECT_EQ(static_cast<int>(std::floor(p.y)) % 256, colour[1]) << x << "," << y;
  }
}

TEST_F(ZoomTest, AWindowResizeKeepsTheZoomAndTheImagePointAtTheCentre) {
  open_big();
  key(st().canvas, "1");
  key(st().canvas, "plus");
  const double scale = pv().display_scale_x();
  auto [w, h] = canvas_size();
  preview::Point centre = image_at(w / 2, h / 2);
  resize_window(1670, 900);
  auto [w2, h2] = canvas_size();
  ASSERT_NE(w2, w);
  EXPECT_EQ(pv().display_scale_x(), scale);
  EXPECT_NEAR(image_at(w2 / 2, h2 / 2).x, centre.x, 1.0);
  EXPECT_NEAR(image_at(w2 / 2, h2 / 2).y, centre.y, 1.0);
}

TEST_F(ZoomTest, TheMenuZoomsAndAMoveAtZoomGoesThroughTheMapping) {
  record_popups();
  open_big();
  place("horizontal", 10, 600);
  right_press(300, 300);
  right_release(300, 300);
  call({st().preview_menu, "invoke", 9});  // 1:1
  update();
  EXPECT_EQ(pv().display_scale_x(), 1.0);
  right_press(300, 300);
  right_release(300, 300);
  call({st().preview_menu, "invoke", 6});
  update();
  EXPECT_EQ(pv().display_scale_x(), 1.25);
  // Drag the line to the row under the pointer.
  tcl().eval({"::isp::_scroll_preview", "y", "moveto", 0.5});
  update();
  int y = wy(600);
  right_press(200, y + 2);
  right_motion(200, y + 40);
  right_release(200, y + 40);
  EXPECT_NEAR(st().lines->front().y1, image_at(200, y + 40).y, 1e-9);
  call({st().preview_menu, "invoke", 8});
  update();
  EXPECT_TRUE(pv().zoom().fitted);
}

}  // namespace
}  // namespace gui_test
