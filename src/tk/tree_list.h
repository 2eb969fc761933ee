#pragma once

// A headed treeview with its own vertical scrollbar, as the sidebar's lists use it.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

/// Widths of texts measured in a font, by the font's actual description (so that a font
/// configured anew is measured anew).
using MeasuredTexts = std::map<std::string, std::unordered_map<std::string, int>>;

/// Fits the cells of one tree for a run of rows: the cells' font and each column's width are
/// looked up once, and each text is measured once (kept in `measured` for later runs). Good
/// while the widths stay; throws tk::Error.
class CellFitter {
 public:
  CellFitter(Interp& t, std::string tree, MeasuredTexts& measured);

  /// The column's width in pixels.
  int width(const std::string& column);
  /// The text's width in the cells' font.
  int measure(std::string_view text);
  /// What the cell at item and column shows for full: full itself when it fits the column less
  /// padding, else full shortened; then keep_tip.
  std::string fit(const std::string& item, const std::string& column, const std::string& full,
                  int padding, const Shorten& shorten, const char* tips);
  /// Keeps full as the entry "tree item column" of the Tcl array tips (the cell's tooltip) when
  /// the cell shows it shortened, and drops the entry when it shows it whole.
  void keep_tip(const std::string& item, const std::string& column, const std::string& shown,
                const std::string& full, const char* tips);

 private:
  Interp& t_;
  std::string tree_;
  std::string font_;
  std::map<std::string, int> widths_;
  std::unordered_map<std::string, int>* measured_ = nullptr;
  int tips_asked_ = 0;
  std::string tips_array_;
  std::optional<std::unordered_set<std::string>> tips_;
};

}  // namespace tk
