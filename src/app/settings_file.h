#pragma once

// The settings kept between runs: one JSON object of named values in settings.json under the
// user's configuration folder, read at start-up and written whole at every change.

#include <string>
#include <string_view>

#include "base/json.h"

namespace app {

/// $XDG_CONFIG_HOME/image-splitter/settings.json (else ~/.config/...; %APPDATA% on Windows);
/// empty when none of those is set.
std::string default_settings_path();

class SettingsFile {
 public:
  /// Reads the file at path; a missing file gives no values, and a damaged or unreadable one
  /// gives none either, with one line on standard error. An empty path keeps values in memory
  /// only. Never throws.
  explicit SettingsFile(std::string path);

  /// The value named name, or null when there is none.
  const base::Json* get(std::string_view name) const;
  /// Sets a value and writes the whole file atomically (creating its folder); a failed write
  /// is one line on standard error. Never throws.
  void set(const std::string& name, base::Json value);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  base::Json values_;
};

}  // namespace app
