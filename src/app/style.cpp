#include <algorithm>
#include <cstdlib>
#include <set>

#include "app/font_choice.h"
#include "app/image_splitter.h"

namespace app {

std::string ImageSplitter::_pick_font_family(const std::vector<std::string>& candidates) {
  std::set<std::string> installed;
  try {
    for (const tk::Obj& family : tk::split_list(root.eval({"font", "families"}))) {
      installed.insert(family.str());
    }
  } catch (const tk::Error&) {
    installed.clear();
  }
  return pick_font_family(candidates, installed);
}

void ImageSplitter::init_style() {
  for (const char* theme : {"vista", "xpnative", "winnative", "clam"}) {
    try {
      root.eval({"ttk::style", "theme", "use", theme});
      break;
    } catch (const tk::Error&) {
      // Not a theme of this platform: try the next one.
    }
  }

  try {
    root.eval({"font", "configure", "TkDefaultFont", "-family", ui_font_family, "-size", 10});
    root.eval({"font", "configure", "TkTextFont", "-family", ui_font_family, "-size", 10});
    root.eval({"font", "configure", "TkHeadingFont", "-family", title_font_family, "-size", 10,
               "-weight", "bold"});
  } catch (const tk::Error&) {
    // The standard fonts are a nicety; the program's own fonts below still apply.
  }

  auto make_font = [this](const std::string& name, const std::string& family, int size,
                          const char* weight) {
    root.eval({"font", "create", name, "-family", family, "-size", size, "-weight", weight});
    return name;
  };
  title_font = make_font("isp_title_font", title_font_family, 18, "bold");
  subtitle_font = make_font("isp_subtitle_font", ui_font_family, 10, "normal");
  hint_font = make_font("isp_hint_font", ui_font_family, 9, "normal");
  info_font = make_font("isp_info_font", ui_font_family, 10, "normal");
  summary_font = make_font("isp_summary_font", title_font_family, 12, "bold");
  group_font = make_font("isp_group_font", title_font_family, 10, "bold");

  auto style = [this](std::initializer_list<tk::Obj> words) {
    std::vector<tk::Obj> call = {"ttk::style", "configure"};
    call.insert(call.end(), words);
    root.eval(call);
  };
  style({"Title.TLabel", "-font", title_font});
  style({"Subtitle.TLabel", "-font", subtitle_font});
  style({"Hint.TLabel", "-font", hint_font, "-foreground", "#666666"});
  style({"Info.TLabel", "-font", info_font});
  style({"Panel.TLabelframe", "-padding", px(10)});
  style({"Panel.TLabelframe.Label", "-font", group_font});
  style({"Primary.TButton", "-padding", pad(10, 7)});
  style({"Tool.TButton", "-padding", pad(8, 5)});
  style({"SummaryValue.TLabel", "-font", summary_font});
  // The lists' rows must hold a line of their font, which grows with the screen's scaling.
  const int linespace =
      std::atoi(root.eval({"font", "metrics", "TkDefaultFont", "-linespace"}).str().c_str());
  style({"Treeview", "-rowheight", std::max(px(20), linespace + px(4))});
  scale_theme_elements();
}

void ImageSplitter::scale_theme_elements() {
  // The Windows themes draw with the system's own metrics, which follow its scaling already;
  // clam draws its indicators, arrows and scrollbars at fixed pixel sizes, so they are given
  // sizes that grow with the text. The values at 96 dpi are clam's own defaults.
  if (root.eval({"ttk::style", "theme", "use"}).str() != "clam") return;
  auto style = [this](std::initializer_list<tk::Obj> words) {
    std::vector<tk::Obj> call = {"ttk::style", "configure"};
    call.insert(call.end(), words);
    root.eval(call);
  };
  const tk::Obj indicator_margin = tk::Obj::list({px(1), px(1), px(4), px(1)});
  for (const char* button : {"TCheckbutton", "TRadiobutton"}) {
    style({button, "-indicatorsize", px(10), "-indicatormargin", indicator_margin});
  }
  // A scrollbar is as thick as its arrows, and its thumb never shorter.
  style({"TScrollbar", "-arrowsize", px(14)});
  style({"TCombobox", "-arrowsize", px(14)});
  style({"TSpinbox", "-arrowsize", px(10), "-padding", tk::Obj::list({px(2), 0, px(10), 0})});
  style({"TScale", "-arrowsize", px(14), "-sliderlength", px(30)});
  style({"Treeview", "-indicatorsize", px(12)});
  style({"Sash", "-sashthickness", px(6)});
}

}  // namespace app
