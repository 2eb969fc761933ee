/*
 * Recognises temporary names by rebuilding the prefix for a tile and checking the length and
 * letters of what follows. The path constructor opens the folder, builds a hold on it and moves
 * that in; if opening throws, the hold stays empty.
 */
#include "platform/stale_temp.h"

#include "platform/atomic_file.h"

namespace platform {

bool is_temp_name_of(std::string_view name, std::string_view tile_name) {
  if (tile_name.empty()) return false;
  const std::string prefix = temp_name_prefix(tile_name);
  if (name.size() != prefix.size() + kTempNameRandomLength ||
      name.substr(0, prefix.size()) != prefix) {
    return false;
  }
  for (char c : name.substr(prefix.size())) {
    if (kTempNameLetters.find(c) == std::string_view::npos) return false;
  }
  return true;
}

ResultFolderHold::ResultFolderHold(const std::string& folder,
                                   const std::vector<std::string>& tile_names) noexcept {
  try {
    *this = ResultFolderHold(Folder(folder), tile_names);
  } catch (...) {
    // Not a folder that can be opened: nothing to hold or to clean.
  }
}

}  // namespace platform
