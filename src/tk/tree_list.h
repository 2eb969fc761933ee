#pragma once

// A headed treeview with its own vertical scrollbar, as the sidebar's lists use it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.h"

namespace tk {

/// One column of a list: its id, heading, width in 96-dpi pixels, whether it takes spare width,
/// anchor, and the widest text it must show whole (the column grows to it and to its heading).
struct ListColumn {
  const char* id;
  std::string_view heading;
  int width;
  bool stretch;
  const char* anchor;
  std::string_view widest = {};
};

/// Makes a treeview of `rows` rows with its scrollbar, gridded into `wrap` (made here, on row 0
/// of `frame`); `scaled` turns a designed width into screen pixels. Throws tk::Error.
void make_tree_list(Interp& t, const std::string& frame, const std::string& wrap,
                    const std::string& tree, const std::string& scrollbar,
                    const std::vector<ListColumn>& columns, int rows,
                    const std::function<int(int)>& scaled);

/// Shortens a text to a width as its measure gives it.
using Shorten = std::function<std::string(std::string_view text, int width,
                                          const std::function<int(std::string_view)>& measure)>;

/// What the cell at item and column of tree shows for full: full itself when it fits the
/// column less padding, else full shortened; then the full text is kept as the entry
/// "tree item column" of the Tcl array tips (the cell's tooltip), which goes when it fits.
std::string fit_cell(Interp& t, const std::string& tree, const std::string& item,
                     const std::string& column, const std::string& full, int padding,
                     const Shorten& shorten, const char* tips);

}  // namespace tk
