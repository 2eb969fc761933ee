/*
 * Builds a treeview with a scrollbar and later fits texts into its cells. make_tree_list sizes
 * each column from its design width and from measured texts. CellFitter then shortens cell texts
 * to the columns' present widths, caching widths and measurements, and keeps the full text of a
 * shortened cell in a Tcl array for its tooltip.
 */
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
  // The scrollbar named here is made further down; that works because Tcl only stores the command
  // now and runs it when the view is updated.
  t.eval({"ttk::treeview", tree, "-columns", Obj::list(ids), "-show", "headings", "-height", rows,
          "-selectmode", "browse", "-yscrollcommand", Obj::list({scrollbar, "set"})});
  // Fonts and paddings grow with the screen's scaling, not always as much as the widths.
  auto style_font = [&t](const char* style, const char* fallback) {
    // A theme may set no font for a style, and the lookup then gives an empty text.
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
    // If scaled doubles, a design width of 60 becomes 120; a heading measuring 130 needs 130 + 16
    // = 146, so the column gets 146.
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

CellFitter::CellFitter(Interp& t, std::string tree, MeasuredTexts& measured)
    : t_(t), tree_(std::move(tree)) {
  font_ = t_.eval({"ttk::style", "lookup", "Treeview", "-font"}).str();
  if (font_.empty()) font_ = "TkDefaultFont";
  // The pointer stays valid while other fonts are added, since a std::map does not move its
  // entries; the caller's map must outlive this object.
  measured_ = &measured[t_.eval({"font", "actual", font_}).str()];
}

int CellFitter::width(const std::string& column) {
  auto known = widths_.find(column);
  if (known == widths_.end()) {
    known = widths_.emplace(column, std::stoi(t_.eval({tree_, "column", column, "-width"}).str()))
                .first;
  }
  return known->second;
}

int CellFitter::measure(std::string_view text) {
  auto known = measured_->find(std::string(text));
  if (known == measured_->end()) {
    const int width = std::stoi(t_.eval({"font", "measure", font_, text}).str());
    known = measured_->emplace(std::string(text), width).first;
  }
  return known->second;
}

std::string CellFitter::fit(const std::string& item, const std::string& column,
                            const std::string& full, int padding, const Shorten& shorten,
                            const char* tips) {
  // The shortener measures through the cache, so candidates it tries again for later cells cost no
  // call into Tcl.
  std::string shown = shorten(full, width(column) - padding,
                              [this](std::string_view text) { return measure(text); });
  keep_tip(item, column, shown, full, tips);
  return shown;
}

void CellFitter::keep_tip(const std::string& item, const std::string& column,
                          const std::string& shown, const std::string& full, const char* tips) {
  const std::string key = tree_ + " " + item + " " + column;
  const std::string tip = std::string(tips) + "(" + key + ")";
  // A few cells ask after their tooltip one at a time; a long run of rows reads the cells that
  // have one at once, since most have none to drop.
  constexpr int kTipsAskedAlone = 16;
  // Calls 1 to 16 each ask the interpreter about their own cell; the 17th reads all names of the
  // array into tips_, and later calls use that set.
  if (!tips_ && ++tips_asked_ > kTipsAskedAlone) {
    tips_array_ = tips;
    tips_.emplace();
    for (const Obj& name : split_list(t_.eval({"array", "names", tips}))) {
      tips_->insert(name.str());
    }
  }
  // The set describes one array only. A call for another array goes back to asking the
  // interpreter.
  const bool known = tips_ && tips_array_ == tips;
  if (shown != full) {
    t_.set_var(tip, Obj(full));
    // The set has to follow each write, or a later call would miss this entry and leave a stale
    // tooltip.
    if (known) tips_->insert(key);
  } else if (known ? tips_->erase(key) != 0 : t_.eval({"info", "exists", tip}).str() == "1") {
    // Reached only when the entry exists, because unsetting a missing variable is an error in Tcl.
    t_.eval({"unset", tip});
  }
}

}  // namespace tk
