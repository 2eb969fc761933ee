#pragma once

// The gutter settings window: what counts as background, the shortest gutter, stray pixels and
// where the lines go. Its values last for the session.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "document/gutter_settings.h"
#include "tk/command_table.h"
#include "tk/interp.h"
#include "tk/text_var.h"

namespace preview {

/// The modal dialog and its commands (::isp::open_gutter_settings, _gutter_settings_ok,
/// _gutter_settings_cancel, _gutter_settings_colour); closes with the object.
class GutterSettingsDialog {
 public:
  /// busy: while it says so, the dialog's commands do nothing.
  GutterSettingsDialog(tk::Interp& root, std::function<bool()> busy);
  ~GutterSettingsDialog();
  GutterSettingsDialog(const GutterSettingsDialog&) = delete;
  GutterSettingsDialog& operator=(const GutterSettingsDialog&) = delete;

  /// The settings kept; the defaults until OK changed them.
  const doc::GutterSettings& settings() const { return settings_; }
  /// Opens the dialog with the kept settings (nothing when it is open).
  void open();
  /// OK: keeps the values, or shows what is wrong in the dialog.
  void ok();
  /// Discards the values.
  void cancel();
  /// Asks for a colour with the standard dialog; a chosen one becomes the background.
  void pick_colour();
  /// The dialog's toplevel while it is open, empty otherwise.
  const std::string& window() const { return dialog_; }

 private:
  /// The values as settings, or the message saying what is wrong.
  std::optional<doc::GutterSettings> read(std::string* error) const;

  tk::Interp& root_;
  doc::GutterSettings settings_;
  std::string dialog_;
  std::optional<tk::TextVar> tolerance_var_, min_width_var_, stray_var_, background_var_,
      colour_var_, placement_var_, error_var_;
  std::unique_ptr<tk::CommandTable> commands_;
};

}  // namespace preview
