// The window on other screens: Chinese standard dialogs whatever the locale, a small screen,
// and a HiDPI screen. The small-screen and HiDPI cases run under their own X servers (see
// tests/CMakeLists.txt) and skip themselves elsewhere.

#include <cstdio>
#include <cstdlib>

#include "app/screen_fit.h"
#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

class DialogLanguageTest : public AppTest {};

TEST_F(DialogLanguageTest, StandardDialogsSpeakChinese) {
  EXPECT_EQ(str({"::msgcat::mclocale"}), "zh_cn");
  // Tk's dialogs look their texts up in the ::tk namespace.
  EXPECT_EQ(str({"namespace", "eval", "::tk", "::msgcat::mc &Open"}), "&打开");
  EXPECT_EQ(str({"namespace", "eval", "::tk", "::msgcat::mc Cancel"}), "取消");
  EXPECT_EQ(str({"namespace", "eval", "::tk", "::msgcat::mc OK"}), "确定");
}

TEST_F(DialogLanguageTest, ARealMessageBoxHasAChineseButton) {
  // Once the box is up, read its button and press it.
  tcl().eval_script(
      "proc ::test::press_ok {} {\n"
      "  if {![winfo exists .__tk__messagebox.ok]} { after 20 ::test::press_ok; return }\n"
      "  set ::test::ok_text [.__tk__messagebox.ok cget -text]\n"
      "  .__tk__messagebox.ok invoke\n"
      "}\n"
      "after 20 ::test::press_ok");
  // The toolkit's own box (tests replace tk_messageBox by a recorder).
  EXPECT_EQ(str({"::tk::MessageBox", "-parent", ".", "-message", "x", "-type", "ok"}), "ok");
  EXPECT_EQ(var("::test::ok_text"), "确定");
}

class DesktopTest : public AppTest {};

TEST_F(DesktopTest, TheWindowCarriesTheProgramsIconAtTwoSizes) {
  // What the window manager reads: _NET_WM_ICON of Tk's wrapper, the parent of ".".
  update();
  std::string command = "xprop -id \"$(xwininfo -children -id " + str({"winfo", "id", "."}) +
                        " | sed -n 's/.*Parent window id: \\(0x[0-9a-f]*\\).*/\\1/p')\"" +
                        " _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)'";
  std::string icon;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) icon += buffer;
    pclose(pipe);
  }
  EXPECT_EQ(icon, "Icon (128 x 128)\nIcon (48 x 48)\n") << command;
  EXPECT_EQ(str({"image", "width", "isp_icon128"}), "128");
  EXPECT_EQ(str({"image", "height", "isp_icon48"}), "48");
  EXPECT_EQ(str({"tk", "appname"}), "image-splitter");
  EXPECT_EQ(str({"winfo", "class", "."}), "Image-splitter");
}

class SmallScreenTest : public AppTest {
 public:
  SmallScreenTest() { build_in_setup_ = false; }
  void TearDown() override {
    AppTest::TearDown();
    if (set_work_area_) {
      EXPECT_EQ(std::system("xprop -root -remove _NET_WORKAREA"), 0);
    }
  }
  /// Builds the window; false (the test is skipped) unless the screen is 1280x720.
  bool start() {
    build();
    return str({"winfo", "screenwidth", "."}) == "1280" &&
           str({"winfo", "screenheight", "."}) == "720";
  }
  int number(std::initializer_list<tk::Obj> words) { return std::stoi(str(words)); }
  bool set_work_area_ = false;
};

TEST_F(SmallScreenTest, WithoutWindowManagerTheWindowLeavesRoomBelowAndShowsTheStatusBar) {
  if (!start()) GTEST_SKIP() << "needs a 1280x720 screen (ctest runs it on one)";
  // 1180 plus the image list's pane would not fit: the screen's width decides.
  EXPECT_EQ(str({"wm", "minsize", "."}), "1280 672");
  update();
  EXPECT_EQ(str({"winfo", "width", "."}), "1280");
  EXPECT_EQ(str({"winfo", "height", "."}), "672");
  int bottom =
      number({"winfo", "rooty", st().status_bar}) + number({"winfo", "height", st().status_bar});
  EXPECT_LE(bottom, 720);
  EXPECT_EQ(str({"winfo", "viewable", st().status_bar}), "1");
  EXPECT_GT(number({"winfo", "height", st().status_bar}), 10);
}

TEST_F(SmallScreenTest, TheWindowManagersWorkAreaDecides) {
  if (std::system("xdpyinfo | grep -q 'dimensions: *1280x720 '") != 0)
    GTEST_SKIP() << "needs a 1280x720 screen (ctest runs it on one)";
  set_work_area_ = true;
  ASSERT_EQ(std::system("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '0, 30, 1100, 650'"),
            0);
  ASSERT_TRUE(start());
  EXPECT_EQ(str({"wm", "minsize", "."}), "1100 650");
  update();
  EXPECT_EQ(str({"winfo", "width", "."}), "1100");
  EXPECT_EQ(str({"winfo", "height", "."}), "650");
}

class HiDpiTest : public AppTest {
 public:
  void SetUp() override {
    AppTest::SetUp();
    if (IsSkipped()) return;
    if (st().ui_scale != 1.5) GTEST_SKIP() << "needs a 144-dpi screen (ctest runs it on one)";
  }
};

TEST_F(HiDpiTest, PixelSizesFollowTheScaling) {
  // (1180 + the image list's pane of 270) x 720, at 1.5.
  EXPECT_EQ(str({"wm", "minsize", "."}), "2175 1080");
  EXPECT_EQ(str({"winfo", "width", st().sidebar_host}), "540");
  EXPECT_EQ(str({"ttk::style", "configure", "Primary.TButton", "-padding"}), "15 11");
  EXPECT_EQ(str({"ttk::style", "configure", "Tool.TButton", "-padding"}), "12 8");
  EXPECT_EQ(str({"ttk::style", "configure", "Panel.TLabelframe", "-padding"}), "15");
  EXPECT_EQ(cget(st().color_preview, "-width"), "33");
  EXPECT_EQ(cget(st().output_drop_label, "-padx"), "12");
  EXPECT_EQ(cget(st().output_drop_label, "-pady"), "9");
  // The lists' rows hold a line of their grown font.
  EXPECT_GE(std::stoi(str({"ttk::style", "lookup", "Treeview", "-rowheight"})),
            std::stoi(str({"font", "metrics", "TkDefaultFont", "-linespace"})));
  EXPECT_GE(std::stoi(str({"ttk::style", "lookup", "Treeview", "-rowheight"})), 30);
}

TEST_F(HiDpiTest, ALineReachesAsFarOnTheScreenAsItsStrokeGrows) {
  app_->replace_image_list({make_png("scan.png", 400, 300)}, text::kSourceOpened);
  update();
  ASSERT_EQ(pv().display_scale_y(), 1.0);
  click_image(50, 120);
  const auto hover_at = [&](int image_y) {
    const int x = pv().image_offset_x() + 50 - std::stoi(str({st().canvas, "canvasx", 0}));
    const int y = pv().image_offset_y() + image_y - std::stoi(str({st().canvas, "canvasy", 0}));
    call({"event", "generate", st().canvas, "<Motion>", "-x", x, "-y", y});
    update();
    return cget(st().canvas, "-cursor");
  };
  // 6 pixels at 96 dpi are 9 at 144 dpi.
  EXPECT_EQ(hover_at(129), "sb_v_double_arrow");
  EXPECT_EQ(hover_at(110), "crosshair");
}

/// Every label of the sidebar, with the panel it sits in.
TEST_F(HiDpiTest, NoSidebarLabelIsWiderThanItsPanel) {
  resize_window(1770, 1200);
  tcl().eval_script(
      "proc ::test::labels {w} {\n"
      "  set found {}\n"
      "  foreach c [winfo children $w] {\n"
      "    if {[winfo class $c] in {TLabel Label}} { lappend found $c }\n"
      "    lappend found {*}[::test::labels $c]\n"
      "  }\n"
      "  return $found\n"
      "}");
  int checked = 0;
  for (const tk::Obj& label : tk::split_list(call({"::test::labels", st().sidebar_inner}))) {
    std::string path = label.str();
    // The panel: the labelframe directly below sidebar_inner.
    std::string rest = path.substr(st().sidebar_inner.size() + 1);
    std::string panel = st().sidebar_inner + "." + rest.substr(0, rest.find('.'));
    int panel_width = std::stoi(str({"winfo", "width", panel}));
    int left = std::stoi(str({"winfo", "rootx", path})) - std::stoi(str({"winfo", "rootx", panel}));
    EXPECT_LE(left + std::stoi(str({"winfo", "reqwidth", path})), panel_width) << path;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

}  // namespace
}  // namespace gui_test
