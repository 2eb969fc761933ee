// The even grid window: its values, checks and dashed preview; the window applies the grid.

#include "preview/even_grid_dialog.h"

#include <charconv>

#include "base/unicode_trim.h"
#include "document/even_grid.h"
#include "ui/texts.h"

namespace preview {
namespace {

constexpr int kMaxRowsOrColumns = 500;

using tk::Obj;

/// A whole number from 1 to max typed into a spinbox; no value otherwise.
std::optional<int> whole_number(const std::string& typed, int max) {
  const std::string trimmed = base::trim_unicode_space(typed);
  int value = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty()) {
    return std::nullopt;
  }
  if (value < 1 || value > max) return std::nullopt;
  return value;
}

}  // namespace

std::vector<doc::SplitLine> grid_lines(const GridChoice& choice, int width, int height,
                                       const std::string& color, int line_width) {
  if (choice.by_tile) {
    return doc::tile_grid_lines(width, height, choice.first, choice.second, color, line_width);
  }
  return doc::even_grid_lines(width, height, choice.first, choice.second, color, line_width);
}

EvenGridDialog::EvenGridDialog(tk::Interp& root, EvenGridOwner& owner)
    : root_(root), owner_(owner) {
  auto call = [this](void (EvenGridDialog::*method)()) {
    return [this, method](const tk::Args&) -> tk::Reply {
      (this->*method)();
      return {};
    };
  };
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
  try {
    for (const std::optional<tk::TextVar>* var :
         {&kind_var_, &rows_var_, &columns_var_, &tile_w_var_, &tile_h_var_, &all_var_,
          &error_var_}) {
      if (*var) root_.eval({"unset", "-nocomplain", (*var)->name()});
    }
    if (!dialog_.empty()) root_.eval({"destroy", dialog_});
  } catch (const std::exception&) {
    // The interpreter is going too.
  }
}

void EvenGridDialog::open() {
  const std::optional<std::pair<int, int>> size = owner_.shown_image_size();
  if (!size || !dialog_.empty()) return;
  auto& t = root_;
  const auto [width, height] = *size;
  if (!kind_var_) {
    kind_var_.emplace(root_, "::isp::grid_kind_var", "count");
    rows_var_.emplace(root_, "::isp::grid_rows_var", "2");
    columns_var_.emplace(root_, "::isp::grid_columns_var", "2");
    tile_w_var_.emplace(root_, "::isp::grid_tile_w_var", "1");
    tile_h_var_.emplace(root_, "::isp::grid_tile_h_var", "1");
    all_var_.emplace(root_, "::isp::grid_all_var", "0");
    error_var_.emplace(root_, "::isp::grid_error_var", "");
    for (const tk::TextVar* var :
         {&*kind_var_, &*rows_var_, &*columns_var_, &*tile_w_var_, &*tile_h_var_}) {
      t.eval({"trace", "add", "variable", var->name(), "write",
              Obj::list({"::isp::_even_grid_preview"})});
    }
  }
  const EvenGridValues last = owner_.last_grid_values().value_or(EvenGridValues{});
  // A kept tile size larger than this image falls back to half of it.
  const bool tile_fits = last.tile_width > 0 && last.tile_height > 0 && last.tile_width <= width &&
                         last.tile_height <= height;
  kind_var_->set(last.by_tile ? "tile" : "count");
  rows_var_->set(std::to_string(last.rows));
  columns_var_->set(std::to_string(last.columns));
  tile_w_var_->set(std::to_string(tile_fits ? last.tile_width : std::max(1, width / 2)));
  tile_h_var_->set(std::to_string(tile_fits ? last.tile_height : std::max(1, height / 2)));
  all_var_->set(last.all ? "1" : "0");
  error_var_->set("");

  const std::string dialog = ".even_grid";
  t.eval({"toplevel", dialog});
  t.eval({"wm", "title", dialog, text::kEvenGridTitle});
  t.eval({"wm", "transient", dialog, "."});
  t.eval({"wm", "resizable", dialog, 0, 0});
  t.eval({"wm", "protocol", dialog, "WM_DELETE_WINDOW", Obj::list({"::isp::_even_grid_cancel"})});
  const std::string body = dialog + ".body";
  t.eval({"ttk::frame", body, "-padding", 12});
  t.eval({"pack", body, "-fill", "both", "-expand", 1});
  t.eval({"grid", "columnconfigure", body, 1, "-weight", 1});

  auto spin_row = [&](const std::string& name, std::string_view label, int row, int max,
                      const tk::TextVar& var) {
    t.eval({"ttk::label", body + "." + name + "_label", "-text", label});
    t.eval({"grid", body + "." + name + "_label", "-row", row, "-column", 0, "-sticky", "w",
            "-padx", Obj::list({18, 8}), "-pady", 2});
    t.eval({"ttk::spinbox", body + "." + name, "-from", 1, "-to", max, "-increment", 1, "-width", 8,
            "-textvariable", var.name()});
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
  t.eval({"ttk::checkbutton", body + ".all", "-text", text::kGridApplyToAll, "-variable",
          all_var_->name(), "-onvalue", "1", "-offvalue", "0"});
  t.eval({"grid", body + ".all", "-row", 6, "-column", 0, "-columnspan", 2, "-sticky", "w", "-pady",
          Obj::list({8, 0})});
  t.eval({"ttk::label", body + ".error", "-textvariable", error_var_->name(), "-foreground",
          "#c0392b"});
  t.eval({"grid", body + ".error", "-row", 7, "-column", 0, "-columnspan", 2, "-sticky", "w",
          "-pady", Obj::list({6, 0})});
  const std::string buttons = body + ".buttons";
  t.eval({"ttk::frame", buttons});
  t.eval({"grid", buttons, "-row", 8, "-column", 0, "-columnspan", 2, "-sticky", "e", "-pady",
          Obj::list({8, 0})});
  t.eval({"ttk::button", buttons + ".ok", "-text", text::kOk, "-command",
          Obj::list({"::isp::_even_grid_ok"})});
  t.eval({"pack", buttons + ".ok", "-side", "left", "-padx", Obj::list({0, 6})});
  t.eval({"ttk::button", buttons + ".cancel", "-text", text::kCancel, "-command",
          Obj::list({"::isp::_even_grid_cancel"})});
  t.eval({"pack", buttons + ".cancel", "-side", "left"});
  t.eval({"bind", dialog, "<Return>", Obj::list({"::isp::_even_grid_ok"})});
  t.eval({"bind", dialog, "<KP_Enter>", Obj::list({"::isp::_even_grid_ok"})});
  t.eval({"bind", dialog, "<Escape>", Obj::list({"::isp::_even_grid_cancel"})});

  dialog_ = dialog;
  // Modal: the main window takes no input while the dialog is open.
  t.eval({"update", "idletasks"});
  t.eval({"catch", Obj::list({"grab", "set", dialog})});
  t.eval({"focus", body + ".rows"});
  preview();
}

std::optional<GridChoice> EvenGridDialog::read(int width, int height, std::string* error) const {
  GridChoice choice;
  choice.by_tile = kind_var_->get() == "tile";
  const std::string first = choice.by_tile ? tile_w_var_->get() : rows_var_->get();
  const std::string second = choice.by_tile ? tile_h_var_->get() : columns_var_->get();
  const int first_max = choice.by_tile ? width : kMaxRowsOrColumns;
  const int second_max = choice.by_tile ? height : kMaxRowsOrColumns;
  std::optional<int> one = whole_number(first, first_max);
  std::optional<int> two = whole_number(second, second_max);
  if (!one || !two) {
    *error =
        text::format(text::kGridInvalid, {{"max", std::to_string(!one ? first_max : second_max)}});
    return std::nullopt;
  }
  choice.first = *one;
  choice.second = *two;
  return choice;
}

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
  dialog_.clear();
  root_.eval({"destroy", dialog});
  owner_.show_grid_preview(std::nullopt);
}

void EvenGridDialog::ok() {
  if (dialog_.empty()) return;
  const std::optional<std::pair<int, int>> size = owner_.shown_image_size();
  if (!size) {
    cancel();
    return;
  }
  std::string error;
  const std::optional<GridChoice> choice = read(size->first, size->second, &error);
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
  cancel();
  owner_.keep_grid_values(kept);
  owner_.apply_even_grid(*choice, all);
}

}  // namespace preview
