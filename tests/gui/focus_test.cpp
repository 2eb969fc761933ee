// The keyboard focus never traps: zoom and paging keys reach the preview from any widget but a
// text field, and a left press on the preview takes the focus, placing a line only on the image.

#include "gui/line_fixture.h"

namespace gui_test {
namespace {

class FocusTest : public LineFixture {
 protected:
  void open_two() {
    app_->replace_image_list({make_png("a.png", 1600, 1200), make_png("b.png", 1600, 1200)},
                             text::kSourceOpened);
    update();
  }
};

TEST_F(FocusTest, ZoomAndPagingKeysWorkFromEveryWidgetButATextField) {
  open_two();
  const std::vector<std::string> widgets = {st().save_button, il().tree(), ll().tree(),
                                            st().snap_check, st().toolbar + ".zoom_in"};
  for (const std::string& widget : widgets) {
    key(widget, "plus");
    EXPECT_FALSE(pv().zoom().fitted) << widget;
    key(widget, "0");
    EXPECT_TRUE(pv().zoom().fitted) << widget;
    key(widget, "w");
    EXPECT_EQ(pv().mapping().displayed_w, pv().zoom().canvas_w) << widget;
    key(widget, "1");
    EXPECT_EQ(pv().display_scale_x(), 1.0) << widget;
    key(widget, "0");
    key(widget, "Next");
    EXPECT_EQ(st().current_index, 1) << widget;
    key(widget, "Prior");
    EXPECT_EQ(st().current_index, 0) << widget;
  }
  // A text field keeps its keys.
  key(st().output_dir_entry, "1");
  key(st().output_dir_entry, "equal");
  EXPECT_TRUE(pv().zoom().fitted);
  EXPECT_EQ(str({st().output_dir_entry, "get"}), "1=");
}

TEST_F(FocusTest, ALeftPressTakesTheFocusAndPlacesALineOnlyOnTheImage) {
  app_->replace_image_list({make_png("small.png", 200, 100)}, text::kSourceOpened);
  update();
  ASSERT_GT(pv().image_offset_x(), 10);
  // Beside the image: the focus comes to the preview, and nothing else happens.
  call({"focus", "-force", st().save_button});
  update();
  click(pv().image_offset_x() - 5, pv().image_offset_y() + 20);
  EXPECT_EQ(str({"focus"}), st().canvas);
  EXPECT_TRUE(st().lines->empty());
  // On the image the first press places a line, as always, whatever had the focus.
  call({"focus", "-force", st().save_button});
  update();
  click(wx(50), wy(40));
  EXPECT_EQ(str({"focus"}), st().canvas);
  ASSERT_EQ(st().lines->size(), 1u);
  // The preview shows that it has the focus with a ring of its own colour.
  EXPECT_GT(std::stoi(cget(st().canvas, "-highlightthickness")), 0);
  EXPECT_NE(cget(st().canvas, "-highlightcolor"), cget(st().canvas, "-highlightbackground"));
}

}  // namespace
}  // namespace gui_test
