// Small tooltips of the program's own: shown after the pointer rests on a widget, or on a cell
// of a list, for a while. Each tip is an entry of one Tcl array (kTooltipArray), so a label or a
// cell that shows its text shortened can put the full text there whenever it changes.

#include <string>
#include <utility>
#include <vector>

#include "app/image_splitter.h"
#include "app/screen_fit.h"
#include "ui/ellipsis.h"
#include "ui/texts.h"

namespace app {
namespace {

constexpr int kTooltipDelayMs = 600;
constexpr const char* kTooltipWindow = ".isp_tooltip";
// Holds the id that after returned while a tip waits, and the empty string otherwise;
// _tooltip_hide cancels a timer only when it finds an id here.
constexpr const char* kPendingVar = "::isp::tooltip_pending";
/// The key of the tip on show or pending, so that moving within one cell keeps it.
constexpr const char* kShownVar = "::isp::tooltip_key";

// Names one element of the array. The key is a widget's path or, for a cell, the tree, item and
// column joined by spaces as _tooltip_cell builds it.
std::string tip_entry(const std::string& key) {
  return std::string(kTooltipArray) + "(" + key + ")";
}

/// The classes of widgets a tooltip must not cover: whatever the user clicks or types into.
bool is_control(const std::string& widget_class) {
  for (const char* control :
       {"TButton", "TCheckbutton", "TRadiobutton", "TEntry", "TSpinbox", "TCombobox", "TScale",
        "Treeview", "TMenubutton", "Button", "Entry", "Text", "Listbox"}) {
    if (widget_class == control) return true;
  }
  return false;
}

}  // namespace

void ImageSplitter::set_tooltip(const std::string& widget, std::string_view tip) {
  // An existing entry doubles as the mark that the widget is already bound, so it is looked up
  // before set_var creates it. Without this check each change of text would append the four
  // scripts again. An entry with empty text still counts as bound.
  const bool bound = root.eval({"info", "exists", tip_entry(widget)}).str() == "1";
  root.set_var(tip_entry(widget), tk::Obj(tip));
  if (bound) return;
  tk::Obj enter = tk::Obj::list({"::isp::_tooltip_enter", widget});
  tk::Obj leave = tk::Obj::list({"::isp::_tooltip_leave"});
  root.eval({"bind", widget, "<Enter>", "+" + enter.str()});
  for (const char* event : {"<Leave>", "<ButtonPress>", "<KeyPress>"}) {
    root.eval({"bind", widget, event, "+" + leave.str()});
  }
}

void ImageSplitter::add_cell_tooltips(const std::string& tree) {
  // The plus sign appends to the tree's bindings instead of replacing them. Nothing here remembers
  // an earlier call, so a second one for the same tree would append the scripts twice.
  root.eval({"bind", tree, "<Motion>",
             "+" + tk::Obj::list({"::isp::_tooltip_cell", tree, "%x", "%y"}).str()});
  tk::Obj leave = tk::Obj::list({"::isp::_tooltip_leave"});
  for (const char* event : {"<Leave>", "<ButtonPress>", "<KeyPress>"}) {
    root.eval({"bind", tree, event, "+" + leave.str()});
  }
}

// Runs after the widgets are built: the paths come from members that create_widgets fills, and
// Tk's bind rejects a path that has no window.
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
  // Both variables get a value before a handler can run, since _tooltip_hide reads the first and
  // the cell handler compares its key with the second.
  root.set_var(kPendingVar, tk::Obj(""));
  root.set_var(kShownVar, tk::Obj(""));

  command("_tooltip_enter", [this](const tk::Args& args) -> tk::Reply {
    if (args.empty()) return {};
    _tooltip_hide();
    // The path serves as widget and as key alike; that equality is how _tooltip_show tells a
    // widget's tip from a cell's.
    _tooltip_schedule(args[0].str(), args[0].str());
    return {};
  });
  command("_tooltip_cell", [this](const tk::Args& args) -> tk::Reply {
    if (args.size() < 3) return {};
    const tk::Obj tree = args[0];
    const std::string item = root.eval({tree, "identify", "item", args[1], args[2]}).str();
    const std::string column = root.eval({tree, "identify", "column", args[1], args[2]}).str();
    std::string key;
    if (!item.empty() && column != "#0" && !column.empty()) {
      // Tk identifies a column by its place on display, such as #2; -id turns that into the
      // column's own name. Item I001 under column name in .t gives the key ".t I001 name".
      key = tree.str() + " " + item + " " + root.eval({tree, "column", column, "-id"}).str();
    }
    // Within one cell the key stays equal, so a running delay is not restarted and a tip on show
    // stays up. Off the cells the key is empty, which matches the empty variable once a hide has
    // run.
    if (key == root.get_var(kShownVar).str()) return {};
    _tooltip_hide();
    if (!key.empty()) _tooltip_schedule(tree.str(), key);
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

  for (const auto& [widget, tip] : tips) set_tooltip(widget, tip);
}

// Expects _tooltip_hide to have run just before: the pending id is overwritten here, and a timer
// whose id is lost could no longer be cancelled. With no entry or an empty text nothing is
// scheduled and the shown key stays empty.
void ImageSplitter::_tooltip_schedule(const std::string& widget, const std::string& key) {
  if (root.eval({"info", "exists", tip_entry(key)}).str() != "1") return;
  if (root.get_var(tip_entry(key)).str().empty()) return;
  tk::Obj pending =
      root.eval({"after", kTooltipDelayMs, tk::Obj::list({"::isp::_tooltip_show", widget, key})});
  root.set_var(kPendingVar, pending);
  root.set_var(kShownVar, tk::Obj(key));
}

void ImageSplitter::_tooltip_hide() {
  std::string pending = root.get_var(kPendingVar).str();
  if (!pending.empty()) root.eval({"after", "cancel", pending});
  root.set_var(kPendingVar, tk::Obj(""));
  root.set_var(kShownVar, tk::Obj(""));
  // The window is withdrawn, not destroyed, so _tooltip_show builds it once and then only changes
  // its text and place.
  if (root.eval({"winfo", "exists", kTooltipWindow}).str() == "1") {
    root.eval({"wm", "withdraw", kTooltipWindow});
  }
}

std::vector<WindowPlace> ImageSplitter::_controls_on_screen(const std::string& top) {
  auto number = [this](std::initializer_list<tk::Obj> words) {
    return std::stoi(root.eval(words).str());
  };
  auto area_of = [&](const std::string& w) {
    return WindowPlace{number({"winfo", "rootx", w}), number({"winfo", "rooty", w}),
                       number({"winfo", "width", w}), number({"winfo", "height", w})};
  };
  // Widgets of the sidebar show only through its canvas: what lies outside is scrolled away.
  const WindowPlace sidebar = area_of(sidebar_canvas);
  std::vector<WindowPlace> controls;
  std::vector<std::string> pending = {top};
  while (!pending.empty()) {
    const std::string w = pending.back();
    pending.pop_back();
    // A widget is viewable only if its ancestors are mapped too, so skipping it here rightly drops
    // its whole subtree.
    if (root.eval({"winfo", "viewable", w}).str() != "1") continue;
    for (const tk::Obj& child : tk::split_list(root.eval({"winfo", "children", w}))) {
      // Other toplevels (dialogs, the tooltip itself) are windows of their own.
      if (root.eval({"winfo", "toplevel", child}).str() == top) pending.push_back(child.str());
    }
    if (!is_control(root.eval({"winfo", "class", w}).str())) continue;
    WindowPlace area = area_of(w);
    if (w.rfind(sidebar_inner + ".", 0) == 0) {
      // Clips the control to the part seen through the canvas. With a sidebar from y 100 to 600, a
      // button at 580 of height 40 keeps 580 to 600, height 20; one at 620 gets lower 600, not
      // above upper 620, and is skipped.
      const int left = std::max(area.x, sidebar.x);
      const int right = std::min(area.x + area.width, sidebar.x + sidebar.width);
      const int upper = std::max(area.y, sidebar.y);
      const int lower = std::min(area.y + area.height, sidebar.y + sidebar.height);
      if (right <= left || lower <= upper) continue;
      area = {left, upper, right - left, lower - upper};
    }
    controls.push_back(area);
  }
  return controls;
}

void ImageSplitter::_tooltip_show(const std::string& widget, const std::string& key) {
  // The timer has fired, so its id is spent. The delay also gave time for the widget to be
  // destroyed or hidden and for the tip to be emptied, hence the checks made again below.
  root.set_var(kPendingVar, tk::Obj(""));
  if (root.eval({"winfo", "exists", widget}).str() != "1") return;
  if (root.eval({"winfo", "viewable", widget}).str() != "1") return;
  if (root.eval({"info", "exists", tip_entry(key)}).str() != "1") return;
  const tk::Obj tip = root.get_var(tip_entry(key));
  if (tip.str().empty()) return;
  std::string label = std::string(kTooltipWindow) + ".label";
  if (root.eval({"winfo", "exists", kTooltipWindow}).str() != "1") {
    root.eval({"toplevel", kTooltipWindow, "-class", "IspTooltip", "-borderwidth", 0});
    root.eval({"wm", "withdraw", kTooltipWindow});
    root.eval({"wm", "overrideredirect", kTooltipWindow, 1});
    root.eval({"ttk::label", label, "-style", "Tooltip.TLabel"});
    root.eval({"pack", label});
  }
  // Long texts (a file's full path) wrap rather than run off the screen.
  const int screen_width = std::stoi(root.eval({"winfo", "screenwidth", widget}).str());
  root.eval({label, "configure", "-text", tip, "-wraplength", screen_width / 2});
  // Lets Tk work out the label's new size now; otherwise the reqwidth and reqheight read below
  // could still belong to the previous text.
  root.eval({"update", "idletasks"});

  auto number = [this](std::initializer_list<tk::Obj> words) {
    return std::stoi(root.eval(words).str());
  };
  WindowPlace target{number({"winfo", "rootx", widget}), number({"winfo", "rooty", widget}),
                     number({"winfo", "width", widget}), number({"winfo", "height", widget})};
  if (key != widget) {
    // A cell of a list: the tip describes that cell, not the whole list.
    const std::size_t space = key.find(' ', widget.size() + 1);
    // For widget .t and key ".t I001 name" the item starts at 3 and the next space is at 7, so the
    // item is the 4 characters I001 and the column is name. Item ids must therefore hold no space.
    const std::string item = key.substr(widget.size() + 1, space - widget.size() - 1);
    const std::string column = key.substr(space + 1);
    std::vector<tk::Obj> box = tk::split_list(root.eval({widget, "bbox", item, column}));
    // Treeview answers bbox with an empty list when the cell is not visible, for instance scrolled
    // away; the target then stays the whole list.
    if (box.size() == 4) {
      target = {target.x + std::stoi(box[0].str()), target.y + std::stoi(box[1].str()),
                std::stoi(box[2].str()), std::stoi(box[3].str())};
    }
  }
  const WindowPlace screen{0, 0, screen_width, number({"winfo", "screenheight", widget})};
  std::vector<WindowPlace> avoid =
      _controls_on_screen(root.eval({"winfo", "toplevel", widget}).str());
  // The list a cell belongs to is not in the way of the cell's own tip.
  if (key != widget) avoid.clear();
  const auto [x, y] =
      place_tooltip(target, number({"winfo", "reqwidth", kTooltipWindow}),
                    number({"winfo", "reqheight", kTooltipWindow}), screen, avoid, px(4));
  // The plus stays even before a negative number: x = -5 gives +-5, which Tk reads as 5 pixels
  // left of the screen's left edge. Placing precedes deiconify so that the tip does not flash up
  // at its former spot.
  root.eval({"wm", "geometry", kTooltipWindow, "+" + std::to_string(x) + "+" + std::to_string(y)});
  root.eval({"wm", "deiconify", kTooltipWindow});
  root.eval({"raise", kTooltipWindow});
}

}  // namespace app
