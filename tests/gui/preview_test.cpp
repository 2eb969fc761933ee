// Rendering into the preview canvas, the refresh on configure events and the press mapping.

#include <algorithm>

#include "gui/harness.h"
#include "preview/mapping.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

// Renders images into the real canvas and compares the outcome with the fit computed afresh from
// the canvas's current size. Loading an image, resizing the window and update_canvas() all lead to
// a render, which sets the offsets and scales held by pv() and rebuilds the canvas items. Presses
// are then mapped back to image coordinates through those same offsets and scales plus the scroll
// position. The later tests cover how long things live: photos that are replaced, a cleared
// display, and Tcl commands that must go with the window.
class PreviewTest : public AppTest {
 protected:
  // Reads the live canvas size, so call it after a resize has taken effect and only while an image
  // is shown, since display_image is dereferenced.
  preview::Fit expected_fit() {
    return preview::fit_image(std::stoi(str({"winfo", "width", st().canvas})),
                              std::stoi(str({"winfo", "height", st().canvas})),
                              st().display_image->width(), st().display_image->height());
  }
  std::vector<std::string> item_types() {
    std::vector<std::string> types;
    // Tk lists the items in stacking order, lowest first, so the result also tells what is drawn
    // over what.
    for (const tk::Obj& item : tk::split_list(call({st().canvas, "find", "all"}))) {
      types.push_back(str({st().canvas, "type", item}));
    }
    return types;
  }
};

TEST_F(PreviewTest, LargeImageIsShrunkCentredOutlinedAndOverlaidWithLines) {
  app_->replace_image_list({make_png("big.png", 2000, 1000)}, text::kSourceOpened);
  add_line({0, 500, 2000, 500, "#00FF00", 4});
  app_->update_canvas();
  preview::Fit fit = expected_fit();
  EXPECT_LT(fit.scale, 1.0);
  EXPECT_EQ(pv().image_offset_x(), fit.offset_x);
  EXPECT_EQ(pv().image_offset_y(), fit.offset_y);
  EXPECT_DOUBLE_EQ(pv().display_scale_x(), fit.scale_x);
  EXPECT_DOUBLE_EQ(pv().display_scale_y(), fit.scale_y);
  EXPECT_EQ(str({"image", "width", pv().photo()}), std::to_string(fit.display_w));
  EXPECT_EQ(str({"image", "height", pv().photo()}), std::to_string(fit.display_h));
  // The lines must lie above the image or it would hide them; the checks below rely on this order
  // to index the items.
  EXPECT_EQ(item_types(), (std::vector<std::string>{"image", "rectangle", "line"}));

  auto items = tk::split_list(call({st().canvas, "find", "all"}));
  EXPECT_EQ(str({st().canvas, "coords", items[0]}),
            std::to_string(fit.offset_x) + ".0 " + std::to_string(fit.offset_y) + ".0");
  EXPECT_EQ(str({st().canvas, "itemcget", items[1], "-outline"}), "#c7c7c7");
  EXPECT_EQ(str({st().canvas, "itemcget", items[1], "-fill"}), "");
  // The image is shrunk but the line keeps its width of 4, so line widths are canvas pixels and do
  // not follow the scale.
  EXPECT_EQ(str({st().canvas, "itemcget", items[2], "-width"}), "4.0");
  // The scroll region spans the whole layout, including the margins around the image, not just the
  // displayed image.
  EXPECT_EQ(str({st().canvas, "cget", "-scrollregion"}),
            "0 0 " + std::to_string(fit.layout_w) + " " + std::to_string(fit.layout_h));
}

TEST_F(PreviewTest, SmallImageIsShownUnscaled) {
  app_->replace_image_list({make_png("small.png", 300, 200)}, text::kSourceOpened);
  preview::Fit fit = expected_fit();
  // The image fits the canvas with room to spare, and the fit does not enlarge it.
  EXPECT_EQ(fit.scale, 1.0);
  EXPECT_EQ(str({"image", "width", pv().photo()}), "300");
  EXPECT_EQ(pv().display_scale_x(), 1.0);
  // The photo holds the image's own pixels: x % 256, y % 256, (x + y) % 256.
  EXPECT_EQ(str({pv().photo(), "get", 17, 5}), "17 5 22");
}

TEST_F(PreviewTest, EveryResizeRendersAgainWhileAnImageIsCurrent) {
  app_->replace_image_list({make_png("big.png", 3000, 2000)}, text::kSourceOpened);
  std::string first_photo = pv().photo();
  int first_offset = pv().image_offset_x();
  resize_window(1500, 800);
  preview::Fit fit = expected_fit();
  EXPECT_EQ(pv().image_offset_x(), fit.offset_x);
  // Without this, a resize that never reached the canvas would also pass the comparison above.
  EXPECT_NE(pv().image_offset_x(), first_offset);
  EXPECT_NE(pv().photo(), first_photo);
  EXPECT_EQ(str({"image", "width", pv().photo()}), std::to_string(fit.display_w));
  // The replaced photo is gone.
  EXPECT_EQ(str({"image", "inuse", pv().photo()}), "1");
  // A Tk photo lives on until it is deleted, even with no item showing it, so each resize would
  // otherwise leak one. The -1 means that the name is not in the list.
  EXPECT_EQ(str({"lsearch", "-exact", call({"image", "names"}), first_photo}), "-1");
}

TEST_F(PreviewTest, RenderAtTheSameSizeReusesThePhotoAndRebuildsTheCanvas) {
  app_->replace_image_list({make_png("big.png", 2000, 1500)}, text::kSourceOpened);
  std::string photo = pv().photo();
  std::string before = str({st().canvas, "find", "all"});
  add_line({0, 100, 2000, 100, "#FF0000", 2});
  app_->update_canvas();
  // Only the lines changed, so the scaled pixels can be kept and the resampling saved.
  EXPECT_EQ(pv().photo(), photo);
  EXPECT_NE(str({st().canvas, "find", "all"}), before);  // every item made anew
  EXPECT_EQ(item_types(), (std::vector<std::string>{"image", "rectangle", "line"}));

  // A new list of the same size gets its own photo.
  app_->replace_image_list({make_png("other.png", 2000, 1500)}, text::kSourceOpened);
  // Equal dimensions are not enough for reuse; the photo also has to belong to the same image, or
  // the old pixels would stay on show.
  EXPECT_NE(pv().photo(), photo);
}

TEST_F(PreviewTest, ResizeWithoutImageDrawsNothingAndChangesNoText) {
  resize_window(1300, 850);
  EXPECT_EQ(str({st().canvas, "find", "all"}), "");
  EXPECT_EQ(cget(st().image_info, "-text"), text::kNoImage);
}

TEST_F(PreviewTest, PressMapsThroughOffsetsScalesAndScrollPosition) {
  // A canvas smaller than the 600 x 500 layout scrolls; the mapping must follow the view.
  app_->replace_image_list({make_png("big.png", 1200, 1000)}, text::kSourceOpened);
  // Let the canvas keep a requested height of 200 instead of stretching.
  const std::string shell_row =
      str({"dict", "get", call({"grid", "info", st().preview_shell}), "-row"});
  // With weight 0 the row takes no spare height, so the canvas height requested next takes effect.
  call({"grid", "rowconfigure", str({"winfo", "parent", st().preview_shell}), shell_row, "-weight",
        0});
  call({st().canvas, "configure", "-height", 200});
  update();
  // The canvas must be shorter than the layout, or yview would have nothing to scroll and the
  // second half would prove nothing.
  ASSERT_LT(std::stoi(str({"winfo", "height", st().canvas})), 500);
  double sx = pv().display_scale_x();
  double sy = pv().display_scale_y();
  int ox = pv().image_offset_x();
  int oy = pv().image_offset_y();

  auto at_origin = app_->_event_to_image_coords(ox + 30, oy + 40);
  ASSERT_TRUE(at_origin);
  // Dividing by the scale turns canvas pixels into image pixels: at a scale of 0.5, 30 pixels from
  // the image's edge are 60 in the image.
  EXPECT_NEAR(at_origin->first, 30 / sx, 1e-9);
  EXPECT_NEAR(at_origin->second, 40 / sy, 1e-9);

  call({st().canvas, "yview", "moveto", 0.1});
  update();
  // The canvas coordinate at the window's top edge, which is how far the view has been scrolled.
  double top = std::stod(str({st().canvas, "canvasy", 0}));
  ASSERT_GT(top, 0);
  // An event's y counts from the window's top, so the same image point now lies higher by top and
  // must map to the same result as before.
  auto scrolled = app_->_event_to_image_coords(ox + 30, oy + 40 - top);
  ASSERT_TRUE(scrolled);
  EXPECT_NEAR(scrolled->second, 40 / sy, 1e-9);
  // One pixel left of the image gives no coordinates, rather than being clamped to its edge.
  EXPECT_FALSE(app_->_event_to_image_coords(ox - 1, oy + 40 - top));
}

TEST_F(PreviewTest, ClearingEmptiesTheCanvasAndRejectsPresses) {
  app_->replace_image_list({make_png("a.png", 100, 100)}, text::kSourceOpened);
  app_->clear_preview_display();
  EXPECT_EQ(str({st().canvas, "find", "all"}), "");
  EXPECT_EQ(str({st().canvas, "cget", "-scrollregion"}), "0 0 0 0");
  EXPECT_EQ(var("::isp::summary_page_var"), text::kNoPage);
  // A point just inside the offsets is refused too, as no image is displayed to map it to.
  EXPECT_FALSE(app_->_event_to_image_coords(pv().image_offset_x() + 5, pv().image_offset_y() + 5));
}

TEST_F(PreviewTest, DestroyingTheWindowDeletesThePreviewsCommands) {
  // Copied by value, since the names are needed after the window and its preview are gone.
  const std::vector<std::string> names = pv().command_names();
  for (const char* handler :
       {"::isp::_on_left_press", "::isp::_on_left_motion", "::isp::finish_drawing",
        "::isp::_on_right_press", "::isp::_on_right_release", "::isp::_on_middle_motion",
        "::isp::_on_preview_wheel", "::isp::_on_zoom_key", "::isp::_scroll_preview",
        "::isp::_menu_zoom"}) {
    // Makes sure that the handlers are in the list at all; one missing from it would escape the
    // check after the reset.
    EXPECT_NE(std::find(names.begin(), names.end(), handler), names.end()) << handler;
  }
  // Each command must exist beforehand, or finding it absent later would say nothing about the
  // cleanup.
  for (const std::string& name : names) ASSERT_EQ(str({"info", "commands", name}), name);
  // Destroys the window but not the interpreter, which still answers the queries below; a command
  // left there could call into a destroyed object.
  app_.reset();
  for (const std::string& name : names) {
    EXPECT_EQ(str({"info", "commands", name}), "") << name << " outlived the window";
  }
}

}  // namespace
}  // namespace gui_test
