// What the preview shows of the image to be cut: transparency over a checkerboard and a readout
// whose zoom follows every zoom step.

#include "gui/line_fixture.h"
#include "preview/checkerboard.h"

namespace gui_test {
namespace {

class PreviewLookTest : public LineFixture {
 protected:
  /// A 64 x 32 PNG, opaque red on the left half and fully transparent on the right.
  std::string make_half_clear_png() {
    const std::string path = (dir_.path() / "clear.png").string();
    call({"image", "create", "photo", "::clear_src", "-width", 64, "-height", 32});
    call({"::clear_src", "put", "#ff0000", "-to", 0, 0, 64, 32});
    tcl().eval_script(
        "for {set y 0} {$y < 32} {incr y} { for {set x 32} {$x < 64} {incr x} {"
        " ::clear_src transparency set $x $y 1 } }");
    call({"::clear_src", "write", path, "-format", "png"});
    call({"image", "delete", "::clear_src"});
    return path;
  }
  std::vector<int> photo_pixel(int x, int y) {
    std::vector<int> rgb;
    for (const tk::Obj& v : tk::split_list(call({pv().photo(), "get", x, y}))) {
      rgb.push_back(std::stoi(v.str()));
    }
    return rgb;
  }
};

TEST_F(PreviewLookTest, TransparentPixelsShowOverALightCheckerboard) {
  app_->replace_image_list({make_half_clear_png()}, text::kSourceOpened);
  update();
  ASSERT_EQ(pv().photo_width(), 64);
  EXPECT_EQ(photo_pixel(5, 5), (std::vector<int>{255, 0, 0}));
  // The squares are counted on the canvas, where the photo starts at the image offset.
  const int ox = pv().image_offset_x(), oy = pv().image_offset_y();
  bool dark = false, light = false;
  for (int x = 32; x < 64; ++x) {
    const int grey = preview::checker_grey(ox + x, oy + 3);
    EXPECT_EQ(photo_pixel(x, 3), (std::vector<int>{grey, grey, grey})) << x;
    dark = dark || grey == preview::kCheckerDark;
    light = light || grey == preview::kCheckerLight;
  }
  EXPECT_TRUE(dark && light);
  // Zoomed, only the visible part is rendered, with the same squares on the canvas.
  key(st().canvas, "w");
  ASSERT_FALSE(pv().zoom().fitted);
  std::vector<tk::Obj> items = tk::split_list(call({st().canvas, "find", "all"}));
  std::vector<tk::Obj> at = tk::split_list(call({st().canvas, "coords", items.front()}));
  const int ix = std::stoi(at[0].str()), iy = std::stoi(at[1].str());
  const int cx = pv().image_offset_x() + pv().mapping().displayed_w * 3 / 4;
  const int cy = iy + 2;
  const int grey = preview::checker_grey(cx, cy);
  EXPECT_EQ(photo_pixel(cx - ix, cy - iy), (std::vector<int>{grey, grey, grey}));
}

TEST_F(PreviewLookTest, TheReadoutsZoomFollowsEveryZoomWithoutAPointerMove) {
  app_->replace_image_list({make_png("big.png", 1600, 1200)}, text::kSourceOpened);
  update();
  hover(wx(800), wy(600));
  auto percent = [this] {
    const std::string readout = var("::isp::pointer_var");
    return readout.substr(readout.rfind(' ') + 1);
  };
  auto expected = [this] {
    return std::to_string(std::lround(pv().display_scale_x() * 100)) + "%";
  };
  ASSERT_EQ(percent(), expected());
  for (const char* step :
       {"zoom_in", "zoom_in", "zoom_actual", "zoom_out", "fit_width", "zoom_fit"}) {
    const std::string before = percent();
    call({st().toolbar + "." + step, "invoke"});
    update();
    EXPECT_EQ(percent(), expected()) << step;
    EXPECT_NE(percent(), before) << step;
  }
  key(st().canvas, "plus");
  EXPECT_EQ(percent(), expected());
}

TEST_F(PreviewLookTest, TileNumbersShowFaintlyInEachCellWhileChecked) {
  open_one();
  place("horizontal", 10, 100);
  place("vertical", 200, 10);
  EXPECT_EQ(cget(st().tile_numbers_check, "-text"), "显示分块编号");
  EXPECT_EQ(str({st().canvas, "find", "withtag", "tile_number"}), "");
  call({st().tile_numbers_check, "invoke"});
  update();
  std::vector<std::string> texts;
  for (const tk::Obj& item :
       tk::split_list(call({st().canvas, "find", "withtag", "tile_number"}))) {
    texts.push_back(str({st().canvas, "itemcget", item, "-text"}));
    EXPECT_NE(str({st().canvas, "itemcget", item, "-fill"}), "#000000");
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"0,0", "0,1", "1,0", "1,1"}));
  // Each number sits in the middle of its cell, and stays there through a new line and a zoom.
  const std::vector<double> first =
      coords(tk::split_list(call({st().canvas, "find", "withtag", "tile_number"})).front().str());
  EXPECT_EQ(first,
            (std::vector<double>{pv().image_offset_x() + 100.0, pv().image_offset_y() + 50.0}));
  place("horizontal", 10, 200);
  EXPECT_EQ(tk::split_list(call({st().canvas, "find", "withtag", "tile_number"})).size(), 6u);
  key(st().canvas, "plus");
  EXPECT_EQ(tk::split_list(call({st().canvas, "find", "withtag", "tile_number"})).size(), 6u);
  call({st().tile_numbers_check, "invoke"});
  update();
  EXPECT_EQ(str({st().canvas, "find", "withtag", "tile_number"}), "");
}

}  // namespace
}  // namespace gui_test
