/*
 * Keeps one ExportSettings value in step with a set of Tcl variables, the widgets bound to them
 * and the settings file. A write to a traced variable runs _on_change, which reads the variables
 * back into settings_, checks the patterns, refreshes the widgets, saves if something differs and
 * calls changed_. The other direction goes through show, which raises showing_ so that its own
 * writes don't come back as user input. The constructor must finish before the widgets are made,
 * because create binds them to variables that exist only from then on.
 */
#include "app/export_settings_panel.h"

#include <cmath>
#include <iostream>

#include "ui/texts.h"

namespace app {

namespace {

using exporting::ReadingOrder;
using exporting::TileFormat;

// Settings and output folder have separate keys, so reset replaces the first and leaves the kept
// folder alone.
constexpr const char* kSettingsKey = "export_settings";
constexpr const char* kOutputDirKey = "output_dir";

// The position of each text must equal the numeric value of its ReadingOrder: show indexes the
// table with the enum, and _on_change turns the matching index back into it. The format table
// below follows the same rule with TileFormat. A new entry also needs the loop bound in _on_change
// and the lists in create extended.
const std::string_view kOrderTexts[] = {text::kOrderRowsLeftToRight, text::kOrderRowsRightToLeft,
                                        text::kOrderColumns};
const std::string_view kFormatTexts[] = {"PNG", "JPEG", "WebP"};

// A whole number typed into a spinbox, kept inside its range; none for anything else.
std::optional<int> whole(const std::string& typed, int low, int high) {
  // An empty box makes stod throw, which ends as none just like other text that isn't a number.
  try {
    std::size_t used = 0;
    const double value = std::stod(typed, &used);
    // stod stops at the first character it can't use, so "12px" gives 12 with used at 2 of 4 and
    // is refused here. It also accepts "inf" and "nan", which can't be rounded to a whole number.
    if (used != typed.size() || !std::isfinite(value)) return std::nullopt;
    // Fractions are rounded before the clamp: with a range of 0 to 100, "72.6" gives 73 and "250"
    // gives 100.
    return std::clamp(static_cast<int>(std::lround(value)), low, high);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Turns a pattern error into the sentence shown to the user. For placeholder errors the detail
// comes without its braces, so they are put back: a detail of "foo" is shown as "{foo}".
std::string reason_text(const exporting::PatternError& error) {
  using exporting::PatternProblem;
  switch (error.problem) {
    case PatternProblem::empty:
      return std::string(text::kPatternEmpty);
    case PatternProblem::unknown_placeholder:
      return text::format(text::kPatternUnknown, {{"placeholder", "{" + error.detail + "}"}});
    case PatternProblem::unclosed_brace:
      return std::string(text::kPatternUnclosed);
    case PatternProblem::bad_padding:
      return text::format(text::kPatternBadPadding, {{"placeholder", "{" + error.detail + "}"}});
    case PatternProblem::path_separator:
      return text::format(text::kPatternSeparator, {{"char", error.detail}});
    case PatternProblem::forbidden_character: {
      std::string shown = error.detail;
      // A control character would be invisible or break the line, so words stand in for it. The
      // cast matters where char is signed: the bytes of a non-ASCII character would be negative
      // there and pass for control characters.
      if (!shown.empty() && static_cast<unsigned char>(shown[0]) < 0x20) shown = "（控制字符）";
      return text::format(text::kPatternForbidden, {{"char", shown}});
    }
    case PatternProblem::reserved_name:
      return text::format(text::kPatternReserved, {{"name", error.detail}});
    case PatternProblem::same_names:
      return std::string(text::kPatternSameNames);
  }
  // Reached only by a value outside the cases above; it yields an empty reason.
  return {};
}

}  // namespace

ExportSettingsPanel::ExportSettingsPanel(tk::Interp& root, SettingsFile& file,
                                         base::PathStyle style, std::function<void()> changed)
    : root_(root), file_(file), style_(style), changed_(std::move(changed)) {
  // If the kept value can't be read, the exception comes before the assignment, so settings_ stays
  // at its defaults and the program still starts. The file keeps the old value until the settings
  // are next saved.
  if (const base::Json* kept = file_.get(kSettingsKey)) {
    try {
      settings_ = exporting::settings_from_json(*kept);
    } catch (const std::exception& e) {
      std::cerr << "image-splitter: export settings ignored: " << e.what() << "\n";
    }
  }
  // Creates one variable under the ::isp::export_ prefix, for example ::isp::export_quality. All
  // of them must be filled before show, which dereferences them.
  auto var = [this](std::optional<tk::TextVar>& v, const char* name) {
    v.emplace(root_, std::string("::isp::export_") + name, "");
  };
  var(file_pattern_, "file_pattern");
  var(folder_pattern_, "folder_pattern");
  var(pad_, "pad_numbers");
  var(first_, "first_number");
  var(order_, "order");
  var(format_, "format");
  var(quality_, "quality");
  var(lossless_, "lossless");
  var(overlap_, "overlap");
  var(skip_blank_, "skip_blank");
  var(tolerance_, "tolerance");
  var(trim_, "trim");
  var(manifest_, "manifest");
  var(error_, "pattern_error");
  show(settings_);
  // No trace exists yet to run _on_change, so the kept patterns are checked here; valid() is then
  // right before the first edit.
  problem_ = exporting::check_settings(settings_, style_);
  error_->set(problem_text());
  // The handlers capture this, so the table must not outlive the panel. They are registered before
  // the traces below, which call them by name.
  commands_ = std::make_unique<tk::CommandTable>(root_, std::vector<tk::CommandRow>{
                                                            {"::isp::_export_settings_changed",
                                                             [this](const tk::Args&) -> tk::Reply {
                                                               _on_change();
                                                               return {};
                                                             },
                                                             true},
                                                            {"::isp::reset_export_settings",
                                                             [this](const tk::Args&) -> tk::Reply {
                                                               reset();
                                                               return {};
                                                             },
                                                             false},
                                                            {"::isp::_output_dir_changed",
                                                             [this](const tk::Args&) -> tk::Reply {
                                                               // The pointer stays null until keep_output_dir has
                                                               // been called.
                                                               if (output_dir_var_ != nullptr) {
                                                                 file_.set(kOutputDirKey,
                                                                           output_dir_var_->get());
                                                               }
                                                               return {};
                                                             },
                                                             true},
                                                        });
  // The traces come last so that the show call above doesn't count as a change. error_ is left out
  // because it is output: _on_change writes it, and nothing reads it back into the settings.
  for (tk::TextVar* v :
       {&*file_pattern_, &*folder_pattern_, &*pad_, &*first_, &*order_, &*format_, &*quality_,
        &*lossless_, &*overlap_, &*skip_blank_, &*tolerance_, &*trim_, &*manifest_}) {
    root_.eval({"trace", "add", "variable", v->name(), "write",
                tk::Obj::list({"::isp::_export_settings_changed"})});
  }
}

// The caller's variable is held by pointer and read at each write, so it has to live as long as
// the command can run. The kept folder is put in before the trace is added, so restoring it
// doesn't save it again.
void ExportSettingsPanel::keep_output_dir(tk::TextVar& output_dir_var) {
  output_dir_var_ = &output_dir_var;
  if (const base::Json* kept = file_.get(kOutputDirKey)) {
    // A kept value of another kind is ignored and the variable keeps its present text.
    if (kept->kind() == base::Json::Kind::string) output_dir_var.set(kept->as_string());
  }
  root_.eval({"trace", "add", "variable", output_dir_var.name(), "write",
              tk::Obj::list({"::isp::_output_dir_changed"})});
}

// Each set below fires the trace at once. Without showing_, the first one would run _on_change
// while the other variables still held old values, and that mixture would be stored and saved.
void ExportSettingsPanel::show(const exporting::ExportSettings& s) {
  showing_ = true;
  file_pattern_->set(s.file_pattern);
  folder_pattern_->set(s.folder_pattern);
  pad_->set(s.pad_numbers ? "1" : "0");
  first_->set(std::to_string(s.first_number));
  order_->set(kOrderTexts[static_cast<int>(s.order)]);
  format_->set(kFormatTexts[static_cast<int>(s.format)]);
  quality_->set(std::to_string(s.quality));
  lossless_->set(s.lossless ? "1" : "0");
  overlap_->set(std::to_string(s.overlap));
  skip_blank_->set(s.skip_blank ? "1" : "0");
  tolerance_->set(std::to_string(s.tolerance));
  trim_->set(s.trim ? "1" : "0");
  manifest_->set(s.manifest ? "1" : "0");
  showing_ = false;
}

// Wraps the specific reason in the general sentence for an invalid pattern.
std::string ExportSettingsPanel::problem_text() const {
  if (!problem_) return {};
  return text::format(text::kPatternInvalid, {{"reason", reason_text(problem_->error)}});
}

// Works on a copy of the current settings, so a field whose text can't be read keeps its last good
// value: clearing the overlap box while overlap is 4 leaves it at 4. An invalid pattern is stored
// and saved all the same; problem_ alone marks it.
void ExportSettingsPanel::_on_change() {
  if (showing_) return;
  exporting::ExportSettings s = settings_;
  s.file_pattern = file_pattern_->get();
  s.folder_pattern = folder_pattern_->get();
  s.pad_numbers = pad_->get() == "1";
  s.first_number = first_->get() == "1" ? 1 : 0;
  // A text that matches no table entry leaves the order or format as it was.
  for (int i = 0; i < 3; ++i) {
    if (order_->get() == kOrderTexts[i]) s.order = ReadingOrder(i);
    if (format_->get() == kFormatTexts[i]) s.format = TileFormat(i);
  }
  // The scale writes fractions while it is dragged; whole rounds them, and update_widgets puts the
  // rounded number back into the variable.
  if (auto q = whole(quality_->get(), exporting::kMinQuality, exporting::kMaxQuality)) {
    s.quality = *q;
  }
  s.lossless = lossless_->get() == "1";
  if (auto o = whole(overlap_->get(), 0, exporting::kMaxOverlap)) s.overlap = *o;
  s.skip_blank = skip_blank_->get() == "1";
  if (auto t = whole(tolerance_->get(), 0, exporting::kMaxTolerance)) s.tolerance = *t;
  s.trim = trim_->get() == "1";
  s.manifest = manifest_->get() == "1";
  // Has to be compared before settings_ is overwritten. Dragging the scale from 80.2 to 80.4 gives
  // 80 both times, so the file isn't written, though changed_ is still called.
  const bool differs = !(s == settings_);
  settings_ = s;
  problem_ = exporting::check_settings(settings_, style_);
  // Must come before update_widgets, which copies this text into the label.
  error_->set(problem_text());
  update_widgets();
  if (differs) file_.set(kSettingsKey, exporting::to_json(settings_));
  if (changed_) changed_();
}

// show silences the traces, so the steps of _on_change are done here by hand. The problem is
// cleared without a check, which relies on the default patterns being valid. The file is written
// even if nothing differed.
void ExportSettingsPanel::reset() {
  show(exporting::ExportSettings{});
  settings_ = exporting::ExportSettings{};
  problem_.reset();
  error_->set("");
  update_widgets();
  file_.set(kSettingsKey, exporting::to_json(settings_));
  if (changed_) changed_();
}

// _on_change is called directly because show has silenced the traces. The values therefore pass
// through the same parsing as typed ones, so an overlap above the maximum is stored as the
// maximum.
void ExportSettingsPanel::set_settings(const exporting::ExportSettings& settings) {
  show(settings);
  _on_change();
}

void ExportSettingsPanel::update_widgets() {
  // jpeg_note gets its path in create, so an empty one means there are no widgets yet and a change
  // only affects the settings.
  if (jpeg_note.empty()) return;
  // The quality scale shows whole numbers; the note on transparency only while JPEG is chosen.
  if (quality_->get() != std::to_string(settings_.quality)) {
    // This write would otherwise start _on_change again from within itself.
    showing_ = true;
    quality_->set(std::to_string(settings_.quality));
    showing_ = false;
  }
  if (settings_.format == TileFormat::jpeg) {
    // "grid remove" remembers the row and options given in create, so a plain "grid" puts the note
    // back in its place.
    root_.eval({"grid", jpeg_note});
  } else {
    root_.eval({"grid", "remove", jpeg_note});
  }
  // The lossless box counts only for WebP: with JPEG chosen and the box ticked, the quality scale
  // stays enabled.
  const bool lossless_webp = settings_.format == TileFormat::webp && settings_.lossless;
  root_.eval({quality_scale, "state",
              settings_.format == TileFormat::png || lossless_webp ? "disabled" : "!disabled"});
  // The label has a fixed text rather than a bound variable, so a new message appears only through
  // this call.
  root_.eval({pattern_error_label, "configure", "-text", error_->get()});
}

// Lays the widgets out on a grid of four columns, of which column 1 takes the spare width. row is
// the next free row; the last widget placed in a row advances it.
void ExportSettingsPanel::create(const std::string& frame, const std::function<int(int)>& px) {
  tk::Interp& t = root_;
  auto pad = [&px](int a, int b) { return tk::Obj::list({px(a), px(b)}); };
  t.eval({"grid", "columnconfigure", frame, 1, "-weight", 1});
  int row = 0;
  auto label = [&](const std::string& name, std::string_view caption, int r, int column = 0) {
    t.eval({"ttk::label", frame + "." + name, "-text", caption});
    t.eval({"grid", frame + "." + name, "-row", r, "-column", column, "-sticky", "w", "-padx",
            pad(0, 6), "-pady", pad(0, 4)});
  };
  // Takes a whole row and advances row itself, unlike the helpers below, which are told their row
  // so that several widgets can share it.
  auto entry = [&](const std::string& name, const tk::TextVar& var, std::string_view caption) {
    label(name + "_label", caption, row);
    const std::string path = frame + "." + name;
    t.eval({"ttk::entry", path, "-textvariable", var.name()});
    t.eval({"grid", path, "-row", row, "-column", 1, "-columnspan", 3, "-sticky", "ew", "-pady",
            pad(0, 4)});
    ++row;
    return path;
  };
  auto check = [&](const std::string& name, const tk::TextVar& var, std::string_view caption, int r,
                   int column, int span) {
    const std::string path = frame + "." + name;
    // The on and off values must match the "1" and "0" that show writes and _on_change compares
    // with.
    t.eval({"ttk::checkbutton", path, "-text", caption, "-variable", var.name(), "-onvalue", "1",
            "-offvalue", "0"});
    t.eval({"grid", path, "-row", r, "-column", column, "-columnspan", span, "-sticky", "w",
            "-pady", pad(0, 4)});
    return path;
  };
  auto combo = [&](const std::string& name, const tk::TextVar& var,
                   std::vector<std::string_view> values, int r, int column, int span, int width) {
    const std::string path = frame + "." + name;
    tk::Obj list = tk::Obj::list({});
    std::vector<tk::Obj> items;
    for (std::string_view v : values) items.emplace_back(v);
    // Read-only, so the user can only pick texts that _on_change knows how to match.
    t.eval({"ttk::combobox", path, "-textvariable", var.name(), "-state", "readonly", "-values",
            tk::Obj::list(items), "-width", width});
    t.eval({"grid", path, "-row", r, "-column", column, "-columnspan", span, "-sticky", "ew",
            "-pady", pad(0, 4)});
    return path;
  };
  auto spin = [&](const std::string& name, const tk::TextVar& var, int low, int high, int r,
                  int column) {
    const std::string path = frame + "." + name;
    // The limits bind only the arrows; a typed number can lie outside them until whole clamps it
    // in _on_change.
    t.eval({"ttk::spinbox", path, "-textvariable", var.name(), "-from", low, "-to", high,
            "-increment", 1, "-width", 6});
    t.eval({"grid", path, "-row", r, "-column", column, "-sticky", "w", "-pady", pad(0, 4)});
    return path;
  };

  file_pattern_entry = entry("file_pattern_entry", *file_pattern_, text::kFilePatternLabel);
  folder_pattern_entry = entry("folder_pattern_entry", *folder_pattern_, text::kFolderPatternLabel);
  pattern_error_label = frame + ".pattern_error";
  // The constructor may already have found a problem in the kept patterns, so the label starts
  // with that text.
  t.eval({"ttk::label", pattern_error_label, "-text", error_->get(), "-foreground", "#C62828",
          "-wraplength", px(260)});
  t.eval(
      {"grid", pattern_error_label, "-row", row++, "-column", 0, "-columnspan", 4, "-sticky", "w"});

  check("pad_numbers", *pad_, text::kPadNumbers, row, 0, 2);
  label("first_number_label", text::kFirstNumberLabel, row, 2);
  first_number_box = combo("first_number_box", *first_, {"0", "1"}, row++, 3, 1, 3);

  label("order_label", text::kOrderLabel, row);
  order_box = combo("order_box", *order_, {kOrderTexts[0], kOrderTexts[1], kOrderTexts[2]}, row++,
                    1, 3, 16);

  label("format_label", text::kFormatLabel, row);
  format_box = combo("format_box", *format_, {kFormatTexts[0], kFormatTexts[1], kFormatTexts[2]},
                     row, 1, 1, 6);
  check("lossless", *lossless_, text::kLossless, row++, 2, 2);

  label("quality_label", text::kQualityLabel, row);
  quality_scale = frame + ".quality_scale";
  // Scale and number label share one variable, which is why its fractions have to be rounded away
  // for the label to show whole numbers.
  t.eval({"ttk::scale", quality_scale, "-from", exporting::kMinQuality, "-to",
          exporting::kMaxQuality, "-orient", "horizontal", "-variable", quality_->name()});
  t.eval({"grid", quality_scale, "-row", row, "-column", 1, "-columnspan", 2, "-sticky", "ew",
          "-pady", pad(0, 4)});
  t.eval({"ttk::label", frame + ".quality_value", "-textvariable", quality_->name(), "-width", 4});
  t.eval({"grid", frame + ".quality_value", "-row", row++, "-column", 3, "-sticky", "w"});

  jpeg_note = frame + ".jpeg_note";
  t.eval({"ttk::label", jpeg_note, "-text", text::kJpegNoAlpha, "-style", "Hint.TLabel",
          "-wraplength", px(260)});
  t.eval({"grid", jpeg_note, "-row", row++, "-column", 0, "-columnspan", 4, "-sticky", "w"});

  label("overlap_label", text::kOverlapLabel, row);
  spin("overlap_spinbox", *overlap_, 0, exporting::kMaxOverlap, row++, 1);

  check("skip_blank", *skip_blank_, text::kSkipBlank, row, 0, 2);
  label("tolerance_label", text::kToleranceLabel, row, 2);
  spin("tolerance_spinbox", *tolerance_, 0, exporting::kMaxTolerance, row++, 3);
  check("trim", *trim_, text::kTrim, row++, 0, 4);
  check("manifest", *manifest_, text::kManifest, row++, 0, 4);

  // A wheel turned over a box scrolls the sidebar, as everywhere else in it, and never changes a
  // value the pointer only passed over.
  for (const std::string& box : {first_number_box, order_box, format_box,
                                 frame + ".overlap_spinbox", frame + ".tolerance_spinbox"}) {
    for (const char* event : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
      // Tk fills in %b and %D when the event arrives. The break stops the widget class's own wheel
      // binding, which would change the value.
      t.eval({"bind", box, event,
              tk::Obj::list({"::isp::_on_mousewheel", "%b", "%D"}).str() + "\nbreak"});
    }
  }

  reset_button = frame + ".reset_settings";
  t.eval({"ttk::button", reset_button, "-text", text::kResetSettings, "-style", "Tool.TButton",
          "-command", tk::Obj::list({"::isp::reset_export_settings"})});
  t.eval({"grid", reset_button, "-row", row++, "-column", 0, "-columnspan", 4, "-sticky", "ew",
          "-pady", pad(4, 0)});
  // Hides the JPEG note and disables the quality scale where the current settings call for it,
  // since everything was just placed visible and enabled.
  update_widgets();
}

}  // namespace app
