#pragma once

// The sidebar panel "导出设置": how tiles are named, ordered, encoded and cut, kept between runs
// in the settings file; a naming pattern that cannot name files is shown under its entry.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/settings_file.h"
#include "base/path_style.h"
#include "export/settings.h"
#include "tk/command_table.h"
#include "tk/interp.h"
#include "tk/text_var.h"

namespace app {

/// Owns the panel's variables, widgets and commands (::isp::_export_settings_changed,
/// ::isp::reset_export_settings, ::isp::_output_dir_changed), which go with it.
class ExportSettingsPanel {
 public:
  /// changed: called after every change of the settings (valid or not).
  ExportSettingsPanel(tk::Interp& root, SettingsFile& file, base::PathStyle style,
                      std::function<void()> changed);
  ExportSettingsPanel(const ExportSettingsPanel&) = delete;
  ExportSettingsPanel& operator=(const ExportSettingsPanel&) = delete;

  /// Fills frame with the panel's widgets; px scales a size in pixels to the screen.
  void create(const std::string& frame, const std::function<int(int)>& px);
  /// Keeps the output box's text in the settings file from now on, after giving it the kept one.
  void keep_output_dir(tk::TextVar& output_dir_var);

  /// The settings as the panel shows them.
  const exporting::ExportSettings& settings() const { return settings_; }
  /// Whether both patterns can name files.
  bool valid() const { return !problem_; }
  /// The red text under the entries; empty while the patterns are valid.
  std::string problem_text() const;
  /// Back to the defaults, in the panel and in the file.
  void reset();
  /// Shows settings (a project's) and keeps them as a change in the panel would.
  void set_settings(const exporting::ExportSettings& settings);
  /// Reads the panel's variables into the settings and keeps them; runs at every change.
  void _on_change();

  std::string file_pattern_entry, folder_pattern_entry, pattern_error_label, format_box, order_box,
      first_number_box, quality_scale, jpeg_note, reset_button;

 private:
  void show(const exporting::ExportSettings& settings);
  void update_widgets();

  tk::Interp& root_;
  SettingsFile& file_;
  base::PathStyle style_;
  std::function<void()> changed_;
  exporting::ExportSettings settings_;
  std::optional<exporting::SettingsProblem> problem_;
  bool showing_ = false;  // the variables are being set from the settings
  tk::TextVar* output_dir_var_ = nullptr;
  std::optional<tk::TextVar> file_pattern_, folder_pattern_, pad_, first_, order_, format_,
      quality_, lossless_, overlap_, skip_blank_, tolerance_, trim_, manifest_, error_;
  std::unique_ptr<tk::CommandTable> commands_;
};

}  // namespace app
