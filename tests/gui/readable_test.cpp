// The window readable at every size: no text cut, tooltips clear of what they describe,
// indicators and arrows that grow with the text, and the window's size and place kept between
// runs. ctest runs the clipping cases again on a 1280x720, a 1366x768 and a 144-dpi screen.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/screen_fit.h"
#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

/// Walks the widget tree below a window and lists every text that does not fit where it is
/// shown: labels, buttons, check and radio buttons (required width beyond the width they got,
/// or a wrapped label taller than its height), labelled frames' captions, and treeview
/// headings and cells (text plus the cell's padding beyond the column, or a column past the
/// right edge of a tree that does not scroll sideways). A text that was ellipsised passes when its
/// tooltip holds the full text. Widgets that are not shown (folded panels, hidden windows) are not
/// looked at.
constexpr const char* kClipWalker = R"tcl(
namespace eval ::test {}
proc ::test::shown_text {w} {
  set text ""
  catch {set text [$w cget -text]}
  set var ""
  catch {set var [$w cget -textvariable]}
  if {$var ne "" && [uplevel #0 [list info exists $var]]} { set text [uplevel #0 [list set $var]] }
  return $text
}
proc ::test::font_of {w} {
  set font ""
  catch {set font [$w cget -font]}
  if {$font eq "" && [string match T* [winfo class $w]]} {
    set style [$w cget -style]
    if {$style eq ""} { set style [winfo class $w] }
    set font [ttk::style lookup $style -font]
  }
  if {$font eq ""} { set font TkDefaultFont }
  return $font
}
proc ::test::widest {font text} {
  set widest 0
  foreach line [split $text "\n"] { set widest [expr {max($widest, [font measure $font $line])}] }
  return $widest
}
proc ::test::tooltip_of {w} {
  if {[info exists ::isp::tooltip($w)]} { return $::isp::tooltip($w) }
  return ""
}
# An ellipsised text passes when the tooltip holds the whole of it: what is shown around the
# ellipsis is the start and the end of the full text.
proc ::test::ellipsised_ok {shown full} {
  set at [string first "…" $shown]
  if {$at < 0 || $full eq "" || $full eq $shown} { return 0 }
  set head [string range $shown 0 [expr {$at - 1}]]
  set tail [string range $shown [expr {$at + 1}] end]
  return [expr {[string first $head $full] == 0 &&
                [string range $full end-[expr {[string length $tail] - 1}] end] eq $tail}]
}
# What a themed widget needs for its text: a widget of its kind, style, text and image made
# without the minimum or fixed width in characters that the widget or its style may set.
proc ::test::text_need {w text wrap} {
  set class [winfo class $w]
  set command [dict get {TLabel ttk::label TButton ttk::button TCheckbutton ttk::checkbutton
                         TRadiobutton ttk::radiobutton} $class]
  set options [list -text $text -width 0]
  foreach option {-style -image -compound -padding -font} {
    if {![catch {$w cget $option} value] && $value ne ""} { lappend options $option $value }
  }
  if {$wrap > 0} { lappend options -wraplength $wrap }
  $command .clip_probe {*}$options
  set need [list [winfo reqwidth .clip_probe] [winfo reqheight .clip_probe]]
  destroy .clip_probe
  return $need
}
proc ::test::check_text_widget {w} {
  set text [::test::shown_text $w]
  if {$text eq ""} return
  set width [winfo width $w]
  set height [winfo height $w]
  set wrap 0
  catch {set wrap [$w cget -wraplength]}
  if {$wrap eq ""} { set wrap 0 }
  set tip [::test::tooltip_of $w]
  if {[string first "…" $text] >= 0 && $tip ne "" && $tip ne $text &&
      ![::test::ellipsised_ok $text $tip]} {
    lappend ::test::clipped "$w: \"$text\" is no ellipsis of its tooltip \"$tip\""
  }
  if {[string match T* [winfo class $w]]} {
    lassign [::test::text_need $w $text $wrap] need need_height
  } else {
    set need [expr {max([winfo reqwidth $w], [::test::widest [::test::font_of $w] $text])}]
    set need_height [winfo reqheight $w]
  }
  # A wrapped text's lines fall where the probe, laid out afresh, may put them a pixel wider
  # than the label itself does: a pixel is allowed there, never a cut character.
  set slack [expr {$wrap > 0 ? 1 : 0}]
  if {$need > $width + $slack || ($wrap > 0 && $need_height > $height)} {
    lappend ::test::clipped "$w: \"$text\" needs ${need}x$need_height, has ${width}x$height"
  }
}
proc ::test::check_labelframe {w} {
  if {[$w cget -labelwidget] ne ""} return
  set text [$w cget -text]
  if {$text eq ""} return
  set style [$w cget -style]
  if {$style eq ""} { set style TLabelframe }
  set font [ttk::style lookup $style.Label -font]
  if {$font eq ""} { set font TkDefaultFont }
  if {[font measure $font $text] > [winfo width $w]} {
    lappend ::test::clipped "$w: caption \"$text\" needs [font measure $font $text], has [winfo width $w]"
  }
}
proc ::test::check_tree {w} {
  set style [$w cget -style]
  if {$style eq ""} { set style Treeview }
  set head_font [ttk::style lookup Heading -font]
  if {$head_font eq ""} { set head_font TkHeadingFont }
  set cell_font [ttk::style lookup $style -font]
  if {$cell_font eq ""} { set cell_font TkDefaultFont }
  set head_pad [ttk::style lookup Heading -padding]
  if {$head_pad eq ""} { set head_pad 0 }
  lassign $head_pad hl ht hr hb
  if {$hr eq ""} { set hr $hl }
  set columns [$w cget -displaycolumns]
  if {$columns eq "#all"} { set columns [$w cget -columns] }
  if {"tree" in [$w cget -show]} { set columns [linsert $columns 0 #0] }
  set right 0
  set tree_width [winfo width $w]
  foreach column $columns {
    set cw [$w column $column -width]
    incr right $cw
    set heading [$w heading $column -text]
    if {"headings" in [$w cget -show] && $heading ne "" &&
        [font measure $head_font $heading] + $hl + $hr > $cw} {
      lappend ::test::clipped "$w heading $column: \"$heading\" needs [expr {[font measure $head_font $heading] + $hl + $hr}], has $cw"
    }
    if {$right > $tree_width + 1 && $cw > 0 && [$w cget -xscrollcommand] eq ""} {
      lappend ::test::clipped "$w column $column: ends at $right, past the tree's width $tree_width"
    }
    if {$column eq "#0"} continue
    foreach item [$w children {}] {
      set value [$w set $item $column]
      if {$value eq ""} continue
      # A cell of several lines: each line fits, or is shortened with its line of the tooltip
      # whole. The cell's own padding: 4 pixels a side in the themes here, at their scaling.
      set tips [split [::test::tooltip_of "$w $item $column"] "\n"]
      foreach line [split $value "\n"] tip $tips {
        if {[font measure $cell_font $line] + 8 > $cw && ![::test::ellipsised_ok $line $tip]} {
          lappend ::test::clipped "$w row $item column $column: \"$line\" needs [expr {[font measure $cell_font $line] + 8}], has $cw"
        }
      }
    }
  }
}
proc ::test::walk {w} {
  if {![winfo exists $w] || ![winfo viewable $w]} return
  # A widget reaching past its parent's sides is cut there, whatever it holds (a canvas scrolls
  # what it shows, and other toplevels are windows of their own).
  set parent [winfo parent $w]
  if {$parent ne "" && [winfo toplevel $w] ne $w && [winfo class $parent] ne "Canvas" &&
      ([winfo x $w] < 0 || [winfo x $w] + [winfo width $w] > [winfo width $parent])} {
    lappend ::test::clipped "$w: reaches past its parent, [winfo x $w] + [winfo width $w] in [winfo width $parent]"
  }
  switch -- [winfo class $w] {
    TLabel - TButton - TCheckbutton - TRadiobutton - Label - Button - Checkbutton - Radiobutton {
      ::test::check_text_widget $w
    }
    TLabelframe { ::test::check_labelframe $w }
    Treeview { ::test::check_tree $w }
  }
  foreach child [winfo children $w] { ::test::walk $child }
}
proc ::test::clipped_below {w} {
  set ::test::clipped {}
  ::test::walk $w
  return $::test::clipped
}
)tcl";

class ReadableTest : public AppTest {
 protected:
  /// The texts cut below window w, one line each (empty when none is).
  std::string clipped_below(const std::string& w) {
    tcl().eval_script(kClipWalker);
    std::string lines;
    for (const tk::Obj& line : tk::split_list(call({"::test::clipped_below", w}))) {
      lines += line.str() + "\n";
    }
    return lines;
  }
  int number(std::initializer_list<tk::Obj> words) { return std::stoi(str(words)); }
  /// The screen's size as the window sees it.
  std::string screen() {
    return str({"winfo", "screenwidth", "."}) + "x" + str({"winfo", "screenheight", "."}) + " at " +
           std::to_string(app_->px(96)) + " pixels an inch";
  }
  /// A list the way a user has it: long Chinese file names, large scans, lines on the first.
  void fill_window() {
    std::vector<std::string> paths = {
        make_png("2024年第三季度项目进度汇报材料扫描件第一部分.png", 2480, 3508),
        make_png("第二张图片.png", 3840, 2160),
        make_png("a.png", 120, 80),
    };
    app_->replace_image_list(paths, text::kSourceOpened);
    settle();
    add_line({0, 1000, 2480, 1000, "#FF0000", 2});
    add_line({1240, 0, 1240, 3508, "#FF0000", 2});
    app_->set_output_dir(dir_ / "一个相当长的输出目录名称/再往下一层的文件夹");
    update();
    update();
  }
};

TEST_F(ReadableTest, NoTextOfTheWindowIsCut) {
  fill_window();
  const std::string message =
      "无法打开 " +
      dir_ / "一个相当长的输出目录名称/再往下一层的文件夹/更深一层/再深一层/还有一层/最后一层/" +
      "第二个相当长的目录名称/再往下一层的文件夹/" +
      "2024年第三季度项目进度汇报材料扫描件第一部分的副本的副本.png：文件已损坏或格式不受支持";
  app_->set_status(message);
  update();
  const std::string clipped = clipped_below(".");
  EXPECT_TRUE(clipped.empty()) << screen() << ":\n" << clipped;

  // The long name was shortened where it shows, with the full text as the tooltip.
  const std::string file_value = st().sidebar_inner + ".summary_frame.item3.value";
  const std::string full_file = var("::isp::summary_file_var");
  EXPECT_NE(cget(file_value, "-text"), full_file);
  EXPECT_NE(cget(file_value, "-text").find("…"), std::string::npos);
  EXPECT_EQ(var("::isp::tooltip(" + file_value + ")"), full_file);
  const std::string name_tip = "::isp::tooltip(" + il().tree() + " image0 name)";
  EXPECT_EQ(var(name_tip), "2024年第三季度项目进度汇报材料扫描件第一部分.png");
  // The bar, where every message goes, is on show below the rest.
  EXPECT_EQ(str({"winfo", "viewable", st().status_bar}), "1");
  EXPECT_GE(number({"winfo", "height", st().status_bar}),
            number({"winfo", "reqheight", st().status_bar}));
  EXPECT_EQ(app_->status_text(), message);
  EXPECT_EQ(var("::isp::tooltip(" + st().status_bar + ")"), message);
  EXPECT_EQ(str({il().tree(), "set", "image1", "size"}), "3840 × 2160");
  // The check sees a cut text: a label and a heading squeezed on purpose.
  tcl().eval_script(
      "ttk::frame .squeeze -width 60 -height 80; grid propagate .squeeze 0; place .squeeze -x 0 -y "
      "0\n"
      "ttk::label .squeeze.label -text 很长很长很长很长的标签; grid .squeeze.label -sticky w\n"
      "ttk::treeview .squeeze.tree -columns {a} -show headings -height 1\n"
      ".squeeze.tree heading a -text 很长的列标题; .squeeze.tree column a -width 20\n"
      "grid .squeeze.tree; update");
  const std::string squeezed = clipped_below(".squeeze");
  EXPECT_NE(squeezed.find(".squeeze.label: reaches past its parent"), std::string::npos)
      << squeezed;
  EXPECT_NE(squeezed.find(".squeeze.tree heading a: \"很长的列标题\""), std::string::npos)
      << squeezed;
}

TEST_F(ReadableTest, ATooltipCoversNeitherItsWidgetNorAnotherControl) {
  fill_window();
  tcl().eval_script(R"tcl(
    proc ::test::controls {w} {
      set found {}
      foreach c [winfo children $w] {
        if {[winfo toplevel $c] ne [winfo toplevel $w] || ![winfo viewable $c]} continue
        if {[winfo class $c] in {TButton TCheckbutton TRadiobutton TEntry TSpinbox TCombobox TScale
                                 Treeview}} { lappend found $c }
        lappend found {*}[::test::controls $c]
      }
      return $found
    }
    proc ::test::box {w} {
      return [list [winfo rootx $w] [winfo rooty $w] [winfo width $w] [winfo height $w]]
    }
    proc ::test::overlap {a b} {
      lassign $a ax ay aw ah
      lassign $b bx by bw bh
      return [expr {min($ax + $aw, $bx + $bw) > max($ax, $bx) && min($ay + $ah, $by + $bh) > max($ay, $by)}]
    }
  )tcl");
  int shown = 0;
  const int screen_width = number({"winfo", "screenwidth", "."});
  const int screen_height = number({"winfo", "screenheight", "."});
  for (const tk::Obj& key : tk::split_list(call({"array", "names", "::isp::tooltip"}))) {
    const std::string widget = key.str();
    // Widgets only (cells are named with spaces), and those the user can see now.
    if (widget.find(' ') != std::string::npos || var("::isp::tooltip(" + widget + ")").empty())
      continue;
    if (widget.rfind(st().sidebar_inner, 0) == 0) {
      call({"::isp::_reveal_in_sidebar", widget});
      update();
    }
    call({"::isp::_tooltip_show", widget, widget});
    update();
    ASSERT_EQ(str({"winfo", "viewable", ".isp_tooltip"}), "1") << widget;
    const tk::Obj tip = call({"::test::box", ".isp_tooltip"});
    const std::vector<tk::Obj> box = tk::split_list(tip);
    EXPECT_GE(std::stoi(box[0].str()), 0) << widget;
    EXPECT_GE(std::stoi(box[1].str()), 0) << widget;
    EXPECT_LE(std::stoi(box[0].str()) + std::stoi(box[2].str()), screen_width) << widget;
    EXPECT_LE(std::stoi(box[1].str()) + std::stoi(box[3].str()), screen_height) << widget;
    for (const tk::Obj& control : tk::split_list(call({"::test::controls", "."}))) {
      // Scrolled out of the sidebar's view, a control is not on the screen.
      if (control.str().rfind(st().sidebar_inner, 0) == 0 &&
          str({"::test::overlap", call({"::test::box", control}),
               call({"::test::box", st().sidebar_canvas})}) != "1")
        continue;
      EXPECT_EQ(str({"::test::overlap", tip, call({"::test::box", control})}), "0")
          << "the tooltip of " << widget << " covers " << control.str();
    }
    call({"::isp::_tooltip_leave"});
    ++shown;
  }
  EXPECT_GT(shown, 20);
}

class StartupReadableTest : public ReadableTest {
 public:
  StartupReadableTest() { build_in_setup_ = false; }
};

TEST_F(StartupReadableTest, NamesGivenAtStartUpAreShortenedToTheListAsItIsLaidOut) {
  // As the command line does: the list is filled before the window is first laid out.
  window_ = app::create_main_window();
  window_.interp->route_background_errors(
      [this](const std::string& message) { background_errors_.push_back(message); });
  app_ = app::start_application(window_);
  app::import_start_paths(*app_,
                          {make_png("2024年第三季度项目进度汇报材料扫描件第一部分.png", 300, 200),
                           make_png("b.png", 30, 20)});
  settle();
  update();
  const std::string clipped = clipped_below(".");
  EXPECT_TRUE(clipped.empty()) << screen() << ":\n" << clipped;
  EXPECT_NE(str({il().tree(), "set", "image0", "name"}).find("…"), std::string::npos);
}

TEST_F(ReadableTest, AShortenedNameInTheListShowsWholeInItsTooltipBesideTheCell) {
  fill_window();
  // A screen too small for the list beside the preview starts with it folded away.
  if (st().image_pane_collapsed) {
    call({"::isp::toggle_image_pane"});
    update();
    settle();
  }
  const std::string tree = il().tree();
  call({"::isp::_reveal_in_sidebar", tree});
  update();
  const std::vector<tk::Obj> cell = tk::split_list(call({tree, "bbox", "image0", "summary"}));
  ASSERT_EQ(cell.size(), 4u);
  const int x = std::stoi(cell[0].str()) + std::stoi(cell[2].str()) / 2;
  const int y = std::stoi(cell[1].str()) + std::stoi(cell[3].str()) / 2;
  call({"event", "generate", tree, "<Motion>", "-x", x, "-y", y});
  tcl().eval_script("after 700 {set ::test::waited 1}; vwait ::test::waited");
  update();
  ASSERT_EQ(str({"winfo", "viewable", ".isp_tooltip"}), "1");
  // The narrow list's tip: the whole name over the row's details.
  EXPECT_EQ(cget(".isp_tooltip.label", "-text")
                .rfind("2024年第三季度项目进度汇报材料扫描件第一部分.png\n", 0),
            0u);
  // Not over the cell it names.
  const int tip_top = number({"winfo", "rooty", ".isp_tooltip"});
  const int tip_bottom = tip_top + number({"winfo", "height", ".isp_tooltip"});
  const int cell_top = number({"winfo", "rooty", tree}) + std::stoi(cell[1].str());
  const int cell_bottom = cell_top + std::stoi(cell[3].str());
  EXPECT_TRUE(tip_bottom <= cell_top || tip_top >= cell_bottom) << tip_top << "-" << tip_bottom;
  // A cell that fits has no tip: moving there hides it.
  const std::vector<tk::Obj> size = tk::split_list(call({tree, "bbox", "image1", "summary"}));
  call({"event", "generate", tree, "<Motion>", "-x", std::stoi(size[0].str()) + 4, "-y",
        std::stoi(size[1].str()) + 4});
  tcl().eval_script("after 700 {set ::test::waited 1}; vwait ::test::waited");
  update();
  EXPECT_EQ(str({"winfo", "viewable", ".isp_tooltip"}), "0");
}

TEST_F(ReadableTest, NoTextIsCutWithEveryPanelUnfoldedAndTheWindowAtItsMinimum) {
  fill_window();
  const std::vector<tk::Obj> minimum = tk::split_list(call({"wm", "minsize", "."}));
  resize_window(std::stoi(minimum[0].str()), std::stoi(minimum[1].str()));
  const std::string clipped = clipped_below(".");
  EXPECT_TRUE(clipped.empty()) << screen() << ":\n" << clipped;
}

TEST_F(ReadableTest, NoTextOfTheSidebarsDialogsIsCut) {
  fill_window();
  call({"::isp::open_even_grid_dialog"});
  update();
  update();
  const std::string in_grid = clipped_below(".even_grid");
  EXPECT_TRUE(in_grid.empty()) << screen() << ":\n" << in_grid;
  call({"::isp::_even_grid_cancel"});
  call({"::isp::open_gutter_settings"});
  call({"::isp::open_export_preview"});
  update();
  update();
  std::string dialogs;
  for (const tk::Obj& top : tk::split_list(call({"winfo", "children", "."}))) {
    if (str({"winfo", "toplevel", top}) == top.str() && top.str() != ".isp_tooltip") {
      dialogs += top.str() + " ";
      const std::string clipped = clipped_below(top.str());
      EXPECT_TRUE(clipped.empty()) << screen() << ":\n" << clipped;
    }
  }
  // The gutter settings and the export preview, beside the main window.
  EXPECT_GE(std::count(dialogs.begin(), dialogs.end(), ' '), 2) << dialogs;
}

/// The sizes of the theme's indicators, arrows and scrollbars, measured on real widgets, against
/// what they are at 96 dpi: equal there, and as much larger as the text on a denser screen.
TEST_F(ReadableTest, IndicatorsArrowsAndScrollbarsGrowWithTheText) {
  tcl().eval_script(R"tcl(
    ttk::checkbutton .probe_check
    ttk::radiobutton .probe_radio
    ttk::scrollbar .probe_vbar -orient vertical
    ttk::scrollbar .probe_hbar -orient horizontal
    ttk::spinbox .probe_spin -width 4
    ttk::combobox .probe_combo -width 4
    ttk::scale .probe_scale -orient horizontal
  )tcl");
  const struct {
    const char* what;
    std::vector<tk::Obj> size;
    int at_96_dpi;
  } cases[] = {
      {"check indicator", {"winfo", "reqwidth", ".probe_check"}, 21},
      {"radio indicator", {"winfo", "reqwidth", ".probe_radio"}, 21},
      {"vertical scrollbar", {"winfo", "reqwidth", ".probe_vbar"}, 14},
      {"horizontal scrollbar", {"winfo", "reqheight", ".probe_hbar"}, 14},
      {"scrollbar arrows", {"winfo", "reqheight", ".probe_vbar"}, 42},
      {"scale", {"winfo", "reqheight", ".probe_scale"}, 14},
  };
  const double scale = st().ui_scale;
  for (const auto& c : cases) {
    const int size = std::stoi(tcl().eval(c.size).str());
    if (scale == 1.0) {
      EXPECT_EQ(size, c.at_96_dpi) << c.what;
    } else {
      // Borders of a pixel stay a pixel: a little short of the full factor.
      EXPECT_GE(size, app::scale_px(c.at_96_dpi, scale) - 3) << c.what << " at " << scale;
      EXPECT_GT(size, c.at_96_dpi) << c.what << " at " << scale;
    }
  }
  // The arrows of a spinbox and a combobox: their width beyond the same entry's.
  tcl().eval_script("ttk::entry .probe_entry -width 4");
  const int entry = number({"winfo", "reqwidth", ".probe_entry"});
  for (const char* box : {".probe_spin", ".probe_combo"}) {
    const int arrow = number({"winfo", "reqwidth", box}) - entry;
    EXPECT_GE(arrow, app::scale_px(10, scale)) << box;
  }
}

TEST_F(ReadableTest, TheWindowOpensAtTheSizeAndPlaceItHadWhenClosed) {
  // The user moves the window to the lower right corner of the area the screen leaves it (the
  // screen less its panels, as no window manager names the work area here).
  update();
  const int width = number({"winfo", "width", "."});
  const int height = number({"winfo", "height", "."});
  const int x = number({"winfo", "screenwidth", "."}) - width;
  const int y =
      number({"winfo", "screenheight", "."}) - app_->px(app::kScreenReserveHeight) - height;
  call({"wm", "geometry", ".", app::geometry_text({x, y, width, height})});
  update();
  update();
  const std::string closed = str({"wm", "geometry", "."});
  close_and_reopen();
  EXPECT_EQ(str({"wm", "geometry", "."}), closed);
  // Kept in the settings file, as its text.
  std::ifstream in(app_->settings_file().path());
  std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(settings.find("\"window_geometry\": \"" + closed + "\""), std::string::npos)
      << settings;
}

TEST_F(ReadableTest, AKeptPlaceOffTheScreenOrTooLargeComesBackInside) {
  const int screen_width = number({"winfo", "screenwidth", "."});
  const int screen_height = number({"winfo", "screenheight", "."});
  for (const std::string& kept :
       {std::to_string(screen_width) + "x" + std::to_string(screen_height * 2) + "+" +
            std::to_string(screen_width * 3) + "+" + std::to_string(screen_height * 2),
        std::string("900x700+-5000+-3000")}) {
    app_->settings_file().set("window_geometry", base::Json(kept));
    app_.reset();
    window_.interp.reset();
    build();
    update();
    update();
    const std::optional<app::WindowPlace> place = app::parse_geometry(str({"wm", "geometry", "."}));
    ASSERT_TRUE(place) << kept;
    EXPECT_GE(place->x, 0) << kept;
    EXPECT_GE(place->y, 0) << kept;
    EXPECT_LE(place->x + place->width, screen_width) << kept;
    EXPECT_LE(place->y + place->height, screen_height) << kept;
    EXPECT_GE(place->width, std::stoi(tk::split_list(call({"wm", "minsize", "."}))[0].str()));
  }
}

}  // namespace
}  // namespace gui_test
