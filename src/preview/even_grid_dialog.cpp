// The even grid window: rows and columns, or a tile size, for the current image or all images.

#include <charconv>
#include <variant>

#include "app/image_splitter.h"
#include "app/texts.h"
#include "base/unicode_trim.h"
#include "document/even_grid.h"

namespace app {
namespace {

constexpr int kMaxRowsOrColumns = 500;
constexpr const char* kPreviewTag = "grid_preview";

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

/// The dialog's choice, once every value it needs is valid.
struct GridChoice {
  bool by_tile = false;
  int first = 0;   // rows, or the tile width
  int second = 0;  // columns, or the tile height
};

}  // namespace

void ImageSplitter::open_even_grid_dialog() {
  if (!original_image || !grid_dialog.empty()) return;
  auto& t = root;
  const int width = original_image->width();
  const int height = original_image->height();
  if (!grid_kind_var) {
    grid_kind_var.emplace(root, "::isp::grid_kind_var", "count");
    grid_rows_var.emplace(root, "::isp::grid_rows_var", "2");
    grid_columns_var.emplace(root, "::isp::grid_columns_var", "2");
    grid_tile_w_var.emplace(root, "::isp::grid_tile_w_var", "1");
    grid_tile_h_var.emplace(root, "::isp::grid_tile_h_var", "1");
    grid_all_var.emplace(root, "::isp::grid_all_var", "0");
    grid_error_var.emplace(root, "::isp::grid_error_var", "");
    for (const tk::TextVar* var : {&*grid_kind_var, &*grid_rows_var, &*grid_columns_var,
                                   &*grid_tile_w_var, &*grid_tile_h_var}) {
      t.eval({"trace", "add", "variable", var->name(), "write",
              Obj::list({"::isp::_even_grid_preview"})});
    }
  }
  grid_kind_var->set("count");
  grid_rows_var->set("2");
  grid_columns_var->set("2");
  grid_tile_w_var->set(std::to_string(std::max(1, width / 2)));
  grid_tile_h_var->set(std::to_string(std::max(1, height / 2)));
  grid_all_var->set("0");
  grid_error_var->set("");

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
          grid_kind_var->name(), "-value", "count"});
  t.eval({"grid", body + ".by_count", "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "w"});
  spin_row("rows", text::kGridRows, 1, kMaxRowsOrColumns, *grid_rows_var);
  spin_row("columns", text::kGridColumns, 2, kMaxRowsOrColumns, *grid_columns_var);
  t.eval({"ttk::radiobutton", body + ".by_tile", "-text", text::kGridByTile, "-variable",
          grid_kind_var->name(), "-value", "tile"});
  t.eval({"grid", body + ".by_tile", "-row", 3, "-column", 0, "-columnspan", 2, "-sticky", "w",
          "-pady", Obj::list({8, 0})});
  spin_row("tile_w", text::kGridTileWidth, 4, width, *grid_tile_w_var);
  spin_row("tile_h", text::kGridTileHeight, 5, height, *grid_tile_h_var);
  t.eval({"ttk::checkbutton", body + ".all", "-text", text::kGridApplyToAll, "-variable",
          grid_all_var->name(), "-onvalue", "1", "-offvalue", "0"});
  t.eval({"grid", body + ".all", "-row", 6, "-column", 0, "-columnspan", 2, "-sticky", "w", "-pady",
          Obj::list({8, 0})});
  t.eval({"ttk::label", body + ".error", "-textvariable", grid_error_var->name(), "-foreground",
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

  grid_dialog = dialog;
  // Modal: the main window takes no input while the dialog is open.
  t.eval({"update", "idletasks"});
  t.eval({"catch", Obj::list({"grab", "set", dialog})});
  t.eval({"focus", body + ".rows"});
  _even_grid_preview();
}

namespace {

/// The choice the dialog's values make for an image of width x height, or the message that
/// tells what is wrong.
std::variant<GridChoice, std::string> read_choice(const std::string& kind, const std::string& a,
                                                  const std::string& b, const std::string& tile_w,
                                                  const std::string& tile_h, int width,
                                                  int height) {
  GridChoice choice;
  choice.by_tile = kind == "tile";
  const std::string& first = choice.by_tile ? tile_w : a;
  const std::string& second = choice.by_tile ? tile_h : b;
  const int first_max = choice.by_tile ? width : kMaxRowsOrColumns;
  const int second_max = choice.by_tile ? height : kMaxRowsOrColumns;
  std::optional<int> one = whole_number(first, first_max);
  if (!one) return text::format(text::kGridInvalid, {{"max", std::to_string(first_max)}});
  std::optional<int> two = whole_number(second, second_max);
  if (!two) return text::format(text::kGridInvalid, {{"max", std::to_string(second_max)}});
  choice.first = *one;
  choice.second = *two;
  return choice;
}

LineList grid_lines(const GridChoice& choice, int width, int height, const std::string& color,
                    int line_width) {
  if (choice.by_tile) {
    return doc::tile_grid_lines(width, height, choice.first, choice.second, color, line_width);
  }
  return doc::even_grid_lines(width, height, choice.first, choice.second, color, line_width);
}

}  // namespace

void ImageSplitter::_even_grid_preview() {
  if (grid_dialog.empty() || !original_image) return;
  root.eval({canvas, "delete", kPreviewTag});
  const auto choice = read_choice(
      grid_kind_var->get(), grid_rows_var->get(), grid_columns_var->get(), grid_tile_w_var->get(),
      grid_tile_h_var->get(), original_image->width(), original_image->height());
  if (!std::holds_alternative<GridChoice>(choice)) return;
  for (const doc::SplitLine& line :
       grid_lines(std::get<GridChoice>(choice), original_image->width(), original_image->height(),
                  line_color, line_width)) {
    create_line_item(line, kPreviewTag, true);
  }
}

void ImageSplitter::_even_grid_cancel() {
  if (grid_dialog.empty()) return;
  const std::string dialog = grid_dialog;
  grid_dialog.clear();
  root.eval({"destroy", dialog});
  root.eval({canvas, "delete", kPreviewTag});
}

void ImageSplitter::_even_grid_ok() {
  if (grid_dialog.empty()) return;
  if (!original_image) {
    _even_grid_cancel();
    return;
  }
  const auto read = read_choice(grid_kind_var->get(), grid_rows_var->get(), grid_columns_var->get(),
                                grid_tile_w_var->get(), grid_tile_h_var->get(),
                                original_image->width(), original_image->height());
  if (!std::holds_alternative<GridChoice>(read)) {
    grid_error_var->set(std::get<std::string>(read));
    return;
  }
  const GridChoice choice = std::get<GridChoice>(read);
  const bool all = grid_all_var->get() == "1";
  _even_grid_cancel();

  std::size_t images = 0;
  std::size_t failed = 0;
  if (all) {
    std::vector<doc::LineChange> changes;
    for (std::size_t i = 0; i < image_paths.size(); ++i) {
      std::optional<std::pair<int, int>> size;
      if (static_cast<int>(i) == current_index) {
        size = std::pair{original_image->width(), original_image->height()};
      } else {
        size = image_size_of(image_paths[i]);
      }
      if (size && prepare_record(i)) {
        changes.push_back(
            {i, grid_lines(choice, size->first, size->second, line_color, line_width)});
      } else {
        ++failed;
        refresh_image_row(i);
      }
    }
    images = changes.size();
    selected_line.reset();
    document.change_lines(std::move(changes), text::kStepEvenGrid);
  } else {
    change_current_lines(text::kStepEvenGrid,
                         grid_lines(choice, original_image->width(), original_image->height(),
                                    line_color, line_width),
                         std::nullopt);
  }
  const std::string first = std::to_string(choice.first);
  const std::string second = std::to_string(choice.second);
  std::string message;
  if (choice.by_tile) {
    message = all ? text::format(text::kTileDoneAll,
                                 {{"images", std::to_string(images)}, {"w", first}, {"h", second}})
                  : text::format(text::kTileDone, {{"w", first}, {"h", second}});
  } else {
    message = all ? text::format(
                        text::kGridDoneAll,
                        {{"images", std::to_string(images)}, {"rows", first}, {"columns", second}})
                  : text::format(text::kGridDone, {{"rows", first}, {"columns", second}});
  }
  if (failed > 0) {
    message += text::format(text::kSomeUnreadable, {{"failed", std::to_string(failed)}});
  }
  set_status(message);
}

}  // namespace app
