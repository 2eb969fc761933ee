// The even grid window: its values, checks and dashed preview; the window applies the grid.

#include "preview/even_grid_dialog.h"

#include <charconv>

#include "base/unicode_trim.h"
#include "document/even_grid.h"
#include "ui/texts.h"

namespace preview {
namespace {

constexpr int kMaxRowsOrColumns = 500;
// Page sizes and the snap reach are bounded by this constant instead of the image, so a page may
// be larger than the image.
constexpr int kMaxPage = 10'000'000;

using tk::Obj;

/// A whole number from min to max typed into a spinbox; no value otherwise.
std::optional<int> whole_number(const std::string& typed, int max, int min = 1) {
  // std::from_chars skips no leading white space, so the typed text is trimmed first.
  const std::string trimmed = base::trim_unicode_space(typed);
  int value = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The whole text must be the number: "12px" stops at the p and "3.5" at the point, and both are
  // refused. A number too large for int sets the error code.
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty()) {
    return std::nullopt;
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

}  // namespace

// Turns a choice into lines in one of three ways: page cuts along one axis, sprite tiles with
// offset and spacing, or an even count of rows and columns. It does no range checks of its own, so
// the choice should come from read().
std::vector<doc::SplitLine> grid_lines(const GridChoice& choice, int width, int height,
                                       const std::string& color, int line_width,
                                       const doc::FoundGutters* gutters) {
  if (choice.mode == GridMode::page_height || choice.mode == GridMode::page_width) {
    // A page height is measured down the image, so its cuts are horizontal lines and snap to runs
    // of rows; a page width swaps both axes.
    const bool across = choice.mode == GridMode::page_height;
    // An empty list that lives as long as the program, so the reference below can bind to it when
    // snapping is off or no gutters were given.
    static const std::vector<doc::UniformRun> none;
    const std::vector<doc::UniformRun>& runs =
        choice.snap && gutters ? (across ? gutters->rows : gutters->columns) : none;
    std::vector<doc::SplitLine> lines;
    for (int at : doc::page_cuts(across ? height : width, choice.first, choice.reach, runs)) {
      const double p = at;
      // Each cut spans the image from edge to edge: a cut at 1280 on an image 800 wide runs from
      // (0, 1280) to (800, 1280).
      lines.push_back(across ? doc::SplitLine{0, p, double(width), p, color, line_width}
                             : doc::SplitLine{p, 0, p, double(height), color, line_width});
    }
    return lines;
  }
  // by_tile repeats mode == GridMode::tile, and read() sets the two together; a choice built
  // elsewhere must keep them in step, or it is cut as a count.
  if (choice.by_tile) {
    return doc::sprite_grid_lines(width, height, {choice.first, choice.offset_x, choice.spacing_x},
                                  {choice.second, choice.offset_y, choice.spacing_y}, color,
                                  line_width);
  }
  return doc::even_grid_lines(width, height, choice.first, choice.second, color, line_width);
}

// Registers the Tcl commands that the buttons, key bindings and variable traces call by name. No
// window or variable is made until open().
EvenGridDialog::EvenGridDialog(tk::Interp& root, EvenGridOwner& owner)
    : root_(root), owner_(owner) {
  // The callbacks hold this object's address, so it must stay where it is while the commands
  // exist; the class can't be copied for the same reason.
  auto call = [this](void (EvenGridDialog::*method)()) { return tk::call_member(this, method); };
  commands_ = std::make_unique<tk::CommandTable>(
      root_,
      std::vector<tk::CommandRow>{
          {"::isp::_even_grid_ok", call(&EvenGridDialog::ok), false},
          {"::isp::_even_grid_cancel", call(&EvenGridDialog::cancel), false},
          {"::isp::_even_grid_preview", call(&EvenGridDialog::preview), true}},
      [this] { return owner_.busy(); });
}

EvenGridDialog::~EvenGridDialog() {
  // The values' traces call a command of this object: they go before it does.
  commands_.reset();
  // A destructor must not let an exception out, and eval can throw when the interpreter is being
  // torn down.
  try {
    for (const std::optional<tk::TextVar>* var :
         {&kind_var_, &rows_var_, &columns_var_, &tile_w_var_, &tile_h_var_, &all_var_,
          &selected_var_, &error_var_, &offset_x_var_, &offset_y_var_, &spacing_x_var_,
          &spacing_y_var_, &page_h_var_, &page_w_var_, &snap_var_, &reach_var_}) {
      // Variables exist only if open() got as far as making them. Unsetting a Tcl variable also
      // removes its traces.
      if (*var) root_.eval({"unset", "-nocomplain", (*var)->name()});
    }
    if (!dialog_.empty()) root_.eval({"destroy", dialog_});
  } catch (const std::exception&) {
    // The interpreter is going too.
  }
}

// Makes the variables on the first call, fills them from the kept values, builds the widgets, then
// takes the input grab and draws the first preview. It returns at once without an image or when
// the dialog is already open, since the window path is fixed and can exist only once.
void EvenGridDialog::open() {
  const std::optional<std::pair<int, int>> size = owner_.shown_image_size();
  if (!size || !dialog_.empty()) return;
  auto& t = root_;
  const auto [width, height] = *size;
  // The variables outlive the window and are made once. Making them at each opening would also add
  // the traces again, and one keystroke would then run the preview several times.
  if (!kind_var_) {
    kind_var_.emplace(root_, "::isp::grid_kind_var", "count");
    rows_var_.emplace(root_, "::isp::grid_rows_var", "2");
    columns_var_.emplace(root_, "::isp::grid_columns_var", "2");
    tile_w_var_.emplace(root_, "::isp::grid_tile_w_var", "1");
    tile_h_var_.emplace(root_, "::isp::grid_tile_h_var", "1");
    all_var_.emplace(root_, "::isp::grid_all_var", "0");
    selected_var_.emplace(root_, "::isp::grid_selected_var", "0");
    error_var_.emplace(root_, "::isp::grid_error_var", "");
    offset_x_var_.emplace(root_, "::isp::grid_offset_x_var", "0");
    offset_y_var_.emplace(root_, "::isp::grid_offset_y_var", "0");
    spacing_x_var_.emplace(root_, "::isp::grid_spacing_x_var", "0");
    spacing_y_var_.emplace(root_, "::isp::grid_spacing_y_var", "0");
    page_h_var_.emplace(root_, "::isp::grid_page_h_var", "1280");
    page_w_var_.emplace(root_, "::isp::grid_page_w_var", "1280");
    snap_var_.emplace(root_, "::isp::grid_snap_var", "1");
    reach_var_.emplace(root_, "::isp::grid_reach_var", "200");
    // Just the values that shape the lines are traced. The two scope boxes and the error text are
    // left out because they don't change what the preview shows.
    for (const tk::TextVar* var :
         {&*kind_var_, &*rows_var_, &*columns_var_, &*tile_w_var_, &*tile_h_var_, &*offset_x_var_,
          &*offset_y_var_, &*spacing_x_var_, &*spacing_y_var_, &*page_h_var_, &*page_w_var_,
          &*snap_var_, &*reach_var_}) {
      t.eval({"trace", "add", "variable", var->name(), "write",
              Obj::list({"::isp::_even_grid_preview"})});
    }
  }
  const EvenGridValues last = owner_.last_grid_values().value_or(EvenGridValues{});
  // A kept tile size larger than this image falls back to half of it.
  const bool tile_fits = last.tile_width > 0 && last.tile_height > 0 && last.tile_width <= width &&
                         last.tile_height <= height;
  // The strings "count" and "tile" must match the radio buttons' -value below and the comparisons
  // in read().
  kind_var_->set(last.by_tile ? "tile" : "count");
  rows_var_->set(std::to_string(last.rows));
  columns_var_->set(std::to_string(last.columns));
  // An image 101 pixels wide starts with a tile of 50. The lower bound of 1 matters for an image
  // one pixel wide, where the half would be 0 and fail the range check.
  tile_w_var_->set(std::to_string(tile_fits ? last.tile_width : std::max(1, width / 2)));
  tile_h_var_->set(std::to_string(tile_fits ? last.tile_height : std::max(1, height / 2)));
  all_var_->set(last.all ? "1" : "0");
  error_var_->set("");
  // EvenGridValues has no place for offsets, spacings, page sizes or snapping, so these start from
  // fixed defaults at each opening.
  for (tk::TextVar* var : {&*offset_x_var_, &*offset_y_var_, &*spacing_x_var_, &*spacing_y_var_}) {
    var->set("0");
  }
  page_h_var_->set("1280");
  page_w_var_->set("1280");
  snap_var_->set("1");
  reach_var_->set("200");

  const std::string dialog = ".even_grid";
  t.eval({"toplevel", dialog});
  t.eval({"wm", "title", dialog, text::kEvenGridTitle});
  t.eval({"wm", "transient", dialog, "."});
  t.eval({"wm", "resizable", dialog, 0, 0});
  // The window manager's close button takes the same way as Cancel. Tk's default would destroy the
  // window but leave dialog_ set, and open() would then refuse to run again.
  t.eval({"wm", "protocol", dialog, "WM_DELETE_WINDOW", Obj::list({"::isp::_even_grid_cancel"})});
  const std::string body = dialog + ".body";
  t.eval({"ttk::frame", body, "-padding", 12});
  t.eval({"pack", body, "-fill", "both", "-expand", 1});
  t.eval({"grid", "columnconfigure", body, 1, "-weight", 1});

  // Adds a label and a spinbox on one grid row, bound to a variable. The spinbox limits hold for
  // its arrows only; typed text can be anything, so read() checks the range again and both places
  // must use the same limits.
  auto spin_row = [&](const std::string& name, std::string_view label, int row, int max,
                      const tk::TextVar& var, int min = 1) {
    t.eval({"ttk::label", body + "." + name + "_label", "-text", label});
    t.eval({"grid", body + "." + name + "_label", "-row", row, "-column", 0, "-sticky", "w",
            "-padx", Obj::list({18, 8}), "-pady", 2});
    t.eval({"ttk::spinbox", body + "." + name, "-from", min, "-to", max, "-increment", 1, "-width",
            8, "-textvariable", var.name()});
    t.eval({"grid", body + "." + name, "-row", row, "-column", 1, "-sticky", "ew", "-pady", 2});
  };
  t.eval({"ttk::radiobutton", body + ".by_count", "-text", text::kGridByCount, "-variable",
          kind_var_->name(), "-value", "count"});
  t.eval({"grid", body + ".by_count", "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "w"});
  spin_row("rows", text::kGridRows, 1, kMaxRowsOrColumns, *rows_var_);
  spin_row("columns", text::kGridColumns, 2, kMaxRowsOrColumns, *columns_var_);
  t.eval({"ttk::radiobutton", body + ".by_tile", "-text", text::kGridByTile, "-variable",
          kind_var_->name(), "-value", "tile"});
  t.eval({"grid", body + ".by_tile", "-row", 3, "-column", 0, "-columnspan", 2, "-sticky", "w",
          "-pady", Obj::list({8, 0})});
  spin_row("tile_w", text::kGridTileWidth, 4, width, *tile_w_var_);
  spin_row("tile_h", text::kGridTileHeight, 5, height, *tile_h_var_);
  // An offset stops one pixel short of the image's edge: 0 to 639 for a width of 640. An image one
  // pixel wide allows just 0.
  spin_row("offset_x", text::kGridOffsetX, 6, std::max(0, width - 1), *offset_x_var_, 0);
  spin_row("offset_y", text::kGridOffsetY, 7, std::max(0, height - 1), *offset_y_var_, 0);
  spin_row("spacing_x", text::kGridSpacingX, 8, width, *spacing_x_var_, 0);
  spin_row("spacing_y", text::kGridSpacingY, 9, height, *spacing_y_var_, 0);
  t.eval({"ttk::radiobutton", body + ".by_page_h", "-text", text::kGridByPageHeight, "-variable",
          kind_var_->name(), "-value", "page_height"});
  t.eval({"grid", body + ".by_page_h", "-row", 10, "-column", 0, "-columnspan", 2, "-sticky", "w",
          "-pady", Obj::list({8, 0})});
  spin_row("page_h", text::kGridPageHeight, 11, kMaxPage, *page_h_var_);
  t.eval({"ttk::radiobutton", body + ".by_page_w", "-text", text::kGridByPageWidth, "-variable",
          kind_var_->name(), "-value", "page_width"});
  t.eval({"grid", body + ".by_page_w", "-row", 12, "-column", 0, "-columnspan", 2, "-sticky", "w"});
  spin_row("page_w", text::kGridPageWidth, 13, kMaxPage, *page_w_var_);
  t.eval({"ttk::checkbutton", body + ".snap", "-text", text::kGridSnapToGutter, "-variable",
          snap_var_->name(), "-onvalue", "1", "-offvalue", "0"});
  t.eval({"grid", body + ".snap", "-row", 14, "-column", 0, "-columnspan", 2, "-sticky", "w",
          "-padx", Obj::list({18, 0})});
  // A reach of 0 is valid, so this field passes its own minimum instead of the default 1.
  spin_row("reach", text::kGridSnapReach, 15, kMaxPage, *reach_var_, 0);
  t.eval({"ttk::checkbutton", body + ".all", "-text", text::kGridApplyToAll, "-variable",
          all_var_->name(), "-onvalue", "1", "-offvalue", "0"});
  t.eval({"grid", body + ".all", "-row", 16, "-column", 0, "-sticky", "w", "-pady",
          Obj::list({8, 0})});
  // Beside it; with fewer than two images selected there is nothing to choose.
  selected_var_->set("0");
  // Clicking this box clears the one for all images, and the line below sets up the reverse, so
  // clicks never leave both on.
  t.eval({"ttk::checkbutton", body + ".selected", "-text", text::kApplyToSelected, "-variable",
          selected_var_->name(), "-onvalue", "1", "-offvalue", "0", "-command",
          Obj::list({"set", all_var_->name(), "0"}), "-state",
          owner_.selected_images().size() < 2 ? "disabled" : "normal"});
  t.eval({body + ".all", "configure", "-command", Obj::list({"set", selected_var_->name(), "0"})});
  t.eval({"grid", body + ".selected", "-row", 16, "-column", 1, "-sticky", "w", "-pady",
          Obj::list({8, 0}), "-padx", Obj::list({12, 0})});
  t.eval({"ttk::label", body + ".error", "-textvariable", error_var_->name(), "-foreground",
          "#c0392b"});
  t.eval({"grid", body + ".error", "-row", 17, "-column", 0, "-columnspan", 2, "-sticky", "w",
          "-pady", Obj::list({6, 0})});
  const std::string buttons = body + ".buttons";
  t.eval({"ttk::frame", buttons});
  t.eval({"grid", buttons, "-row", 18, "-column", 0, "-columnspan", 2, "-sticky", "e", "-pady",
          Obj::list({8, 0})});
  t.eval({"ttk::button", buttons + ".ok", "-text", text::kOk, "-command",
          Obj::list({"::isp::_even_grid_ok"})});
  t.eval({"pack", buttons + ".ok", "-side", "left", "-padx", Obj::list({0, 6})});
  t.eval({"ttk::button", buttons + ".cancel", "-text", text::kCancel, "-command",
          Obj::list({"::isp::_even_grid_cancel"})});
  t.eval({"pack", buttons + ".cancel", "-side", "left"});
  // Bindings on a toplevel also fire for the widgets inside it, so these keys work whichever field
  // has the focus.
  t.eval({"bind", dialog, "<Return>", Obj::list({"::isp::_even_grid_ok"})});
  t.eval({"bind", dialog, "<KP_Enter>", Obj::list({"::isp::_even_grid_ok"})});
  t.eval({"bind", dialog, "<Escape>", Obj::list({"::isp::_even_grid_cancel"})});

  // Set once the widgets exist. Until then preview() returns at once, so filling the traced
  // variables above draws nothing.
  dialog_ = dialog;
  // Modal: the main window takes no input while the dialog is open.
  t.eval({"update", "idletasks"});
  // Tk refuses a grab on a window that is not viewable yet. The catch lets the dialog open without
  // the grab instead of failing.
  t.eval({"catch", Obj::list({"grab", "set", dialog})});
  t.eval({"focus", body + ".rows"});
  // The traces had no effect while dialog_ was empty, so the first preview is asked for directly.
  preview();
}

// Collects the fields of the chosen mode, then parses them in order, so a bad value in a field of
// another mode doesn't matter. The message is written only on failure, and error must not be null.
std::optional<GridChoice> EvenGridDialog::read(int width, int height, std::string* error) const {
  GridChoice choice;
  const std::string kind = kind_var_->get();
  // A kind that matches none of the three names counts as rows and columns.
  choice.mode = kind == "tile"          ? GridMode::tile
                : kind == "page_height" ? GridMode::page_height
                : kind == "page_width"  ? GridMode::page_width
                                        : GridMode::count;
  choice.by_tile = choice.mode == GridMode::tile;
  // Each field with its range; the first one out of range is reported.
  struct Field {
    const tk::TextVar* var;
    int min, max;
    // Points into the local choice, which is filled in place by the loop below.
    int* into;
  };
  std::vector<Field> fields;
  switch (choice.mode) {
    case GridMode::count:
      fields = {{&*rows_var_, 1, kMaxRowsOrColumns, &choice.first},
                {&*columns_var_, 1, kMaxRowsOrColumns, &choice.second}};
      break;
    case GridMode::tile:
      // On a 640 x 480 image the tile may be up to 640 x 480, the offsets up to 639 and 479, and
      // the spacings up to 640 and 480.
      fields = {{&*tile_w_var_, 1, width, &choice.first},
                {&*tile_h_var_, 1, height, &choice.second},
                {&*offset_x_var_, 0, std::max(0, width - 1), &choice.offset_x},
                {&*offset_y_var_, 0, std::max(0, height - 1), &choice.offset_y},
                {&*spacing_x_var_, 0, width, &choice.spacing_x},
                {&*spacing_y_var_, 0, height, &choice.spacing_y}};
      break;
    case GridMode::page_height:
    case GridMode::page_width:
      // Both page modes store their size in first and leave second at 0; the mode tells which axis
      // it belongs to.
      fields = {{choice.mode == GridMode::page_height ? &*page_h_var_ : &*page_w_var_, 1, kMaxPage,
                 &choice.first}};
      choice.snap = snap_var_->get() == "1";
      // The reach is checked only when snapping is on, so a bad reach can't block exact cuts.
      if (choice.snap) fields.push_back({&*reach_var_, 0, kMaxPage, &choice.reach});
      break;
  }
  for (const Field& field : fields) {
    // whole_number() takes the maximum before the minimum, the reverse of the order in Field.
    const std::optional<int> value = whole_number(field.var->get(), field.max, field.min);
    if (!value) {
      *error = field.min == 1
                   ? text::format(text::kGridInvalid, {{"max", std::to_string(field.max)}})
                   : text::format(text::kGridInvalidRange, {{"min", std::to_string(field.min)},
                                                            {"max", std::to_string(field.max)}});
      return std::nullopt;
    }
    *field.into = *value;
  }
  return choice;
}

// Runs after each write to a traced variable, so it meets half-typed values. An invalid one makes
// read() return nothing, which takes the dashed lines away; the message is dropped here and shown
// only by ok().
void EvenGridDialog::preview() {
  if (dialog_.empty()) return;
  const std::optional<std::pair<int, int>> size = owner_.shown_image_size();
  if (!size) return;
  std::string error;
  owner_.show_grid_preview(read(size->first, size->second, &error));
}

void EvenGridDialog::cancel() {
  if (dialog_.empty()) return;
  const std::string dialog = dialog_;
  // Cleared before the window is destroyed, so that a preview(), cancel() or ok() called meanwhile
  // sees a closed dialog and returns. The local copy keeps the path for the destroy command.
  dialog_.clear();
  root_.eval({"destroy", dialog});
  // Takes the dashed lines away. ok() relies on this too, since it closes the dialog through
  // cancel().
  owner_.show_grid_preview(std::nullopt);
}

// Checks the values, closes the dialog, hands the values to be kept and only then applies the
// grid.
void EvenGridDialog::ok() {
  if (dialog_.empty()) return;
  const std::optional<std::pair<int, int>> size = owner_.shown_image_size();
  // The image may have gone since the dialog opened; without its size no range can be checked, so
  // this ends as a cancel.
  if (!size) {
    cancel();
    return;
  }
  std::string error;
  const std::optional<GridChoice> choice = read(size->first, size->second, &error);
  // The dialog stays open with the message, so the values can be corrected. The next open() clears
  // the text.
  if (!choice) {
    error_var_->set(error);
    return;
  }
  const bool all = all_var_->get() == "1";
  EvenGridValues kept = owner_.last_grid_values().value_or(EvenGridValues{});
  kept.by_tile = choice->by_tile;
  (choice->by_tile ? kept.tile_width : kept.rows) = choice->first;
  (choice->by_tile ? kept.tile_height : kept.columns) = choice->second;
  kept.all = all;
  // The selection is counted again here, because the box's state was settled when the dialog
  // opened. With fewer than two images left, the grid goes to the current image or to all.
  const bool selected = selected_var_->get() == "1" && owner_.selected_images().size() >= 2;
  // EvenGridOwner promises its apply calls a closed dialog, and the dashed lines must be gone
  // before the real ones are drawn.
  cancel();
  owner_.keep_grid_values(kept);
  if (selected) {
    owner_.apply_even_grid_to_selected(*choice);
  } else {
    owner_.apply_even_grid(*choice, all);
  }
}

}  // namespace preview
