#pragma once

#include <set>
#include <string>
#include <vector>

namespace app {

/// The toolkit's standard default font: always usable, without asking what is installed.
inline constexpr const char* kDefaultFontFamily = "TkDefaultFont";

/// Families for ordinary interface text, most wanted first.
inline const std::vector<std::string> kUiFontCandidates = {
    "Microsoft YaHei UI", "Microsoft YaHei", "微软雅黑", "Segoe UI", kDefaultFontFamily};

/// Families for titles, headings and emphasised values, most wanted first.
inline const std::vector<std::string> kTitleFontCandidates = {
    "Microsoft YaHei", "微软雅黑", "Microsoft YaHei UI", "Segoe UI", kDefaultFontFamily};

/// The first candidate that is "TkDefaultFont" or exactly (case-sensitively) an installed family;
/// "TkDefaultFont" when none is.
std::string pick_font_family(const std::vector<std::string>& candidates,
                             const std::set<std::string>& installed);

}  // namespace app
