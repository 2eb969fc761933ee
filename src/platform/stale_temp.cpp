#include "platform/stale_temp.h"

namespace platform {

bool is_temp_tile_name(std::string_view name) {
  constexpr std::string_view marker = ".tmp-";
  constexpr std::size_t random_letters = 6;
  // "." + at least one character of the tile's name + ".tmp-" + six letters or digits.
  if (name.size() < 1 + 1 + marker.size() + random_letters || name.front() != '.') return false;
  const std::size_t tail = name.size() - random_letters;
  if (name.substr(tail - marker.size(), marker.size()) != marker) return false;
  for (char c : name.substr(tail)) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace platform
