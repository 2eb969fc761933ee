/*
 * Shows failed images in a Tk table and offers to copy their error lines, open the output folder
 * or close. The constructor registers the ::isp::_results_* commands, builds the toplevel hidden,
 * fits it to the screen and then shows it; buttons, Escape and the title bar reach the methods
 * through those commands. The table shows name and reason, while copy_errors reads the fuller
 * lines from rows_. A free function starts the desktop's file manager and is independent of the
 * class.
 */
#include "app/export_results_window.h"

#include <algorithm>

#include "app/screen_fit.h"
#include "tk/screen.h"
#include "ui/texts.h"

namespace app {

ExportResultsWindow::ExportResultsWindow(tk::Interp& root, std::vector<FailureRow> rows,
                                         std::string location, std::string folder,
                                         std::function<void(const std::string&)> open_folder)
    : root_(root),
      rows_(std::move(rows)),
      folder_(std::move(folder)),
      open_folder_(std::move(open_folder)) {
  // Wraps a method without arguments as a command handler bound to this object, so the command
  // table must go before the object does.
  auto command = [this](void (ExportResultsWindow::*method)()) {
    return tk::call_member(this, method);
  };
  commands_ = std::make_unique<tk::CommandTable>(
      root_, std::vector<tk::CommandRow>{
                 {"::isp::_results_copy", command(&ExportResultsWindow::copy_errors), true},
                 {"::isp::_results_open_folder", command(&ExportResultsWindow::open_folder), true},
                 {"::isp::_results_close", command(&ExportResultsWindow::close), true},
             });

  const std::string top = kPath;
  // The path is fixed, and Tk raises an error when a toplevel is created under a path in use.
  if (root_.eval({"winfo", "exists", top}).str() == "1") root_.eval({"destroy", top});
  root_.eval({"toplevel", top});
  // Stays hidden while it is filled and fitted; deiconify below shows it at its final size and
  // place.
  root_.eval({"wm", "withdraw", top});
  root_.eval({"wm", "title", top, text::kResultsTitle});
  root_.eval({"wm", "transient", top, "."});
  root_.eval({"wm", "protocol", top, "WM_DELETE_WINDOW", tk::Obj::list({"::isp::_results_close"})});
  const std::string body = top + ".body";
  root_.eval({"ttk::frame", body, "-padding", 10});
  root_.eval({"pack", body, "-fill", "both", "-expand", 1});

  const std::string table = top + ".table";
  root_.eval({"ttk::frame", table});
  root_.eval({"pack", table, "-in", body, "-fill", "both", "-expand", 1});
  // This path lies below table, so that frame must exist under exactly this name first. Being its
  // child, the tree needs no -in for the grid.
  const std::string tv = tree();
  root_.eval({"ttk::treeview", tv, "-columns", tk::Obj::list({"name", "reason"}), "-show",
              "headings", "-height", 12, "-selectmode", "extended", "-yscrollcommand",
              tk::Obj::list({table + ".scroll", "set"})});
  root_.eval({tv, "heading", "name", "-text", text::kResultsColumnName, "-anchor", "w"});
  root_.eval({tv, "heading", "reason", "-text", text::kResultsColumnReason, "-anchor", "w"});
  root_.eval({tv, "column", "name", "-width", 200, "-stretch", 0});
  // The reason takes up the spare width while the name column keeps its own.
  root_.eval({tv, "column", "reason", "-width", 460, "-stretch", 1});
  root_.eval({"ttk::scrollbar", table + ".scroll", "-orient", "vertical", "-command",
              tk::Obj::list({tv, "yview"})});
  root_.eval({"grid", tv, "-row", 0, "-column", 0, "-sticky", "nsew"});
  root_.eval({"grid", table + ".scroll", "-row", 0, "-column", 1, "-sticky", "ns"});
  root_.eval({"grid", "rowconfigure", table, 0, "-weight", 1});
  root_.eval({"grid", "columnconfigure", table, 0, "-weight", 1});
  for (const FailureRow& row : rows_) {
    // No id is given, so Tk makes one up; no later step needs to find a row again.
    root_.eval({tv, "insert", "", "end", "-values", tk::Obj::list({row.file_name, row.reason})});
  }

  const std::string where = top + ".where";
  root_.eval({"ttk::frame", where});
  root_.eval({"pack", where, "-in", body, "-fill", "x", "-pady", tk::Obj::list({8, 0})});
  // The location is just text for the label and is not kept; the button opens folder_, which is
  // passed separately and may differ from it.
  root_.eval({"ttk::label", where + ".location", "-text",
              text::format(text::kResultsLocation, {{"location", location}}), "-anchor", "w"});
  root_.eval({"pack", where + ".location", "-side", "left", "-fill", "x", "-expand", 1});
  root_.eval({"ttk::button", where + ".open", "-text", text::kOpenFolderButton, "-style",
              "Tool.TButton", "-command", tk::Obj::list({"::isp::_results_open_folder"})});
  root_.eval({"pack", where + ".open", "-side", "right"});

  const std::string buttons = top + ".buttons";
  root_.eval({"ttk::frame", buttons});
  root_.eval({"pack", buttons, "-in", body, "-fill", "x", "-pady", tk::Obj::list({8, 0})});
  root_.eval({"ttk::button", buttons + ".close", "-text", text::kCloseButton, "-default", "active",
              "-command", tk::Obj::list({"::isp::_results_close"})});
  // The first button packed to the right is the outermost, so the copy button stands to the left
  // of this one.
  root_.eval({"pack", buttons + ".close", "-side", "right"});
  root_.eval({"ttk::button", buttons + ".copy", "-text", text::kCopyErrorsButton, "-command",
              tk::Obj::list({"::isp::_results_copy"})});
  root_.eval({"pack", buttons + ".copy", "-side", "right", "-padx", tk::Obj::list({0, 8})});
  root_.eval({"bind", top, "<Escape>", tk::Obj::list({"::isp::_results_close"})});

  // Never taller (nor wider) than the usable area, wherever the table's rows would take it.
  const auto [width, height] =
      tk::fit_and_centre(root_, top, tk::usable_area(root_, kScreenReserveHeight));
  // The minimum is capped by the fitted size, so it cannot force the window to grow on a small
  // screen: a fit of 1000 by 150 gives a minimum of 360 by 150.
  root_.eval({"wm", "minsize", top, std::min(width, 360), std::min(height, 200)});
  root_.eval({"wm", "resizable", top, 1, 1});
  root_.eval({"wm", "deiconify", top});
  // With the focus on this button, Space closes the window.
  root_.eval({"focus", buttons + ".close"});
}

// Commands are removed before the window, so no script calls into an object that is going away.
// The errors of the Tk calls are swallowed because a destructor must not throw.
ExportResultsWindow::~ExportResultsWindow() {
  commands_.reset();
  try {
    close();
  } catch (...) {
    // The interpreter may be going already.
  }
}

void ExportResultsWindow::copy_errors() {
  std::string all;
  // Takes all the rows, whatever is selected in the table. The separator goes before a line once
  // there is text, so "a" and "b" give "a\nb" with no newline at the end.
  for (const FailureRow& row : rows_) {
    if (!all.empty()) all += "\n";
    all += row.error_line;
  }
  // "clipboard append" adds to what this application already put there, so without clearing, a
  // second copy would hold the text twice.
  root_.eval({"clipboard", "clear"});
  // The "--" ends the options, so an error text that starts with a dash is taken as data.
  root_.eval({"clipboard", "append", "--", all});
}

void ExportResultsWindow::open_folder() {
  // An empty std::function would throw when called, so without a callback the button does nothing.
  // The window stays open either way.
  if (open_folder_) open_folder_(folder_);
}

// Checks first, so it can be called again after the window is gone, as the destructor does when
// the user has already closed it.
void ExportResultsWindow::close() {
  if (root_.eval({"winfo", "exists", kPath}).str() == "1") root_.eval({"destroy", kPath});
}

void open_in_file_manager(tk::Interp& root, const std::string& folder) {
#ifdef _WIN32
  // The final "&" makes Tcl's exec return at once instead of waiting for the program to end.
  root.eval({"exec", "explorer.exe", folder, "&"});
#else
  // exec reads a word that starts with < > | or 2> as a redirection: a path never does so here.
  const std::string word = !folder.empty() && folder[0] == '/' ? folder : "./" + folder;
  // A relative path gets a "./" in front: "out" becomes "./out", "/tmp/out" stays as it is, and an
  // empty folder becomes "./", the current directory. In the background a later failure of the
  // program is not reported; only a failed start raises an error.
  root.eval({"exec", "xdg-open", word, "&"});
#endif
}

}  // namespace app
