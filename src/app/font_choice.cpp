/*
 * Walks a ranked list of font families against the installed set.
 */
#include "app/font_choice.h"

namespace app {

std::string pick_font_family(const std::vector<std::string>& candidates,
                             const std::set<std::string>& installed) {
  for (const std::string& family : candidates) {
    // Candidates listed after the default are never reached.
    if (family == kDefaultFontFamily || installed.contains(family)) return family;
  }
  return kDefaultFontFamily;
}

}  // namespace app
