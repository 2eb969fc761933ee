#pragma once

// What the window keeps of the open project, the recovery file and the template dialog.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "document/project.h"
#include "tk/command_table.h"
#include "tk/interp.h"
#include "tk/text_var.h"

namespace app {

/// How long after a change the recovery file is written, and how often at most.
inline constexpr int kRecoveryDelayMs = 5000;
inline constexpr int kRecoveryMinIntervalMs = 1000;

struct ProjectSession {
  explicit ProjectSession(tk::Interp& interp) : root(interp) {}
  /// Cancels the recovery timer and removes the recovery file: the run ends cleanly.
  ~ProjectSession();
  ProjectSession(const ProjectSession&) = delete;
  ProjectSession& operator=(const ProjectSession&) = delete;

  tk::Interp& root;
  /// The project file open in the window (none before one is saved or opened).
  std::optional<std::string> path;
  bool dirty = false;
  /// The open project's export settings, written back as read.
  base::Json export_settings = base::JsonObject{};
  /// The output box's text when the project was last opened or saved.
  std::string saved_output_dir;

  std::string recovery_file;
  /// The pending `after` of the recovery write; empty when none.
  std::string recovery_timer;
  std::chrono::steady_clock::time_point last_recovery_write{};

  // The template dialog while it is open, and the template it applies.
  std::string template_dialog;
  std::optional<tk::TextVar> template_all_var, template_selected_var;
  doc::LineTemplate pending_template;

  /// Last, so that no command outlives what it calls.
  std::unique_ptr<tk::CommandTable> commands;
};

}  // namespace app
