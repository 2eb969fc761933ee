#pragma once

// The export plan shown before anything is written: one row per image with its tiles, sizes,
// folder and what the export will do there; the user picks the images to export.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tk/command_table.h"
#include "tk/interp.h"

namespace app {

/// One image of the plan as the window shows it.
struct PreviewRow {
  std::string image_path;
  std::string file_name, tiles, sizes, folder, status;
  bool checked = true;
};

/// The toplevel ".export_preview" ("导出预览"): a summary, a ttk::treeview with a "☑"/"☐" first
/// column toggled by a click on it or by Space on the selected rows, "开始导出" (Return) and
/// "取消" (Escape). Its commands (::isp::_preview_*) go with it.
class ExportPreviewWindow {
 public:
  /// Opens the window at once; start gets the image paths checked when "开始导出" is pressed,
  /// after the window is gone.
  ExportPreviewWindow(tk::Interp& root, std::string summary, std::vector<PreviewRow> rows,
                      std::function<void(std::vector<std::string>)> start);
  ~ExportPreviewWindow();
  ExportPreviewWindow(const ExportPreviewWindow&) = delete;
  ExportPreviewWindow& operator=(const ExportPreviewWindow&) = delete;

  static constexpr const char* kPath = ".export_preview";
  std::string tree() const { return std::string(kPath) + ".tree"; }
  /// Whether the toplevel is open.
  bool open() const;

  /// Flips the mark of row `index`.
  void toggle(std::size_t index);
  /// Flips the marks of the selected rows.
  void toggle_selected();
  /// Closes the window and hands the checked images to start.
  void start();
  void cancel();

 private:
  void show_mark(std::size_t index);

  tk::Interp& root_;
  std::vector<PreviewRow> rows_;
  std::function<void(std::vector<std::string>)> start_;
  std::unique_ptr<tk::CommandTable> commands_;
};

}  // namespace app
