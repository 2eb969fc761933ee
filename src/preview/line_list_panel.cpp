/*
 * Shows the split lines of the displayed image as rows of a tree, with fields for a typed position
 * and gap, a delete button and a summary of the export. The lines belong to the owner: the panel
 * reads them through shown_lines() and sends edits back through place_line() and delete_line(),
 * keeping the selected index itself. Tk events arrive through the commands registered in the
 * constructor. create() has to run before selecting or editing, as it makes the widgets and
 * variables these use. After the lines change, refresh() has to rebuild the rows, because their
 * ids come from line indexes.
 */
#include "preview/line_list_panel.h"

#include <charconv>
#include <cstdio>

#include <cstdlib>
#include <variant>

#include "base/unicode_trim.h"
#include "document/even_grid.h"
#include "document/grid.h"
#include "preview/position.h"
#include "tk/tree_list.h"
#include "ui/row_id.h"
#include "ui/texts.h"

namespace preview {
namespace {

using tk::Obj;

// Used both to make the row ids and, in on_select(), to read them back; the two have to agree.
constexpr std::string_view kRowPrefix = "line";

std::string tree_item(std::size_t index) { return app::row_id(kRowPrefix, index); }

/// The whole pixel where the export cuts along a line, as text.
std::string cut_text(double coordinate) {
  // Going through an integer leaves no decimals in the text. The line itself may lie at a fraction
  // of a pixel.
  return std::to_string(static_cast<long long>(doc::round_edge(coordinate)));
}

/// A gap as text: whole pixels without a fraction.
std::string gap_text(double gap) {
  char buffer[32];
  // With %g a gap of 3.0 reads "3" and one of 1.5 reads "1.5".
  std::snprintf(buffer, sizeof buffer, "%g", gap);
  return buffer;
}

/// A gap typed into its spinbox: 0 to doc::kMaxLineGap pixels; no value otherwise.
std::optional<double> typed_gap(const std::string& typed) {
  // Spaces around the number are allowed; std::from_chars itself would stop at a leading one.
  const std::string trimmed = base::trim_unicode_space(typed);
  double value = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The whole text has to be the number: "7 px" parses as 7, but the rest makes it invalid.
  if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size()) {
    return std::nullopt;
  }
  // Also turns down NaN, since the comparisons are false for it.
  if (!(value >= 0 && value <= doc::kMaxLineGap)) return std::nullopt;
  return value;
}

}  // namespace

// Keeps references to the interpreter and the owner, so both must outlive the panel. The callbacks
// hold this, so the panel must not move while commands_ exists.
LineListPanel::LineListPanel(tk::Interp& root, LineListOwner& owner) : root_(root), owner_(owner) {
  auto call = [this](void (LineListPanel::*method)()) { return tk::call_member(this, method); };
  commands_ = std::make_unique<tk::CommandTable>(
      root_,
      std::vector<tk::CommandRow>{
          {"::isp::apply_position", call(&LineListPanel::apply_position), false},
          {"::isp::delete_selected_line", call(&LineListPanel::delete_selected_line), false},
          {"::isp::_on_line_list_select", call(&LineListPanel::on_select), true},
          {"::isp::_on_line_list_click",
           [this](const tk::Args& args) -> tk::Reply {
             // A missing argument counts as 0, and std::atoi gives 0 for a text that is no number.
             auto number = [&](std::size_t i) {
               return i < args.size() ? std::atoi(args[i].str().c_str()) : 0;
             };
             on_click(number(0), number(1));
             return {};
           },
           false}},
      [this] { return owner_.busy(); });
}

LineListPanel::~LineListPanel() = default;

// Builds the panel inside frame, with the position row, the delete button and the summary in grid
// rows 1 to 3. The position row is a frame of its own because its widgets are packed, which Tk
// does not allow next to gridded ones in the same parent.
void LineListPanel::create(const std::string& frame) {
  auto& t = root_;
  // Distances go through the owner's px(), as do the sizes in make_tree_list(), so the spacing and
  // the columns scale alike.
  auto pad = [this](int a, int b) { return Obj::list({owner_.px(a), owner_.px(b)}); };
  const std::string tree_wrap = frame + ".tree_wrap";
  tree_ = tree_wrap + ".line_tree";
  tree_scrollbar_ = tree_wrap + ".scrollbar";
  tk::make_tree_list(t, frame, tree_wrap, tree_, tree_scrollbar_,
                     {{"number", text::kColumnNumber, 48, false, "center"},
                      {"direction", text::kColumnDirection, 90, false, "center"},
                      {"position", text::kColumnPosition, 100, true, "e"},
                      {"gap", text::kLineGap, 56, false, "e"}},
                     6, [this](int pixels) { return owner_.px(pixels); });
  // This event also comes when the code sets the selection, not just after a click; on_select()
  // sorts that out.
  t.eval({"bind", tree_, "<<TreeviewSelect>>", Obj::list({"::isp::_on_line_list_select"})});
  // Tk replaces %x and %y with the pointer's place inside the tree, the coordinates that identify
  // expects in on_click().
  t.eval({"bind", tree_, "<Button-1>", Obj::list({"::isp::_on_line_list_click", "%x", "%y"})});

  const std::string position_row = frame + ".position_row";
  t.eval({"ttk::frame", position_row});
  t.eval({"grid", position_row, "-row", 1, "-column", 0, "-sticky", "ew", "-pady", pad(8, 0)});
  t.eval({"ttk::label", position_row + ".label", "-text", text::kPositionLabel});
  t.eval({"pack", position_row + ".label", "-side", "left"});
  position_var_.emplace(root_, "::isp::position_var", "");
  position_entry_ = position_row + ".position_entry";
  t.eval({"ttk::entry", position_entry_, "-textvariable", position_var_->name(), "-width", 8});
  t.eval({"pack", position_entry_, "-side", "left", "-padx", pad(8, 8)});
  t.eval({"bind", position_entry_, "<Return>", Obj::list({"::isp::apply_position"})});
  t.eval({"bind", position_entry_, "<KP_Enter>", Obj::list({"::isp::apply_position"})});
  gap_var_.emplace(root_, "::isp::gap_var", "0");
  t.eval({"ttk::label", position_row + ".gap_label", "-text", text::kLineGap});
  t.eval({"pack", position_row + ".gap_label", "-side", "left"});
  gap_spinbox_ = position_row + ".gap";
  // The limits hold for the arrows; a typed value is checked by typed_gap() when it is applied.
  t.eval({"ttk::spinbox", gap_spinbox_, "-from", 0, "-to", doc::kMaxLineGap, "-increment", 1,
          "-width", 5, "-textvariable", gap_var_->name()});
  t.eval({"pack", gap_spinbox_, "-side", "left", "-padx", pad(8, 8)});
  t.eval({"bind", gap_spinbox_, "<Return>", Obj::list({"::isp::apply_position"})});
  t.eval({"bind", gap_spinbox_, "<KP_Enter>", Obj::list({"::isp::apply_position"})});
  apply_button_ = position_row + ".apply_button";
  t.eval({"ttk::button", apply_button_, "-text", text::kApplyButton, "-style", "Tool.TButton",
          "-command", Obj::list({"::isp::apply_position"})});
  t.eval({"pack", apply_button_, "-side", "left"});

  delete_selected_button_ = frame + ".delete_selected_button";
  t.eval({"ttk::button", delete_selected_button_, "-text", text::kDeleteSelectedButton, "-style",
          "Tool.TButton", "-command", Obj::list({"::isp::delete_selected_line"})});
  t.eval({"grid", delete_selected_button_, "-row", 2, "-column", 0, "-sticky", "ew", "-pady",
          pad(8, 0)});

  export_summary_var_.emplace(root_, "::isp::export_summary_var", "");
  t.eval({"ttk::label", frame + ".export_summary", "-textvariable", export_summary_var_->name(),
          "-style", "Hint.TLabel"});
  t.eval({"grid", frame + ".export_summary", "-row", 3, "-column", 0, "-sticky", "w", "-pady",
          pad(6, 0)});
}

// Call it after the lines or the displayed image change. It leaves the position and gap fields
// alone; show_position() fills those.
void LineListPanel::refresh() {
  // Before create() there is no tree to fill.
  if (tree_.empty()) return;
  const doc::LineList& lines = owner_.shown_lines();
  // After a deletion the index can lie past the end, where there is no row to select.
  if (selection_ && *selection_ >= lines.size()) selection_.reset();
  // The children of the root item "" are all the rows, given to delete as one list.
  root_.eval({tree_, "delete", root_.eval({tree_, "children", ""})});
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const doc::SplitLine& line = lines[i];
    Obj values = Obj::list({static_cast<int>(i + 1),
                            doc::is_horizontal(line) ? text::kHorizontal : text::kVertical,
                            cut_text(doc::line_coordinate(line)), gap_text(line.gap)});
    root_.eval({tree_, "insert", "", "end", "-id", tree_item(i), "-values", values});
  }
  if (selection_) {
    root_.eval({tree_, "selection", "set", tree_item(*selection_)});
    root_.eval({tree_, "see", tree_item(*selection_)});
  }
  update_export_summary();
}

void LineListPanel::update_export_summary() {
  // The pair is width, then height; apply_position() relies on the same order.
  const std::optional<std::pair<int, int>> size = owner_.shown_image_size();
  const doc::LineList& lines = owner_.shown_lines();
  // Checked before the lines, so without an image the summary is empty rather than a note about
  // missing lines.
  if (!size) {
    export_summary_var_->set("");
    return;
  }
  if (lines.empty()) {
    export_summary_var_->set(text::kExportNoLines);
    return;
  }
  const doc::ExportSummary summary = doc::export_summary(lines, size->first, size->second);
  export_summary_var_->set(
      text::format(text::kExportSummary, {{"rows", std::to_string(summary.rows)},
                                          {"columns", std::to_string(summary.columns)},
                                          {"count", std::to_string(summary.tiles)}}));
}

// An index past the end becomes no selection. The owner is told in both cases, so it can draw or
// remove its mark on the image.
void LineListPanel::select(std::optional<std::size_t> index) {
  const doc::LineList& lines = owner_.shown_lines();
  if (index && *index >= lines.size()) index.reset();
  selection_ = index;
  if (index) {
    root_.eval({tree_, "selection", "set", tree_item(*index)});
    root_.eval({tree_, "see", tree_item(*index)});
    show_position(*index);
  } else {
    // An empty list clears the tree's selection; the fields keep their last text.
    root_.eval({tree_, "selection", "set", Obj::list({})});
  }
  owner_.show_selection();
}

void LineListPanel::show_position(std::size_t index) {
  const doc::LineList& lines = owner_.shown_lines();
  if (index >= lines.size()) return;
  position_var_->set(cut_text(doc::line_coordinate(lines[index])));
  gap_var_->set(gap_text(lines[index].gap));
}

// Marks the whole text of the entry, so that typing replaces the old position at once. select()
// goes first because it fills the entry.
void LineListPanel::edit_position(std::size_t index) {
  select(index);
  root_.eval({"focus", position_entry_});
  root_.eval({position_entry_, "selection", "range", 0, "end"});
}

void LineListPanel::on_select() {
  std::optional<std::size_t> index;
  auto chosen = tk::split_list(root_.eval({tree_, "selection"}));
  if (!chosen.empty()) index = app::row_index(kRowPrefix, chosen.front().str());
  // An id can name a row whose line is already gone, until the next refresh().
  if (index && *index >= owner_.shown_lines().size()) index.reset();
  // The event raised by select() itself ends here, as selection_ was set before the tree. Without
  // this the panel would select and notify the owner a second time.
  if (index == selection_) return;
  select(index);
}

void LineListPanel::on_click(int x, int y) {
  // identify gives an empty item where there is no row. The Treeview would keep its selection on
  // such a click, so the panel clears it.
  if (root_.eval({tree_, "identify", "item", x, y}).str().empty()) select(std::nullopt);
}

// Works for the button and for Return in either field. Position and gap are both checked before
// the owner is asked for a change, so a bad gap does not leave the line half edited.
void LineListPanel::apply_position() {
  const doc::LineList& lines = owner_.shown_lines();
  const std::optional<std::pair<int, int>> size = owner_.shown_image_size();
  if (!selection_ || !size || *selection_ >= lines.size()) {
    owner_.show_status(text::kSelectLineFirst);
    return;
  }
  const std::size_t index = *selection_;
  // For a 1200 by 900 image a horizontal line may go up to 900 and a vertical one up to 1200.
  const int max = doc::is_horizontal(lines[index]) ? size->second : size->first;
  const std::string typed = position_var_->get();
  auto parsed = parse_position(typed, max);
  // Two messages: a number outside the image names the limit, and other bad input is quoted back.
  if (auto* error = std::get_if<PositionError>(&parsed)) {
    if (*error == PositionError::out_of_range) {
      owner_.show_status(text::format(text::kPositionOutOfRange, {{"max", std::to_string(max)}}));
    } else {
      owner_.show_status(text::format(text::kPositionInvalid, {{"text", typed}}));
    }
    return;
  }
  const std::optional<double> gap = typed_gap(gap_var_->get());
  if (!gap) {
    owner_.show_status(
        text::format(text::kGutterInvalid, {{"field", std::string(text::kLineGap)},
                                            {"min", "0"},
                                            {"max", std::to_string(doc::kMaxLineGap)}}));
    return;
  }
  // Position and gap go to the owner in one call, under one step name. The reference lines is not
  // used after this, since the call may change the list behind it.
  owner_.place_line(index, std::get<double>(parsed), *gap, text::kStepSetPosition);
}

void LineListPanel::delete_selected_line() {
  // The selection may be older than the list, so the index is checked again before the owner gets
  // it.
  if (!selection_ || *selection_ >= owner_.shown_lines().size()) {
    owner_.show_status(text::kSelectLineFirst);
    return;
  }
  owner_.delete_line(*selection_);
}

}  // namespace preview
