#include "tk/tree_list.h"

#include <algorithm>

namespace tk {

void make_tree_list(Interp& t, const std::string& frame, const std::string& wrap,
                    const std::string& tree, const std::string& scrollbar,
                    const std::vector<ListColumn>& columns, int rows,
                    const std::function<int(int)>& scaled) {
  t.eval({"grid", "columnconfigure", frame, 0, "-weight", 1});
  t.eval({"ttk::frame", wrap});
  t.eval({"grid", wrap, "-row", 0, "-column", 0, "-sticky", "ew"});
  t.eval({"grid", "columnconfigure", wrap, 0, "-weight", 1});
  std::vector<Obj> ids;
  for (const ListColumn& column : columns) ids.emplace_back(column.id);
  t.eval({"ttk::treeview", tree, "-columns", Obj::list(ids), "-show", "headings", "-height", rows,
          "-selectmode", "browse", "-yscrollcommand", Obj::list({scrollbar, "set"})});
  // Fonts and paddings grow with the screen's scaling, not always as much as the widths.
  auto style_font = [&t](const char* style, const char* fallback) {
    std::string font = t.eval({"ttk::style", "lookup", style, "-font"}).str();
    return font.empty() ? std::string(fallback) : font;
  };
  const std::string heading_font = style_font("Heading", "TkHeadingFont");
  const std::string cell_font = style_font("Treeview", "TkDefaultFont");
  auto measure = [&t](const std::string& font, std::string_view text) {
    return std::stoi(t.eval({"font", "measure", font, text}).str());
  };
  for (const ListColumn& column : columns) {
    t.eval({tree, "heading", column.id, "-text", column.heading});
    int width = std::max(scaled(column.width), measure(heading_font, column.heading) + scaled(8));
    if (!column.widest.empty())
      width = std::max(width, measure(cell_font, column.widest) + scaled(10));
    t.eval({tree, "column", column.id, "-width", width, "-stretch", column.stretch ? 1 : 0,
            "-anchor", column.anchor});
  }
  t.eval({"grid", tree, "-row", 0, "-column", 0, "-sticky", "ew"});
  t.eval(
      {"ttk::scrollbar", scrollbar, "-orient", "vertical", "-command", Obj::list({tree, "yview"})});
  t.eval({"grid", scrollbar, "-row", 0, "-column", 1, "-sticky", "ns"});
}

std::string fit_cell(Interp& t, const std::string& tree, const std::string& item,
                     const std::string& column, const std::string& full, int padding,
                     const Shorten& shorten, const char* tips) {
  std::string font = t.eval({"ttk::style", "lookup", "Treeview", "-font"}).str();
  if (font.empty()) font = "TkDefaultFont";
  const int width = std::stoi(t.eval({tree, "column", column, "-width"}).str()) - padding;
  std::string shown = shorten(full, width, [&t, &font](std::string_view text) {
    return std::stoi(t.eval({"font", "measure", font, text}).str());
  });
  const std::string tip = std::string(tips) + "(" + tree + " " + item + " " + column + ")";
  if (shown != full) {
    t.set_var(tip, Obj(full));
  } else if (t.eval({"info", "exists", tip}).str() == "1") {
    t.eval({"unset", tip});
  }
  return shown;
}

}  // namespace tk
