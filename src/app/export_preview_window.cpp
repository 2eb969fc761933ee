/*
 * Builds a Tk table of planned exports, keeps a mark for each row and hands the paths of the
 * marked rows to a callback. Tk events name the ::isp::_preview_* commands, whose handlers call
 * toggle, toggle_selected, start or cancel. The marks live in rows_, and the tree's first column
 * is a copy that show_mark refreshes after a change. Item ids such as "r3" lead from the tree back
 * to an index in rows_. The window path and command names are fixed, so use one instance at a
 * time.
 */
#include "app/export_preview_window.h"

#include <algorithm>
#include <cstdlib>

#include "app/screen_fit.h"
#include "tk/screen.h"
#include "ui/texts.h"

namespace app {

namespace {

// Inserting, measuring and marking rows all go through this form, so index 0 is "r0" throughout;
// index_of undoes it, and the two must change together.
std::string item_id(std::size_t index) { return "r" + std::to_string(index); }

// The row of an item id; rows.size() when it is none of them.
std::size_t index_of(const std::string& id, std::size_t count) {
  // A click below the last row yields an empty id, which ends here. With 5 rows "r4" gives 4,
  // while "r5" and "x1" both give 5, the value toggle ignores.
  if (id.size() < 2 || id[0] != 'r') return count;
  try {
    const std::size_t index = std::stoul(id.substr(1));
    return index < count ? index : count;
  } catch (const std::exception&) {
    // std::stoul throws when no digits follow the "r" and when the number is too large; both count
    // as no row.
    return count;
  }
}

}  // namespace

ExportPreviewWindow::ExportPreviewWindow(tk::Interp& root, std::string summary,
                                         std::vector<PreviewRow> rows,
                                         std::function<void(std::vector<std::string>)> start)
    : root_(root), rows_(std::move(rows)), start_(std::move(start)) {
  const std::string top = kPath;
  const std::string tv = tree();
  // Registered before the widgets, whose scripts refer to these commands by name. The handlers
  // capture this, so the table must not outlive the object.
  commands_ = std::make_unique<tk::CommandTable>(
      root_, std::vector<tk::CommandRow>{
                 {"::isp::_preview_click",
                  [this, tv](const tk::Args& args) -> tk::Reply {
                    if (args.size() < 2) return {};
                    // Only a click on the mark column flips the mark; elsewhere it selects as
                    // usual.
                    if (root_.eval({tv, "identify", "column", args[0], args[1]}).str() != "#1")
                      return {};
                    // The heading of the mark column is also in column "#1", but its region is
                    // "heading"; without this test a click there would go on to look up a row.
                    if (root_.eval({tv, "identify", "region", args[0], args[1]}).str() != "cell") {
                      return {};
                    }
                    // The item is looked up by position rather than from the selection, because
                    // the press that is being handled may not have selected its row yet.
                    toggle(index_of(root_.eval({tv, "identify", "item", args[0], args[1]}).str(),
                                    rows_.size()));
                    return {};
                  },
                  true},
                 {"::isp::_preview_toggle_selected",
                  [this](const tk::Args&) -> tk::Reply {
                    // Unlike the click handler, this one answers with a stop: the click still has
                    // to reach the tree's own selection handling, the space key does not.
                    toggle_selected();
                    return tk::Reply::stop();
                  },
                  true},
                 {"::isp::_preview_start",
                  [this](const tk::Args&) -> tk::Reply {
                    // The constructor's parameter start hides the method of the same name, so
                    // this-> is needed to reach the method.
                    this->start();
                    return {};
                  },
                  true},
                 {"::isp::_preview_cancel",
                  [this](const tk::Args&) -> tk::Reply {
                    cancel();
                    return {};
                  },
                  true},
             });

  // Tk refuses to create a widget under a path in use, so a toplevel left at this path goes first.
  if (root_.eval({"winfo", "exists", top}).str() == "1") root_.eval({"destroy", top});
  root_.eval({"toplevel", top});
  // Kept hidden until contents, column widths and position are settled, so the user does not see
  // it being laid out.
  root_.eval({"wm", "withdraw", top});
  root_.eval({"wm", "title", top, text::kPreviewTitle});
  root_.eval({"wm", "transient", top, "."});
  root_.eval(
      {"wm", "protocol", top, "WM_DELETE_WINDOW", tk::Obj::list({"::isp::_preview_cancel"})});
  const std::string body = top + ".body";
  root_.eval({"ttk::frame", body, "-padding", 10});
  root_.eval({"pack", body, "-fill", "both", "-expand", 1});
  // The label is a child of the toplevel and only placed inside body by -in. Tk stacks later
  // siblings higher, so body has to be created before whatever is packed into it, or it would
  // cover them.
  root_.eval({"ttk::label", top + ".summary", "-text", summary, "-anchor", "w"});
  root_.eval({"pack", top + ".summary", "-in", body, "-fill", "x", "-pady", tk::Obj::list({0, 8})});

  const std::string table = top + ".table";
  root_.eval({"ttk::frame", table});
  root_.eval({"pack", table, "-in", body, "-fill", "both", "-expand", 1});
  // "export" must stay the first column: the click handler knows it as "#1", and the values of
  // each inserted row follow this order.
  root_.eval({"ttk::treeview", tv, "-columns",
              tk::Obj::list({"export", "name", "tiles", "sizes", "folder", "status"}), "-show",
              "headings", "-height", 14, "-selectmode", "extended", "-yscrollcommand",
              tk::Obj::list({top + ".yscroll", "set"}), "-xscrollcommand",
              tk::Obj::list({top + ".xscroll", "set"})});
  struct Column {
    const char* id;
    std::string_view heading;
    int width;
    bool stretch;
  };
  for (const Column& column : {Column{"export", text::kPreviewColumnExport, 48, false},
                               Column{"name", text::kPreviewColumnName, 170, false},
                               Column{"tiles", text::kPreviewColumnTiles, 110, false},
                               Column{"sizes", text::kPreviewColumnSize, 150, false},
                               Column{"folder", text::kPreviewColumnFolder, 260, true},
                               Column{"status", text::kPreviewColumnStatus, 220, true}}) {
    // The width 48 doubles as the sign of the mark column, the one that is centred. Changing it
    // there, or giving it to another column, changes the alignment too.
    root_.eval({tv, "heading", column.id, "-text", column.heading, "-anchor",
                column.width == 48 ? "center" : "w"});
    root_.eval({tv, "column", column.id, "-width", column.width, "-stretch", column.stretch ? 1 : 0,
                "-anchor", column.width == 48 ? "center" : "w"});
  }
  root_.eval({"ttk::scrollbar", top + ".yscroll", "-orient", "vertical", "-command",
              tk::Obj::list({tv, "yview"})});
  root_.eval({"ttk::scrollbar", top + ".xscroll", "-orient", "horizontal", "-command",
              tk::Obj::list({tv, "xview"})});
  root_.eval({"grid", tv, "-in", table, "-row", 0, "-column", 0, "-sticky", "nsew"});
  root_.eval({"grid", top + ".yscroll", "-in", table, "-row", 0, "-column", 1, "-sticky", "ns"});
  root_.eval({"grid", top + ".xscroll", "-in", table, "-row", 1, "-column", 0, "-sticky", "ew"});
  // Only the tree's cell has weight, so extra space goes to the tree and the scrollbars keep their
  // thickness.
  root_.eval({"grid", "rowconfigure", table, 0, "-weight", 1});
  root_.eval({"grid", "columnconfigure", table, 0, "-weight", 1});
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const PreviewRow& row = rows_[i];
    root_.eval({tv, "insert", "", "end", "-id", item_id(i), "-values",
                tk::Obj::list({row.checked ? text::kPreviewChecked : text::kPreviewUnchecked,
                               row.file_name, row.tiles, row.sizes, row.folder, row.status})});
  }
  // The columns show their texts whole, at the screen's scaling; the list scrolls sideways when
  // they are wider than the window can be.
  const double scale =
      pixel_scale(std::strtod(root_.eval({"tk", "scaling"}).str().c_str(), nullptr));
  // A style lookup gives an empty string when the theme sets no font; a named Tk font then stands
  // in, so that measuring has a font to work with.
  auto font_of = [this](const char* style, const char* fallback) {
    std::string font = root_.eval({"ttk::style", "lookup", style, "-font"}).str();
    return font.empty() ? std::string(fallback) : font;
  };
  const std::string heading_font = font_of("Heading", "TkHeadingFont");
  const std::string cell_font = font_of("Treeview", "TkDefaultFont");
  auto measure = [this](const std::string& font, const tk::Obj& text) {
    return std::stoi(root_.eval({"font", "measure", font, text}).str());
  };
  for (const tk::Obj& column : tk::split_list(root_.eval({tv, "cget", "-columns"}))) {
    // Starts from the larger of the scaled design width and the heading plus padding; the loop
    // below then widens it for the cells. With a scaled width of 110, a heading of 60, padding of
    // 12 and a widest cell of 130, this gives max(110, 72) = 110 and then max(110, 142) = 142.
    int width = std::max(
        scale_px(std::stoi(root_.eval({tv, "column", column, "-width"}).str()), scale),
        measure(heading_font, root_.eval({tv, "heading", column, "-text"})) + scale_px(12, scale));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // "set" with an item and a column but no value reads the cell, so what is measured is the
      // text the tree really shows.
      width = std::max(width, measure(cell_font, root_.eval({tv, "set", item_id(i), column})) +
                                  scale_px(12, scale));
    }
    root_.eval({tv, "column", column, "-width", width});
  }
  // Tk replaces %x and %y with the pointer position inside the tree; they arrive as args[0] and
  // args[1] of the click command.
  root_.eval({"bind", tv, "<ButtonPress-1>", tk::Obj::list({"::isp::_preview_click", "%x", "%y"})});
  root_.eval({"bind", tv, "<Key-space>", tk::Obj::list({"::isp::_preview_toggle_selected"})});

  const std::string buttons = top + ".buttons";
  root_.eval({"ttk::frame", buttons});
  root_.eval({"pack", buttons, "-in", body, "-fill", "x", "-pady", tk::Obj::list({8, 0})});
  root_.eval({"ttk::button", buttons + ".cancel", "-text", text::kCancel, "-command",
              tk::Obj::list({"::isp::_preview_cancel"})});
  // Packed from the right, so the button packed first ends up outermost and the start button
  // stands to its left.
  root_.eval({"pack", buttons + ".cancel", "-side", "right"});
  root_.eval({"ttk::button", buttons + ".start", "-text", text::kStartExportButton, "-default",
              "active", "-style", "Primary.TButton", "-command",
              tk::Obj::list({"::isp::_preview_start"})});
  root_.eval({"pack", buttons + ".start", "-side", "right", "-padx", tk::Obj::list({0, 8})});
  // "-default active" only affects how the button is drawn; these bindings make the keys work. The
  // keypad's Enter is a keysym of its own and needs its own binding.
  root_.eval({"bind", top, "<Return>", tk::Obj::list({"::isp::_preview_start"})});
  root_.eval({"bind", top, "<KP_Enter>", tk::Obj::list({"::isp::_preview_start"})});
  root_.eval({"bind", top, "<Escape>", tk::Obj::list({"::isp::_preview_cancel"})});

  // Never beyond the usable area of the screen.
  tk::fit_and_centre(root_, top, tk::usable_area(root_, kScreenReserveHeight));
  root_.eval({"wm", "deiconify", top});
  // Without rows there is no item "r0", and Tk would raise an error for the unknown id.
  if (!rows_.empty()) {
    root_.eval({tv, "focus", item_id(0)});
    root_.eval({tv, "selection", "set", item_id(0)});
  }
  // Keyboard focus on the tree, together with the selected first row, lets Space flip a mark at
  // once.
  root_.eval({"focus", tv});
}

// The commands go first, so that no Tk script can reach the object while it is being torn down. An
// exception leaving a destructor would end the program, hence the catch around the Tk calls.
ExportPreviewWindow::~ExportPreviewWindow() {
  commands_.reset();
  try {
    if (open()) root_.eval({"destroy", kPath});
  } catch (...) {
    // The interpreter may be going already.
  }
}

// Asks Tk instead of keeping a flag, so the answer stays right when the toplevel is destroyed by
// other means.
bool ExportPreviewWindow::open() const {
  return root_.eval({"winfo", "exists", kPath}).str() == "1";
}

// Needs a valid index and an existing tree; toggle checks the index before calling.
void ExportPreviewWindow::show_mark(std::size_t index) {
  root_.eval({tree(), "set", item_id(index), "export",
              rows_[index].checked ? text::kPreviewChecked : text::kPreviewUnchecked});
}

void ExportPreviewWindow::toggle(std::size_t index) {
  if (index >= rows_.size()) return;
  rows_[index].checked = !rows_[index].checked;
  show_mark(index);
}

void ExportPreviewWindow::toggle_selected() {
  // Each selected row is flipped on its own, so a mixed selection is inverted and not made
  // uniform: marked r0 and unmarked r1 become unmarked r0 and marked r1.
  for (const tk::Obj& id : tk::split_list(root_.eval({tree(), "selection"}))) {
    toggle(index_of(id.str(), rows_.size()));
  }
}

void ExportPreviewWindow::start() {
  std::vector<std::string> chosen;
  for (const PreviewRow& row : rows_) {
    if (row.checked) chosen.push_back(row.image_path);
  }
  // The window closes before the callback runs, so whatever the callback shows does not compete
  // with it. The callback is also called when no row is marked, with an empty list.
  cancel();
  if (start_) start_(std::move(chosen));
}

// Closes without telling the callback, which is why start can reuse it. A second call finds no
// window and does nothing; rows_ and the commands stay until the destructor.
void ExportPreviewWindow::cancel() {
  if (open()) root_.eval({"destroy", kPath});
}

}  // namespace app
