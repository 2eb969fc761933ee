// The gutter settings window: its values, checks and colour choice.

#include "preview/gutter_settings_dialog.h"

#include <charconv>
#include <cstdio>

#include "base/unicode_trim.h"
#include "ui/texts.h"

namespace preview {
namespace {

using tk::Obj;

// The order has to match the values of doc::GutterBackground: open() uses the enumerator as an
// index here and read() casts the index back. The strings are also the -value of the radio
// buttons, so a changed word has to change there too.
constexpr const char* kBackgroundNames[] = {"auto", "transparent", "colour"};
// open() indexes this by doc::GutterPlacement, so "middle" stands at value 0 and "gap" at value 1.
// read() compares with the word "gap" itself.
constexpr const char* kPlacementNames[] = {"middle", "gap"};

/// A number from low to high typed into a spinbox (whole when asked); none otherwise.
std::optional<double> typed_number(const std::string& typed, double low, double high, bool whole) {
  // std::from_chars skips no leading space, so " 12 " would fail without the trim.
  const std::string trimmed = base::trim_unicode_space(typed);
  double value = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The end check turns down a number with something after it: for "12px" parsing succeeds with 12
  // but stops at the p, short of the end.
  if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size()) {
    return std::nullopt;
  }
  // Written as a negated range so that NaN, which std::from_chars can read from "nan", fails as
  // well; value < low || value > high would let it through.
  if (!(value >= low && value <= high)) return std::nullopt;
  // Comes after the range check, so the cast gets a value within the limits. 2.5 becomes 2,
  // differs and is refused; "3.0" passes as 3.
  if (whole && value != static_cast<long long>(value)) return std::nullopt;
  return value;
}

// %g drops trailing zeros, so 3.0 shows as "3" and 0.5 as "0.5". It keeps six significant digits.
std::string number_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

}  // namespace

// The command callbacks hold this, so the object has to stay at one address while commands_
// exists; copying is deleted in the header.
GutterSettingsDialog::GutterSettingsDialog(tk::Interp& root, std::function<bool()> busy)
    : root_(root) {
  auto call = [this](void (GutterSettingsDialog::*method)()) {
    return tk::call_member(this, method);
  };
  commands_ = std::make_unique<tk::CommandTable>(
      root_,
      std::vector<tk::CommandRow>{
          {"::isp::open_gutter_settings", call(&GutterSettingsDialog::open), false},
          {"::isp::_gutter_settings_ok", call(&GutterSettingsDialog::ok), false},
          {"::isp::_gutter_settings_cancel", call(&GutterSettingsDialog::cancel), true},
          {"::isp::_gutter_settings_colour", call(&GutterSettingsDialog::pick_colour), false}},
      std::move(busy));
}

// Takes the commands away first, so that no Tcl script can call into the object while the rest is
// torn down. Then it unsets the variables and destroys the window if it is still open. Exceptions
// stop here because a destructor must not throw.
GutterSettingsDialog::~GutterSettingsDialog() {
  commands_.reset();
  try {
    for (const std::optional<tk::TextVar>* var :
         {&tolerance_var_, &min_width_var_, &stray_var_, &background_var_, &colour_var_,
          &placement_var_, &error_var_}) {
      // The variables exist from the first open() on; if the dialog was never shown there is
      // nothing to unset.
      if (*var) root_.eval({"unset", "-nocomplain", (*var)->name()});
    }
    if (!dialog_.empty()) root_.eval({"destroy", dialog_});
  } catch (const std::exception&) {
    // The interpreter is going too.
  }
}

void GutterSettingsDialog::open() {
  // A second toplevel with the same path would be a Tk error, so an open dialog is left as it is,
  // with whatever has been typed.
  if (!dialog_.empty()) return;
  auto& t = root_;
  // The seven variables are made together on the first opening and reused later, so testing one of
  // them is enough.
  if (!tolerance_var_) {
    tolerance_var_.emplace(root_, "::isp::gutter_tolerance_var", "");
    min_width_var_.emplace(root_, "::isp::gutter_min_width_var", "");
    stray_var_.emplace(root_, "::isp::gutter_stray_var", "");
    background_var_.emplace(root_, "::isp::gutter_background_var", "");
    colour_var_.emplace(root_, "::isp::gutter_colour_var", "");
    placement_var_.emplace(root_, "::isp::gutter_placement_var", "");
    error_var_.emplace(root_, "::isp::gutter_error_var", "");
  }
  // Filled from the kept settings on each opening, which wipes out values typed before an earlier
  // cancel.
  tolerance_var_->set(std::to_string(settings_.tolerance));
  min_width_var_->set(std::to_string(settings_.min_width));
  stray_var_->set(number_text(settings_.stray_percent));
  background_var_->set(kBackgroundNames[static_cast<int>(settings_.background)]);
  colour_var_->set(settings_.colour);
  placement_var_->set(kPlacementNames[static_cast<int>(settings_.placement)]);
  error_var_->set("");

  const std::string dialog = ".gutter_settings";
  t.eval({"toplevel", dialog});
  t.eval({"wm", "title", dialog, text::kGutterSettingsTitle});
  t.eval({"wm", "transient", dialog, "."});
  t.eval({"wm", "resizable", dialog, 0, 0});
  // The window's close button goes through cancel() so that dialog_ is cleared. If Tk destroyed
  // the window by itself, dialog_ would stay set and open() would do nothing from then on.
  t.eval({"wm", "protocol", dialog, "WM_DELETE_WINDOW",
          Obj::list({"::isp::_gutter_settings_cancel"})});
  const std::string body = dialog + ".body";
  t.eval({"ttk::frame", body, "-padding", 12});
  t.eval({"pack", body, "-fill", "both", "-expand", 1});
  t.eval({"grid", "columnconfigure", body, 1, "-weight", 1});

  // The next free grid row, shared by the helpers below: the order of the calls is the order on
  // screen.
  int row = 0;
  // Adds a label and a spinbox in one row. -from and -to bound the arrows, not the typed text,
  // which read() checks. The limits passed here are repeated in the table in read(), so change
  // both together.
  auto spin_row = [&](const std::string& name, std::string_view label, double low, double high,
                      double step, const tk::TextVar& var) {
    t.eval({"ttk::label", body + "." + name + "_label", "-text", label});
    t.eval({"grid", body + "." + name + "_label", "-row", row, "-column", 0, "-sticky", "w",
            "-padx", Obj::list({0, 8}), "-pady", 2});
    t.eval({"ttk::spinbox", body + "." + name, "-from", low, "-to", high, "-increment", step,
            "-width", 8, "-textvariable", var.name()});
    t.eval({"grid", body + "." + name, "-row", row, "-column", 1, "-sticky", "w", "-pady", 2});
    ++row;
  };
  spin_row("tolerance", text::kGutterTolerance, 0, doc::kMaxGutterTolerance, 1, *tolerance_var_);
  spin_row("min_width", text::kGutterMinWidth, 1, doc::kMaxGutterMinWidth, 1, *min_width_var_);
  spin_row("stray", text::kGutterStray, 0, doc::kMaxStrayPercent, 0.1, *stray_var_);

  auto heading = [&](const std::string& name, std::string_view label) {
    t.eval({"ttk::label", body + "." + name, "-text", label});
    t.eval({"grid", body + "." + name, "-row", row++, "-column", 0, "-columnspan", 2, "-sticky",
            "w", "-pady", Obj::list({8, 2})});
  };
  auto radio = [&](const std::string& name, std::string_view label, const tk::TextVar& var,
                   const char* value) {
    t.eval({"ttk::radiobutton", body + "." + name, "-text", label, "-variable", var.name(),
            "-value", value});
    t.eval({"grid", body + "." + name, "-row", row++, "-column", 0, "-columnspan", 2, "-sticky",
            "w", "-padx", Obj::list({18, 0})});
  };
  heading("background_label", text::kGutterBackground);
  radio("background_auto", text::kGutterBackgroundAuto, *background_var_, "auto");
  radio("background_transparent", text::kGutterBackgroundTransparent, *background_var_,
        "transparent");
  // The colour choice, its swatch and its button share one grid row through a frame of their own.
  // Inside it they are packed, since Tk does not let pack and grid manage children of the same
  // parent.
  const std::string colour_row = body + ".colour_row";
  t.eval({"ttk::frame", colour_row});
  t.eval({"grid", colour_row, "-row", row++, "-column", 0, "-columnspan", 2, "-sticky", "w",
          "-padx", Obj::list({18, 0})});
  t.eval({"ttk::radiobutton", colour_row + ".colour", "-text", text::kGutterBackgroundColour,
          "-variable", background_var_->name(), "-value", "colour"});
  t.eval({"pack", colour_row + ".colour", "-side", "left"});
  // pick_colour() finds this swatch by its path, so renaming it or its frame means changing the
  // path there.
  t.eval({"label", colour_row + ".swatch", "-width", 3, "-relief", "solid", "-borderwidth", 1,
          "-background", settings_.colour});
  t.eval({"pack", colour_row + ".swatch", "-side", "left", "-padx", 6});
  t.eval({"ttk::button", colour_row + ".pick", "-text", text::kGutterPickColour, "-command",
          Obj::list({"::isp::_gutter_settings_colour"})});
  t.eval({"pack", colour_row + ".pick", "-side", "left"});

  heading("placement_label", text::kGutterPlacement);
  radio("placement_middle", text::kGutterPlaceMiddle, *placement_var_, "middle");
  radio("placement_gap", text::kGutterPlaceGap, *placement_var_, "gap");

  // Bound to error_var_, so ok() shows a message just by setting the variable; an empty text means
  // no error.
  t.eval({"ttk::label", body + ".error", "-textvariable", error_var_->name(), "-foreground",
          "#c0392b"});
  t.eval({"grid", body + ".error", "-row", row++, "-column", 0, "-columnspan", 2, "-sticky", "w",
          "-pady", Obj::list({6, 0})});
  const std::string buttons = body + ".buttons";
  t.eval({"ttk::frame", buttons});
  t.eval({"grid", buttons, "-row", row++, "-column", 0, "-columnspan", 2, "-sticky", "e", "-pady",
          Obj::list({8, 0})});
  t.eval({"ttk::button", buttons + ".ok", "-text", text::kOk, "-command",
          Obj::list({"::isp::_gutter_settings_ok"})});
  t.eval({"pack", buttons + ".ok", "-side", "left", "-padx", Obj::list({0, 6})});
  t.eval({"ttk::button", buttons + ".cancel", "-text", text::kCancel, "-command",
          Obj::list({"::isp::_gutter_settings_cancel"})});
  t.eval({"pack", buttons + ".cancel", "-side", "left"});
  // Bindings on a toplevel also fire for keys pressed in the widgets inside it, so Return in a
  // spinbox works as OK and Escape as Cancel.
  t.eval({"bind", dialog, "<Return>", Obj::list({"::isp::_gutter_settings_ok"})});
  t.eval({"bind", dialog, "<KP_Enter>", Obj::list({"::isp::_gutter_settings_ok"})});
  t.eval({"bind", dialog, "<Escape>", Obj::list({"::isp::_gutter_settings_cancel"})});

  // From here the dialog counts as open: ok(), cancel() and pick_colour() return at once while
  // dialog_ is empty.
  dialog_ = dialog;
  t.eval({"update", "idletasks"});
  // A grab fails when the window is not viewable yet. The catch keeps that from becoming an error;
  // the dialog then works without being modal.
  t.eval({"catch", Obj::list({"grab", "set", dialog})});
  t.eval({"focus", body + ".tolerance"});
}

// Collects the values in a local copy, so a bad field leaves settings_ untouched. It stops at the
// first bad field, from top to bottom, and writes *error in that case alone. The variables must
// exist, so open() has to come first.
std::optional<doc::GutterSettings> GutterSettingsDialog::read(std::string* error) const {
  doc::GutterSettings out;
  struct Field {
    const tk::TextVar& var;
    std::string_view label;
    double low, high;
    bool whole;
    double* into;
  };
  // typed_number() gives doubles, so the two whole-number fields land here and are cast after the
  // loop; the stray percentage goes straight into out.
  double tolerance = 0, min_width = 0;
  const Field fields[] = {
      {*tolerance_var_, text::kGutterTolerance, 0, doc::kMaxGutterTolerance, true, &tolerance},
      {*min_width_var_, text::kGutterMinWidth, 1, doc::kMaxGutterMinWidth, true, &min_width},
      {*stray_var_, text::kGutterStray, 0, doc::kMaxStrayPercent, false, &out.stray_percent}};
  for (const Field& field : fields) {
    const std::optional<double> value =
        typed_number(field.var.get(), field.low, field.high, field.whole);
    if (!value) {
      *error = text::format(text::kGutterInvalid, {{"field", std::string(field.label)},
                                                   {"min", number_text(field.low)},
                                                   {"max", number_text(field.high)}});
      return std::nullopt;
    }
    *field.into = *value;
  }
  out.tolerance = static_cast<int>(tolerance);
  out.min_width = static_cast<int>(min_width);
  const std::string background = background_var_->get();
  // The index of the matching name is the enumerator's value. A text that matches none leaves the
  // default background of doc::GutterSettings.
  for (int i = 0; i < 3; ++i) {
    if (background == kBackgroundNames[i]) out.background = static_cast<doc::GutterBackground>(i);
  }
  out.colour = colour_var_->get();
  // A text that is no hex colour falls back to the colour kept so far instead of failing the whole
  // dialog.
  if (!doc::is_hex_colour(out.colour)) out.colour = settings_.colour;
  out.placement =
      placement_var_->get() == "gap" ? doc::GutterPlacement::gap : doc::GutterPlacement::middle;
  return out;
}

void GutterSettingsDialog::pick_colour() {
  if (dialog_.empty()) return;
  // tk_chooseColor returns an empty string when the user cancels, and then nothing changes.
  const std::string chosen = root_
                                 .eval({"tk_chooseColor", "-initialcolor", colour_var_->get(),
                                        "-parent", dialog_, "-title", text::kGutterBackground})
                                 .str();
  if (chosen.empty()) return;
  // Tk may answer in 16 bits per channel (#rrrrggggbbbb); the settings keep #RRGGBB.
  std::string colour = chosen;
  // Keeps the high byte of each channel: #1234abcdff00 has its channels at 1, 5 and 9, which gives
  // #12abff, and #12ABFF after the upper-casing.
  if (colour.size() == 13 && colour[0] == '#') {
    colour = "#" + colour.substr(1, 2) + colour.substr(5, 2) + colour.substr(9, 2);
  }
  // std::toupper is undefined for negative values, which a plain char can have, hence the cast to
  // unsigned char.
  for (char& c : colour) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!doc::is_hex_colour(colour)) return;
  colour_var_->set(colour);
  // Picking a colour also switches the radio button to it. This changes the dialog's variables
  // alone; settings_ waits for OK.
  background_var_->set("colour");
  root_.eval({dialog_ + ".body.colour_row.swatch", "configure", "-background", colour});
}

void GutterSettingsDialog::cancel() {
  if (dialog_.empty()) return;
  // The path is copied because dialog_ is cleared before the window goes, so code run by the
  // destruction already sees the dialog as closed.
  const std::string dialog = dialog_;
  dialog_.clear();
  root_.eval({"destroy", dialog});
}

// On a bad value the dialog stays open with the typed text and the message, so the user can
// correct it.
void GutterSettingsDialog::ok() {
  if (dialog_.empty()) return;
  std::string error;
  const std::optional<doc::GutterSettings> settings = read(&error);
  if (!settings) {
    error_var_->set(error);
    return;
  }
  settings_ = *settings;
  // cancel() just closes the window; the values stored above stay.
  cancel();
}

}  // namespace preview
