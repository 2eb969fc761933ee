// The window's side of project files, the recovery file and line templates: buttons, dialogs,
// the title, the recovery timer and the start-up question.

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <set>

#include "app/image_splitter.h"
#include "base/path_parts.h"
#include "document/even_grid.h"
#include "document/project.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/native_text.h"
#include "platform/state_folder.h"
#include "ui/failure_text.h"
#include "ui/texts.h"

namespace app {

namespace {

// Builds a script as a proper Tcl list, so a word holding spaces or brackets is still one argument
// when Tcl runs the callback later.
tk::Obj cmd(std::initializer_list<tk::Obj> words) { return tk::Obj::list(words); }

/// The export settings as a project keeps them: the panel's, over the members read from the
/// project that this version does not know.
base::Json project_settings(const base::Json& kept, const exporting::ExportSettings& settings) {
  // Anything but an object is replaced by an empty one, because the loops below need members to
  // walk.
  base::Json merged = kept.kind() == base::Json::Kind::object ? kept : base::JsonObject{};
  const base::Json current = exporting::to_json(settings);
  // The panel wins for the names it knows, and other members stay as they were. For example, kept
  // {"a":1,"x":2} with current {"a":3,"b":4} gives {"a":3,"x":2,"b":4}.
  for (const auto& [name, value] : current.as_object()) {
    bool replaced = false;
    for (auto& [key, member] : merged.as_object()) {
      if (key == name) {
        member = value;
        replaced = true;
      }
    }
    if (!replaced) merged.set(name, value);
  }
  return merged;
}

/// The reason a user reads for a refused project or template file.
std::string refusal_reason(const doc::ProjectError& e, bool is_template) {
  // What e.what() holds depends on the failure: it fills in the detail for a damaged file but the
  // version for a newer one. For a file of the wrong kind it is not used at all.
  switch (e.failure()) {
    case doc::ProjectFailure::unreadable:
      return failure_text(e.cause(), base::FileAccess::read, e.what());
    case doc::ProjectFailure::damaged:
      return text::format(text::kProjectDamaged, {{"detail", e.what()}});
    case doc::ProjectFailure::newer_version:
      return text::format(text::kProjectNewer, {{"version", e.what()}});
    case doc::ProjectFailure::not_a_project:
      return std::string(is_template ? text::kNotATemplate : text::kNotAProject);
  }
  return e.what();
}

tk::Obj file_types(std::string_view label, std::string_view extension) {
  // Tk wants a list of types, each a label with its own list of patterns, hence the three nested
  // lists. An extension ".ext" becomes the pattern "*.ext".
  return tk::Obj::list(
      {tk::Obj::list({label, tk::Obj::list({std::string("*") + std::string(extension)})})});
}

void remove_file(const std::string& path) {
  // The result of the removal is ignored, so a file that is already gone is no error. An empty
  // path stands for "no recovery file".
  if (!path.empty()) std::remove(platform::to_native(path).c_str());
}

}  // namespace

ProjectSession::~ProjectSession() {
  try {
    // A timer left pending would still call the recovery command after the session is gone. The
    // call may throw, and an exception leaving a destructor would end the program, so it is caught
    // here.
    if (!recovery_timer.empty()) root.eval({"after", "cancel", recovery_timer});
  } catch (...) {
    // The interpreter may be going already; the timer goes with it.
  }
  // Outside the try block, so the file is removed even when cancelling the timer failed.
  remove_file(recovery_file);
}

void ImageSplitter::create_project_session() {
  project_ = std::make_unique<ProjectSession>(root);
  project_->recovery_file = recovery_path();
  // Turns a member function without parameters into a command row: the Tcl arguments are ignored
  // and the reply is empty. The lambdas keep this, so the command table must not outlive the
  // window.
  auto plain = [this](const char* name, void (ImageSplitter::*method)()) {
    return tk::CommandRow{std::string("::isp::") + name,
                          [this, method](const tk::Args&) -> tk::Reply {
                            (this->*method)();
                            return {};
                          },
                          false};
  };
  std::vector<tk::CommandRow> rows = {
      plain("save_project", &ImageSplitter::save_project),
      plain("open_project", &ImageSplitter::open_project),
      plain("save_line_template", &ImageSplitter::save_line_template),
      plain("apply_line_template", &ImageSplitter::apply_line_template),
      plain("_template_dialog_ok", &ImageSplitter::_template_dialog_ok),
      plain("_template_dialog_cancel", &ImageSplitter::_template_dialog_cancel),
      // The timer's write waits for no export: the lines are what they are.
      {"::isp::_write_recovery",
       [this](const tk::Args&) -> tk::Reply {
         // The timer has fired, so its id is spent. It must be cleared before the write: both
         // project_changed and write_recovery_now start a timer only when the id is empty, and a
         // stale one would stop all later recovery writes.
         project_->recovery_timer.clear();
         write_recovery_now();
         return {};
       },
       true},
      {"::isp::_project_output_dir_changed",
       [this](const tk::Args&) -> tk::Reply {
         // The variable trace fires on every write to the output box, so the text is compared with
         // what was last opened or saved. Without an open project file there is nothing to mark as
         // changed.
         if (project_->path && output_dir_var().get() != project_->saved_output_dir) {
           project_changed();
         }
         return {};
       },
       true},
  };
  project_->commands =
      std::make_unique<tk::CommandTable>(root, std::move(rows), [this] { return export_busy(); });
}

void ImageSplitter::create_project_buttons(const std::string& frame, int row) {
  auto& t = root;
  // Tcl adds the variable's name, index and operation to the command of a trace; the handler
  // accepts these arguments and does not use them.
  root.eval({"trace", "add", "variable", output_dir_var().name(), "write",
             cmd({"::isp::_project_output_dir_changed"})});
  // Each entry pairs a frame name with its two buttons, label and command. The loops below index
  // it together with the name arrays, so all of them must keep the same order.
  const std::pair<std::string, std::array<std::pair<std::string_view, const char*>, 2>> rows[] = {
      {"project_row",
       {{{text::kSaveProjectButton, "::isp::save_project"},
         {text::kOpenProjectButton, "::isp::open_project"}}}},
      {"template_row",
       {{{text::kSaveTemplateButton, "::isp::save_line_template"},
         {text::kApplyTemplateButton, "::isp::apply_line_template"}}}},
  };
  const char* names[] = {"save", "open"};
  const char* template_names[] = {"save", "apply"};
  for (std::size_t r = 0; r < 2; ++r) {
    const std::string row_frame = frame + "." + rows[r].first;
    t.eval({"ttk::frame", row_frame});
    t.eval({"grid", row_frame, "-row", row + static_cast<int>(r), "-column", 0, "-columnspan", 2,
            "-sticky", "ew", "-pady", pad(6, 0)});
    for (int c = 0; c < 2; ++c) {
      // Equal weight and a shared uniform group keep both columns the same width, however long the
      // button labels are.
      t.eval({"grid", "columnconfigure", row_frame, c, "-weight", 1, "-uniform", "project"});
      // For example, r = 1 and c = 1 give the button "template_row.apply", inside the frame placed
      // at row + 1.
      const std::string button = row_frame + "." + (r == 0 ? names[c] : template_names[c]);
      t.eval({"ttk::button", button, "-text", rows[r].second[c].first, "-style", "Tool.TButton",
              "-command", cmd({rows[r].second[c].second})});
      // The padding lies only on the inner sides, so the outer edges of the buttons line up with
      // the frame.
      t.eval({"grid", button, "-row", 0, "-column", c, "-sticky", "ew", "-padx",
              c == 0 ? pad(0, 4) : pad(4, 0)});
    }
  }
}

// An empty result switches recovery off: no timer is started, no file is written and no question
// is asked at start-up.
std::string ImageSplitter::recovery_path() const {
  const std::string folder = platform::state_folder();
  if (folder.empty()) return {};
  return base::join_path(folder, "recovery.isproj", platform.path_style);
}

void ImageSplitter::update_window_title() {
  std::string title(text::kWindowTitle);
  title += "  ";
  title += text::kWebAddress;
  // The star needs an open project file; work that belongs to no file shows neither a name nor a
  // star.
  if (project_->path) {
    title += " - " + base::file_name(*project_->path, platform.path_style);
    if (project_->dirty) title += "*";
  }
  root.eval({"wm", "title", ".", title});
}

void ImageSplitter::project_changed() {
  // Called from the constructor's first list too, before the session exists.
  if (!project_) return;
  // The dirty flag is raised only for a project that has a file, which confirm_closing_project
  // depends on. The title is redrawn on the first change only, since later ones would not alter
  // it.
  if (project_->path && !project_->dirty) {
    project_->dirty = true;
    update_window_title();
  }
  // A pending timer is left to run, not restarted, so steady editing cannot put the write off.
  // With changes at 0 s and 3 s, one write at 5 s covers both, because the snapshot is taken when
  // the timer fires.
  if (project_->recovery_timer.empty() && !project_->recovery_file.empty()) {
    project_->recovery_timer =
        root.eval({"after", kRecoveryDelayMs, cmd({"::isp::_write_recovery"})}).str();
  }
}

// Writes a snapshot of the work, removes the file when there is nothing to recover, or postpones
// itself if the last write was too recent.
void ImageSplitter::write_recovery_now() {
  const std::string& file = project_->recovery_file;
  if (file.empty()) return;
  // With all lines exported and the project unchanged, an older recovery file would only offer
  // stale work at the next start.
  if (!has_unexported_lines() && !project_->dirty) {
    remove_file(file);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - project_->last_recovery_write)
          .count();
  // Too soon after the last write, the rest of the interval is waited out. If 400 ms have passed,
  // the timer is set for 600 ms; if one is already pending, that one does the write.
  if (since < kRecoveryMinIntervalMs) {
    if (project_->recovery_timer.empty()) {
      project_->recovery_timer =
          root.eval({"after", static_cast<int>(kRecoveryMinIntervalMs - since),
                     cmd({"::isp::_write_recovery"})})
              .str();
    }
    return;
  }
  // Noted before the attempt, so a write that fails also counts towards the minimum interval.
  project_->last_recovery_write = now;
  // The snapshot is taken from the document, so the lines being edited have to be stored there
  // first.
  _persist_current_lines();
  // Only sizes that the image list already knows are used, and an image with any other state goes
  // in without one. A real save asks image_size_of instead.
  doc::Project snapshot = doc::project_of(document, [this](const std::string& path) {
    const ListedSize listed = image_list_->listed_size(path);
    if (listed.state != ListedSize::State::known) return std::optional<std::pair<int, int>>();
    return std::optional<std::pair<int, int>>(std::pair{listed.width, listed.height});
  });
  snapshot.export_settings =
      project_settings(project_->export_settings, export_settings_->settings());
  snapshot.output_directory = output_dir_var().get();
  // Lets offer_recovery tie the recovered work to its project file again.
  if (project_->path) snapshot.project_file = *project_->path;
  try {
    platform::make_directories(platform::to_native(base::dir_name(file, platform.path_style)));
    // The base folder is empty here, while a saved project uses its own folder. offer_recovery
    // parses the file with the same empty base, and the two must stay alike.
    doc::write_file_atomically(file, doc::project_text(snapshot, "", platform.path_style),
                               platform.path_style);
  } catch (const std::exception& e) {
    // The user goes on working; the next change tries again.
    std::cerr << "image-splitter: cannot write the recovery file " << file << ": " << e.what()
              << std::endl;
  }
}

void ImageSplitter::save_project() {
  std::vector<tk::Obj> words = {"tk_getSaveFile",
                                "-parent",
                                ".",
                                "-defaultextension",
                                doc::kProjectExtension,
                                "-filetypes",
                                file_types(text::kProjectFileType, doc::kProjectExtension)};
  // For a project that already has a file, the dialog opens in its folder with its name filled in.
  if (project_->path) {
    words.insert(words.end(),
                 {"-initialdir", base::dir_name(*project_->path, platform.path_style),
                  "-initialfile", base::file_name(*project_->path, platform.path_style)});
  }
  const std::string path = root.eval(words).str();
  // Tk's file dialogs return an empty string when the user cancels.
  if (path.empty()) return;
  save_project_file(path);
}

// Returns true only once the file is written. The path, the dirty flag and the title change after
// that point, so a failed save leaves the session as it was.
bool ImageSplitter::save_project_file(const std::string& path) {
  _persist_current_lines();
  doc::Project project =
      doc::project_of(document, [this](const std::string& image) { return image_size_of(image); });
  project.export_settings =
      project_settings(project_->export_settings, export_settings_->settings());
  project.output_directory = output_dir_var().get();
  const std::string name = base::file_name(path, platform.path_style);
  try {
    doc::write_file_atomically(
        path,
        doc::project_text(project, base::dir_name(path, platform.path_style), platform.path_style),
        platform.path_style);
  } catch (const platform::FileError& e) {
    // The reason appears in the status line and in a message box, so the status still shows it
    // once the box is closed.
    const std::string message =
        text::format(text::kProjectSaveFailed,
                     {{"file name", name},
                      {"reason", failure_text(e.cause(), base::FileAccess::write, e.what())}});
    set_status(message);
    root.eval({"tk_messageBox", "-type", "ok", "-icon", "error", "-title", text::kProjectTitle,
               "-message", message, "-parent", "."});
    return false;
  }
  project_->path = path;
  project_->dirty = false;
  // From now on, the output box is compared with the text that went into the file.
  project_->saved_output_dir = project.output_directory;
  update_window_title();
  set_status(text::format(text::kProjectSaved, {{"file name", name}}));
  return true;
}

void ImageSplitter::open_project() {
  const std::string path = root.eval({"tk_getOpenFile", "-parent", ".", "-filetypes",
                                      file_types(text::kProjectFileType, doc::kProjectExtension)})
                               .str();
  if (path.empty()) return;
  open_project_file(path);
}

// Returns true when the project is shown, and false when the file is refused or the user keeps the
// present lines.
bool ImageSplitter::open_project_file(const std::string& path) {
  const std::string name = base::file_name(path, platform.path_style);
  doc::Project project;
  try {
    // The whole file is parsed before anything in the window changes, so a refused file costs no
    // work and the user is not asked about discarding lines for it.
    project = doc::parse_project(doc::read_small_file(path),
                                 base::dir_name(path, platform.path_style), platform.path_style);
  } catch (const doc::ProjectError& e) {
    const std::string message = text::format(
        text::kProjectRefused, {{"file name", name}, {"reason", refusal_reason(e, false)}});
    set_status(message);
    root.eval({"tk_messageBox", "-type", "ok", "-icon", "error", "-title", text::kProjectTitle,
               "-message", message, "-parent", "."});
    return false;
  }
  if (!confirm_discarding_lines(text::kConfirmTitle, text::kConfirmReplace)) return false;
  show_project(project);
  // Set after show_project, because filling the output box there can run the trace and mark the
  // previously open project as changed. Clearing the flag last undoes that.
  project_->path = path;
  project_->dirty = false;
  update_window_title();
  return true;
}

// Collects paths, records and marks in local containers first and then installs them in one call.
// It leaves the project path and the dirty flag to its callers, which need different values.
void ImageSplitter::show_project(const doc::Project& project) {
  std::vector<std::string> paths;
  std::map<std::string, ImageRecord> records;
  std::map<std::string, std::string> marks;
  std::set<std::string> listed;
  std::size_t missing = 0;
  std::size_t changed = 0;
  // For entries a, b, a with b missing, the list gets two paths and the missing count is 1.
  for (const doc::ProjectImage& image : project.images) {
    // A path twice in a file keeps its first entry, as the list holds each image once.
    if (!listed.insert(image.path).second) continue;
    paths.push_back(image.path);
    const doc::ImageState state = doc::image_state(image);
    if (state == doc::ImageState::missing) {
      ++missing;
      marks[image.path] = std::string(text::kImageMissingMark);
    } else if (state == doc::ImageState::changed) {
      ++changed;
      marks[image.path] = std::string(text::kImageChangedMark);
    }
    // An image without lines needs no record, but it is already in the list with its mark.
    if (image.lines.empty()) continue;
    ImageRecord record;
    *record.lines = image.lines;
    // The size is the one stored in the project, also for an image whose file has changed since.
    record.width = image.width;
    record.height = image.height;
    // The lines now stand for the file as it is: a changed image is decoded as it is now.
    if (std::optional<platform::FileIdentity> now = platform::file_identity(image.path)) {
      record.identity = *now;
    }
    records.emplace(image.path, std::move(record));
  }
  // The containers are moved away here, so the status text below counts image_paths instead of the
  // local list.
  install_image_list(std::move(paths), std::move(records), std::move(marks));
  // Kept as read, before the panel tries the settings. Members unknown to the panel therefore
  // return to the file at the next save, even if the panel refuses the rest.
  project_->export_settings = project.export_settings;
  try {
    export_settings_->set_settings(exporting::settings_from_json(project.export_settings));
  } catch (const std::exception& e) {
    // The lines matter more than the settings: the panel keeps its own.
    std::cerr << "image-splitter: the project's export settings are ignored: " << e.what()
              << std::endl;
  }
  // Writing the variable runs the change trace while saved_output_dir still holds the earlier
  // text; the next line brings the two into step.
  export_->output_dir_var().set(project.output_directory);
  project_->saved_output_dir = project.output_directory;
  set_status(text::format(text::kProjectOpened, {{"count", std::to_string(image_paths.size())},
                                                 {"missing", std::to_string(missing)},
                                                 {"changed", std::to_string(changed)}}));
}

// Returns whether closing may go on. "Yes" allows it only if the save succeeds, "no" allows it
// without saving, and "cancel" stops it.
bool ImageSplitter::confirm_closing_project() {
  if (!project_->dirty) return true;
  const std::string answer =
      root.eval({"tk_messageBox", "-type", "yesnocancel", "-icon", "question", "-default", "yes",
                 "-title", text::kProjectTitle, "-message", text::kConfirmSaveProject, "-parent",
                 "."})
          .str();
  // The path can be read without a check because the dirty flag is raised only when a project file
  // is set.
  if (answer == "yes") return save_project_file(*project_->path);
  return answer == "no";
}

// Runs at start-up before the paths from the command line are imported. After a successful
// recovery the file stays on disk until the next recovery write or a clean end of the session.
void ImageSplitter::offer_recovery() {
  const std::string& file = project_->recovery_file;
  if (file.empty() || platform::file_kind(file) != platform::FileKind::regular) return;
  const std::string answer = root.eval({"tk_messageBox", "-type", "yesno", "-icon", "question",
                                        "-default", "yes", "-title", text::kRecoveryTitle,
                                        "-message", text::kRecoveryQuestion, "-parent", "."})
                                 .str();
  if (answer != "yes") {
    // Declining is final: the file goes, so the question does not come back at the next start.
    remove_file(file);
    return;
  }
  try {
    const doc::Project project =
        doc::parse_project(doc::read_small_file(file), "", platform.path_style);
    show_project(project);
    // The recovered work is newer than the project file, so the project counts as changed. Work
    // that never had a project file gets no path and is not marked.
    if (!project.project_file.empty()) {
      project_->path = project.project_file;
      project_->dirty = true;
      update_window_title();
    }
    // Replaces the status that show_project has just set, along with its missing and changed
    // counts.
    set_status(text::format(text::kRecovered, {{"count", std::to_string(image_paths.size())}}));
  } catch (const doc::ProjectError& e) {
    set_status(text::format(text::kProjectRefused,
                            {{"file name", base::file_name(file, platform.path_style)},
                             {"reason", refusal_reason(e, false)}}));
    // A file that cannot be parsed would be refused at every start, so it is removed.
    remove_file(file);
  }
}

void ImageSplitter::save_line_template() {
  if (!original_image) return;
  _persist_current_lines();
  // An empty template would have nothing to apply, so the user is told before any file dialog
  // opens.
  if (lines->empty()) {
    set_status(text::kNoLinesForTemplate);
    return;
  }
  const std::string path =
      root.eval({"tk_getSaveFile", "-parent", ".", "-defaultextension", doc::kTemplateExtension,
                 "-filetypes", file_types(text::kTemplateFileType, doc::kTemplateExtension)})
          .str();
  if (path.empty()) return;
  const std::string name = base::file_name(path, platform.path_style);
  try {
    // The image's size is stored with the lines, because applying the template scales from that
    // size to each target image.
    doc::write_file_atomically(
        path, doc::template_text({*lines, original_image->width(), original_image->height()}),
        platform.path_style);
  } catch (const platform::FileError& e) {
    set_status(
        text::format(text::kTemplateSaveFailed,
                     {{"file name", name},
                      {"reason", failure_text(e.cause(), base::FileAccess::write, e.what())}}));
    return;
  }
  set_status(text::format(text::kTemplateSaved,
                          {{"file name", name}, {"count", std::to_string(lines->size())}}));
}

void ImageSplitter::apply_line_template() {
  // A non-empty dialog name means that one is already open. A second would clash with its window
  // path and its variables.
  if (image_paths.empty() || !project_->template_dialog.empty()) return;
  const std::string path = root.eval({"tk_getOpenFile", "-parent", ".", "-filetypes",
                                      file_types(text::kTemplateFileType, doc::kTemplateExtension)})
                               .str();
  if (path.empty()) return;
  try {
    // The template waits in the session until OK is pressed. If parsing fails, the assignment does
    // not happen and no dialog opens.
    project_->pending_template = doc::parse_template(doc::read_small_file(path));
  } catch (const doc::ProjectError& e) {
    set_status(text::format(text::kTemplateRefused,
                            {{"file name", base::file_name(path, platform.path_style)},
                             {"reason", refusal_reason(e, true)}}));
    return;
  }
  const doc::LineTemplate& t = project_->pending_template;
  const std::string dialog = ".template_dialog";
  project_->template_dialog = dialog;
  root.eval({"toplevel", dialog});
  root.eval({"wm", "title", dialog, text::kTemplateDialogTitle});
  root.eval({"wm", "transient", dialog, "."});
  // Closing from the window frame has to take the cancel path as well. Otherwise template_dialog
  // would keep its name and no further template could be applied.
  root.eval(
      {"wm", "protocol", dialog, "WM_DELETE_WINDOW", cmd({"::isp::_template_dialog_cancel"})});
  const std::string body = dialog + ".body";
  root.eval({"ttk::frame", body, "-padding", px(12)});
  root.eval({"pack", body, "-fill", "both", "-expand", 1});
  root.eval({"ttk::label", body + ".summary", "-text",
             text::format(text::kTemplateSummary, {{"count", std::to_string(t.lines.size())},
                                                   {"width", std::to_string(t.width)},
                                                   {"height", std::to_string(t.height)}})});
  root.eval({"grid", body + ".summary", "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "w"});
  // Both boxes start unticked, which means that the template goes to the current image only.
  project_->template_all_var.emplace(root, "::isp::template_all_var", "0");
  root.eval({"ttk::checkbutton", body + ".all", "-text", text::kApplyToAll, "-variable",
             project_->template_all_var->name()});
  root.eval({"grid", body + ".all", "-row", 1, "-column", 0, "-sticky", "w", "-pady", pad(8, 8)});
  // Beside it; with fewer than two images selected there is nothing to choose.
  project_->template_selected_var.emplace(root, "::isp::template_selected_var", "0");
  // Ticking this box clears "all", and the command set on the other box does the reverse. Both may
  // be off, but a click never leaves both on.
  root.eval({"ttk::checkbutton", body + ".selected", "-text", text::kApplyToSelected, "-variable",
             project_->template_selected_var->name(), "-command",
             cmd({"set", project_->template_all_var->name(), "0"}), "-state",
             image_list_->selected().size() < 2 ? "disabled" : "normal"});
  // Set only now, because the variable it clears did not exist when the "all" button was made.
  root.eval({body + ".all", "configure", "-command",
             cmd({"set", project_->template_selected_var->name(), "0"})});
  root.eval({"grid", body + ".selected", "-row", 1, "-column", 1, "-sticky", "w", "-pady",
             pad(8, 8), "-padx", pad(12, 0)});
  root.eval({"ttk::button", body + ".ok", "-text", text::kOk, "-style", "Primary.TButton",
             "-command", cmd({"::isp::_template_dialog_ok"})});
  root.eval({"grid", body + ".ok", "-row", 2, "-column", 0, "-sticky", "ew", "-padx", pad(0, 4)});
  root.eval({"ttk::button", body + ".cancel", "-text", text::kCancel, "-command",
             cmd({"::isp::_template_dialog_cancel"})});
  root.eval(
      {"grid", body + ".cancel", "-row", 2, "-column", 1, "-sticky", "ew", "-padx", pad(4, 0)});
  // A binding on the toplevel also receives keys pressed in the widgets inside it, so both keys
  // work wherever the focus is in the dialog.
  root.eval({"bind", dialog, "<Return>", cmd({"::isp::_template_dialog_ok"})});
  root.eval({"bind", dialog, "<Escape>", cmd({"::isp::_template_dialog_cancel"})});
}

// Closes the dialog for both buttons. The widgets are destroyed before the two variables they
// refer to, and a second call finds the empty name and does nothing.
void ImageSplitter::_template_dialog_cancel() {
  if (project_->template_dialog.empty()) return;
  root.eval({"destroy", project_->template_dialog});
  project_->template_dialog.clear();
  project_->template_all_var.reset();
  project_->template_selected_var.reset();
}

void ImageSplitter::_template_dialog_ok() {
  if (project_->template_dialog.empty()) return;
  // The choices and the template are read before _template_dialog_cancel, which resets the
  // variables.
  const bool to_all = project_->template_all_var->get() == "1";
  const std::vector<std::size_t> selected = image_list_->selected();
  // The count is checked again because the dialog takes no grab, so the selection can change while
  // it is open. With fewer than two images left, the choice falls back to "all" or the current
  // image.
  const bool to_selected = project_->template_selected_var->get() == "1" && selected.size() >= 2;
  const doc::LineTemplate t = project_->pending_template;
  _template_dialog_cancel();
  std::vector<doc::LineChange> changes;
  for (std::size_t i = 0; i < image_paths.size(); ++i) {
    const bool current = static_cast<int>(i) == current_index;
    // A selection decides alone: with images 1 and 3 selected and 0 current, image 0 is left out.
    // The binary search needs the selected indexes in ascending order.
    const bool chosen =
        to_selected ? std::binary_search(selected.begin(), selected.end(), i) : to_all || current;
    if (!chosen) continue;
    std::optional<std::pair<int, int>> size;
    // The current image's size comes from its decoded pixels; the others are looked up by path.
    if (current && original_image) {
      size = std::pair{original_image->width(), original_image->height()};
    } else {
      size = image_size_of(image_paths[i]);
    }
    // An image whose size is unknown or whose record cannot be prepared is skipped, and the rest
    // still get their lines.
    if (!size || !prepare_record(i)) continue;
    changes.push_back({i, doc::scale_lines(t.lines, t.width, t.height, size->first, size->second)});
  }
  // Counted before the list is moved into the document, as the status text needs the number
  // afterwards.
  const std::size_t images = changes.size();
  if (images == 0) return;
  // The lines are about to be replaced, so a selected index would no longer point at the line the
  // user chose.
  line_list_->select(std::nullopt);
  // All images go into one call under a single step name.
  document.change_lines(std::move(changes), text::kStepApplyTemplate);
  // The line count is that of the template, not the total: 3 lines put on 5 images are reported as
  // 3 and 5.
  set_status(text::format(text::kTemplateApplied, {{"lines", std::to_string(t.lines.size())},
                                                   {"images", std::to_string(images)}}));
}

}  // namespace app
