// The image list's pane left of the preview: its sash and collapse button, thumbnails made in the
// background, names shortened in the middle with the full name as a tooltip.

#include <vips/vips8>

#include "gui/many_fixture.h"
#include "preview/mapping.h"

namespace gui_test {
namespace {

// Checks the pane around the image list by asking Tk for real widths, mapping states and photo
// sizes. Layout changes take effect in the event loop, so update() has to run before a moved sash
// is measured. Thumbnails are made in the background, so settle() must come before they are looked
// up. A width set with the sash is followed through folding, unfolding and closing the window, and
// has to come back unchanged.
class ImagePaneTest : public ManyImagesTest {
 protected:
  int number(std::initializer_list<tk::Obj> words) { return std::stoi(str(words)); }
  int root_x(const std::string& widget) { return number({"winfo", "rootx", widget}); }
  // The pixel at (x, y) gets the value x + y, and the cast to 8 bits clips it at 255: (100, 50)
  // gives 150, (600, 800) gives 255. The same band is used three times, so the picture is grey.
  std::string make_jpeg(const std::string& name, int width, int height) {
    std::string path = dir_ / name;
    vips::VImage xy = vips::VImage::xyz(width, height);
    vips::VImage band = (xy.extract_band(0) + xy.extract_band(1)).cast(VIPS_FORMAT_UCHAR);
    band.bandjoin(band).bandjoin(band).jpegsave(path.c_str());
    return path;
  }
  std::pair<int, int> photo_size(const std::string& photo) {
    return {number({"image", "width", photo}), number({"image", "height", photo})};
  }
};

TEST_F(ImagePaneTest, ThePaneSitsLeftOfThePreviewAndCollapsesWithItsButtonAndF9) {
  update();
  const std::string list_frame = st().image_list_pane + ".image_list_frame";
  EXPECT_EQ(str({"winfo", "class", st().image_pane}), "TPanedwindow");
  EXPECT_EQ(str({st().image_pane, "cget", "-orient"}), "horizontal");
  // The panes command lists its children from left to right, so this fixes the order as well: the
  // image list first, then the parent of the preview shell.
  EXPECT_EQ(str({st().image_pane, "panes"}),
            st().image_list_pane + " " + str({"winfo", "parent", st().preview_shell}));
  EXPECT_LT(root_x(il().tree()), root_x(st().canvas));
  EXPECT_EQ(number({"winfo", "width", st().image_list_pane}), 240);
  EXPECT_EQ(cget(st().pane_toggle, "-text"), "◀");

  // The sash moves; the preview keeps the width its fitted layout needs.
  call({st().image_pane, "sashpos", 0, 320});
  // The sashpos command moves the sash without any mouse event. The generated release stands for
  // the end of a drag, so that whatever is bound to it runs too.
  call({"event", "generate", st().image_pane, "<ButtonRelease-1>", "-x", 320, "-y", 50});
  update();
  EXPECT_EQ(number({"winfo", "width", st().image_list_pane}), 320);
  call({st().image_pane, "sashpos", 0, 2000});
  call({"event", "generate", st().image_pane, "<ButtonRelease-1>", "-x", 900, "-y", 50});
  update();
  // The sash was asked to go to 2000, but the preview's minimum width takes precedence and limits
  // how wide the list can become.
  EXPECT_GE(number({"winfo", "width", st().canvas}), preview::kMinLayoutWidth);

  call({st().image_pane, "sashpos", 0, 300});
  update();
  // Measured with the list at 300, as the reference for both directions: folding must widen the
  // canvas by more than 250, and unfolding must bring back exactly this value.
  const int canvas = number({"winfo", "width", st().canvas});
  invoke(st().pane_toggle);
  EXPECT_EQ(cget(st().pane_toggle, "-text"), "▶");
  EXPECT_EQ(str({"winfo", "ismapped", il().tree()}), "0");
  EXPECT_GT(number({"winfo", "width", st().canvas}), canvas + 250);
  // F9 brings it back at the width it had, from wherever the focus is but a text field.
  call({"focus", "-force", st().save_button});
  call({"event", "generate", st().save_button, "<Key-F9>"});
  update();
  EXPECT_EQ(cget(st().pane_toggle, "-text"), "◀");
  EXPECT_EQ(str({"winfo", "ismapped", il().tree()}), "1");
  EXPECT_EQ(number({"winfo", "width", st().image_list_pane}), 300);
  EXPECT_EQ(number({"winfo", "width", st().canvas}), canvas);
  // The list is tried as well because a tree widget has key bindings of its own; F9 has to fold
  // the pane from there too.
  call({"focus", "-force", il().tree()});
  call({"event", "generate", il().tree(), "<Key-F9>"});
  update();
  EXPECT_EQ(cget(st().pane_toggle, "-text"), "▶");
}

TEST_F(ImagePaneTest, ThePaneOpensAsWideAndAsFoldedAsTheWindowClosedWithIt) {
  update();
  call({st().image_pane, "sashpos", 0, 330});
  call({"event", "generate", st().image_pane, "<ButtonRelease-1>", "-x", 330, "-y", 50});
  update();
  // 330 differs from the 240 a fresh window starts with, so a reopened window that fell back to
  // the default width would be noticed.
  ASSERT_EQ(number({"winfo", "width", st().image_list_pane}), 330);
  close_and_reopen();
  EXPECT_EQ(number({"winfo", "width", st().image_list_pane}), 330);
  EXPECT_EQ(cget(st().pane_toggle, "-text"), "◀");

  // Folded when closed: folded when opened, and F9 brings it back at its kept width.
  invoke(st().pane_toggle);
  // The window closes while the list is hidden. The folded state and the width have to be kept
  // separately, or the 330 would be lost and unfolding could not restore it.
  close_and_reopen();
  EXPECT_EQ(cget(st().pane_toggle, "-text"), "▶");
  EXPECT_EQ(str({"winfo", "ismapped", il().tree()}), "0");
  invoke(st().pane_toggle);
  update();
  EXPECT_EQ(number({"winfo", "width", st().image_list_pane}), 330);
}

TEST_F(ImagePaneTest, ThumbnailsArriveForPngAndJpegAndADamagedFileGetsNone) {
  const std::string png = make_png("wide.png", 200, 100);
  const std::string jpeg = make_jpeg("photo.jpg", 1200, 1600);
  const std::string small = make_png("small.png", 20, 30);
  const std::string broken = make_broken("broken.png");
  const std::string cut = make_cut_png("cut.png", 100, 100);
  open({png, jpeg, small, broken, cut});
  settle();
  EXPECT_EQ(il().thumbnails_pending(), 0u);
  struct Case {
    std::string path;
    std::pair<int, int> size;
  };
  // Thumbnails fit into 64 x 64 with their proportions kept, and small images are not enlarged.
  // 200 x 100 is scaled by 0.32 to 64 x 32, 1200 x 1600 by 0.04 to 48 x 64, and 20 x 30 stays as
  // it is.
  for (const Case& c : {Case{png, {64, 32}}, Case{jpeg, {48, 64}}, Case{small, {20, 30}}}) {
    const std::string photo = il().thumbnail_of(c.path);
    ASSERT_NE(photo, "") << c.path;
    EXPECT_EQ(photo_size(photo), c.size) << c.path;
  }
  EXPECT_EQ(str({il().tree(), "item", "image0", "-image"}), il().thumbnail_of(png));
  // The tallest thumbnail is 64 pixels high, so a row of 70 shows it whole with 6 to spare.
  EXPECT_EQ(number({"ttk::style", "configure", "Thumbnails.Treeview", "-rowheight"}), 70);
  // The JPEG's thumbnail is its picture: a gradient darker at the top left.
  const auto pixel = [&](int x, int y) {
    // A photo's get returns the colour channels as a list. The first is enough because the picture
    // is grey.
    return number({"lindex", call({il().thumbnail_of(jpeg), "get", x, y}), 0});
  };
  // One thumbnail pixel covers 25 source pixels. (2, 2) lies near source (60, 60), a value around
  // 120, while (40, 60) lies near (1000, 1500), where the gradient is clipped to 255.
  EXPECT_LT(pixel(2, 2), pixel(40, 60));
  for (const std::string& bad : {broken, cut}) {
    EXPECT_EQ(il().thumbnail_of(bad), "") << bad;
  }
  // Row ids count from 0 in list order, so image3 is broken.png.
  EXPECT_EQ(str({il().tree(), "item", "image3", "-image"}), "");
  EXPECT_EQ(row(3)[2], "无法打开");

  // A new list drops the old thumbnails and gets its own.
  const std::string old_photo = il().thumbnail_of(png);
  answer_questions(true);
  open({small});
  settle();
  EXPECT_EQ(il().thumbnail_of(png), "");
  // A Tk photo lives in the interpreter until it is deleted, even when no row uses it. The result
  // -1 means the name is gone, so old thumbnails do not pile up with each new list.
  EXPECT_EQ(str({"lsearch", "-exact", call({"image", "names"}), old_photo}), "-1");
  EXPECT_NE(il().thumbnail_of(small), "");
}

TEST_F(ImagePaneTest, ANarrowListShowsNameOverDetailsShortenedWithTheWholeAsATooltip) {
  const std::string long_name = "a_very_long_holiday_photo_name_from_the_camera_0001.png";
  const std::string path = make_png(long_name, 40, 30);
  const std::string short_path = make_png("b.png", 40, 30);
  open({path, short_path});
  settle();
  const std::string tree = il().tree();
  EXPECT_EQ(str({tree, "cget", "-displaycolumns"}), "summary");
  const std::vector<tk::Obj> lines =
      tk::split_list(call({"split", call({tree, "set", "image0", "summary"}), "\n"}));
  ASSERT_EQ(lines.size(), 3u);
  const std::string shown = lines[0].str();
  // Shortening takes characters from the middle: the start and the extension survive, with the
  // ellipsis somewhere between them.
  EXPECT_EQ(shown.substr(0, 3), "a_v");
  EXPECT_EQ(shown.substr(shown.size() - 4), ".png");
  EXPECT_NE(shown.find("…"), std::string::npos);
  EXPECT_EQ(lines[1].str() + "\n" + lines[2].str(), "40 × 30\n线条 0");
  const std::string tips = "::isp::tooltip";
  // Tooltip texts are stored under a key of widget, row and column. The entry has the full name
  // and otherwise the same lines as the cell.
  EXPECT_EQ(str({"set", tips + "(" + tree + " image0 summary)"}), long_name + "\n40 × 30\n线条 0");
  EXPECT_EQ(str({tree, "set", "image1", "summary"}), "b.png\n40 × 30\n线条 0");
  // The short name fits, so this cell has no tooltip entry at all; only shortened text gets one.
  EXPECT_EQ(str({"array", "names", tips, tree + " image1 summary"}), "");

  // A list wide enough for every column shows them side by side, the whole name fitting.
  call({"wm", "geometry", ".", "2400x1000"});
  update();
  call({st().image_pane, "sashpos", 0, 700});
  update();
  settle();
  EXPECT_EQ(str({tree, "cget", "-displaycolumns"}), "number name size lines");
  EXPECT_EQ(row(0)[1], long_name);
}

}  // namespace
}  // namespace gui_test
