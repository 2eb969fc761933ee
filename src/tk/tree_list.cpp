#include "tk/tree_list.h"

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
  for (const ListColumn& column : columns) {
    t.eval({tree, "heading", column.id, "-text", column.heading});
    t.eval({tree, "column", column.id, "-width", scaled(column.width), "-stretch",
            column.stretch ? 1 : 0, "-anchor", column.anchor});
  }
  t.eval({"grid", tree, "-row", 0, "-column", 0, "-sticky", "ew"});
  t.eval(
      {"ttk::scrollbar", scrollbar, "-orient", "vertical", "-command", Obj::list({tree, "yview"})});
  t.eval({"grid", scrollbar, "-row", 0, "-column", 1, "-sticky", "ns"});
}

}  // namespace tk
