// Small tooltips of the program's own: shown after the pointer rests on a widget for a while.

#include <string>
#include <utility>
#include <vector>

#include "app/image_splitter.h"
#include "ui/texts.h"

namespace app {
namespace {

constexpr int kTooltipDelayMs = 600;
constexpr const char* kTooltipWindow = ".isp_tooltip";
constexpr const char* kPendingVar = "::isp::tooltip_pending";

}  // namespace

void ImageSplitter::add_tooltips() {
  std::string file_frame = sidebar_inner + ".file_frame";
  const std::vector<std::pair<std::string, std::string_view>> tips = {
      {file_frame + ".open", text::kTooltipOpen},
      {save_button, text::kTooltipSave},
      {export_preview_button, text::kTooltipPreview},
      {prev_button, text::kTooltipPrev},
      {next_button, text::kTooltipNext},
      {sidebar_inner + ".action_frame.remove_last", text::kTooltipRemoveLast},
      {undo_button, text::kTooltipUndo},
      {redo_button, text::kTooltipRedo},
      {sidebar_inner + ".action_frame.copy_row.copy", text::kTooltipCopy},
      {sidebar_inner + ".action_frame.copy_row.paste", text::kTooltipPaste},
      {sidebar_inner + ".action_frame.paste_all", text::kTooltipPasteAll},
  };

  root.eval({"ttk::style", "configure", "Tooltip.TLabel", "-background", "#ffffe1", "-foreground",
             "#202020", "-relief", "solid", "-borderwidth", 1, "-padding", pad(6, 3), "-font",
             hint_font});
  root.set_var(kPendingVar, tk::Obj(""));

  command("_tooltip_enter", [this](const tk::Args& args) -> tk::Reply {
    if (args.size() < 2) return {};
    _tooltip_hide();
    tk::Obj pending = root.eval(
        {"after", kTooltipDelayMs, tk::Obj::list({"::isp::_tooltip_show", args[0], args[1]})});
    root.set_var(kPendingVar, pending);
    return {};
  });
  command("_tooltip_leave", [this](const tk::Args&) -> tk::Reply {
    _tooltip_hide();
    return {};
  });
  command("_tooltip_show", [this](const tk::Args& args) -> tk::Reply {
    if (args.size() >= 2) _tooltip_show(args[0].str(), args[1].str());
    return {};
  });

  for (const auto& [widget, tip] : tips) {
    tk::Obj enter = tk::Obj::list({"::isp::_tooltip_enter", widget, tip});
    tk::Obj leave = tk::Obj::list({"::isp::_tooltip_leave"});
    root.eval({"bind", widget, "<Enter>", "+" + enter.str()});
    for (const char* event : {"<Leave>", "<ButtonPress>", "<KeyPress>"}) {
      root.eval({"bind", widget, event, "+" + leave.str()});
    }
  }
}

void ImageSplitter::_tooltip_hide() {
  std::string pending = root.get_var(kPendingVar).str();
  if (!pending.empty()) root.eval({"after", "cancel", pending});
  root.set_var(kPendingVar, tk::Obj(""));
  if (root.eval({"winfo", "exists", kTooltipWindow}).str() == "1") {
    root.eval({"wm", "withdraw", kTooltipWindow});
  }
}

void ImageSplitter::_tooltip_show(const std::string& widget, const std::string& tip) {
  root.set_var(kPendingVar, tk::Obj(""));
  if (root.eval({"winfo", "exists", widget}).str() != "1") return;
  if (root.eval({"winfo", "viewable", widget}).str() != "1") return;
  std::string label = std::string(kTooltipWindow) + ".label";
  if (root.eval({"winfo", "exists", kTooltipWindow}).str() != "1") {
    root.eval({"toplevel", kTooltipWindow, "-class", "IspTooltip", "-borderwidth", 0});
    root.eval({"wm", "withdraw", kTooltipWindow});
    root.eval({"wm", "overrideredirect", kTooltipWindow, 1});
    root.eval({"ttk::label", label, "-style", "Tooltip.TLabel"});
    root.eval({"pack", label});
  }
  root.eval({label, "configure", "-text", tip});
  root.eval({"update", "idletasks"});

  // Below the widget, left-aligned with it, kept on the screen.
  auto number = [this](std::initializer_list<tk::Obj> words) {
    return std::stoi(root.eval(words).str());
  };
  int width = number({"winfo", "reqwidth", kTooltipWindow});
  int height = number({"winfo", "reqheight", kTooltipWindow});
  int x = number({"winfo", "rootx", widget});
  int y = number({"winfo", "rooty", widget}) + number({"winfo", "height", widget}) + px(4);
  int screen_width = number({"winfo", "screenwidth", widget});
  int screen_height = number({"winfo", "screenheight", widget});
  if (x + width > screen_width) x = screen_width - width;
  if (x < 0) x = 0;
  if (y + height > screen_height) y = number({"winfo", "rooty", widget}) - height - px(4);
  if (y < 0) y = 0;
  root.eval({"wm", "geometry", kTooltipWindow, "+" + std::to_string(x) + "+" + std::to_string(y)});
  root.eval({"wm", "deiconify", kTooltipWindow});
  root.eval({"raise", kTooltipWindow});
}

}  // namespace app
