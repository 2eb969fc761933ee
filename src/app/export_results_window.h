#pragma once

// The window that lists every image an export could not write, for exports with more failures
// than a message box can show.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tk/command_table.h"
#include "tk/interp.h"

namespace app {

/// One failed image: its file name, the reason a user reads, and its whole error line.
struct FailureRow {
  std::string file_name;
  std::string reason;
  std::string error_line;
};

/// The toplevel ".export_results" ("导出结果"): a scrolled table of the failures, the output
/// location with "打开文件夹", "复制错误信息" and "关闭". Transient for the main window, never
/// taller than the work area, resizable. Its commands (::isp::_results_*) go with it.
class ExportResultsWindow {
 public:
  /// Opens the window at once. folder: what "打开文件夹" opens; open_folder: how (the desktop's
  /// file manager in the program).
  ExportResultsWindow(tk::Interp& root, std::vector<FailureRow> rows, std::string location,
                      std::string folder, std::function<void(const std::string&)> open_folder);
  /// Destroys the toplevel if it is still open.
  ~ExportResultsWindow();
  ExportResultsWindow(const ExportResultsWindow&) = delete;
  ExportResultsWindow& operator=(const ExportResultsWindow&) = delete;

  static constexpr const char* kPath = ".export_results";
  /// The table widget.
  std::string tree() const { return std::string(kPath) + ".table.tree"; }

  /// Puts every error line, one a line, on the clipboard.
  void copy_errors();
  void open_folder();
  void close();

 private:
  tk::Interp& root_;
  std::vector<FailureRow> rows_;
  std::string folder_;
  std::function<void(const std::string&)> open_folder_;
  std::unique_ptr<tk::CommandTable> commands_;
};

/// Opens a folder in the desktop's file manager (xdg-open, or the system's own on Windows),
/// without waiting for it. Throws tk::Error when it cannot be started.
void open_in_file_manager(tk::Interp& root, const std::string& folder);

}  // namespace app
