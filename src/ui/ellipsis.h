#pragma once

// Texts shortened to a width with an ellipsis, for labels and list cells too narrow for them.

#include <functional>
#include <string>
#include <string_view>

namespace app {

/// Where the characters go that do not fit.
enum class EllipsisAt {
  end,     // "很长的文件名…"
  middle,  // "很长的…名.png": keeps a file name's end and extension
};

/// `text` as it fits `width` by `measure`: unchanged when it fits, else as many of its
/// characters as fit together with "…" (never split inside a UTF-8 sequence), at least the
/// ellipsis alone. Line ends count as characters; a width of 0 or less gives the ellipsis.
std::string ellipsize(std::string_view text, int width,
                      const std::function<int(std::string_view)>& measure, EllipsisAt where);

/// The table of tooltips the window shows, a Tcl array: a widget's path, or "tree item column"
/// for a cell of a list, names the full text of what is shown there shortened.
inline constexpr const char* kTooltipArray = "::isp::tooltip";

}  // namespace app
