#include "ui/ellipsis.h"

#include <vector>

namespace app {
namespace {

constexpr std::string_view kEllipsis = "…";

/// The byte offsets where the characters of text begin, and its length at the end.
std::vector<std::size_t> character_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) never begin a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

/// The shortened text keeping `kept` characters: all at the front, or split around the middle
/// with the extra one at the front.
std::string shortened(std::string_view text, const std::vector<std::size_t>& starts,
                      std::size_t kept, EllipsisAt where) {
  const std::size_t count = starts.size() - 1;
  const std::size_t front = where == EllipsisAt::end ? kept : (kept + 1) / 2;
  const std::size_t back = kept - front;
  std::string out(text.substr(0, starts[front]));
  out += kEllipsis;
  out += text.substr(starts[count - back]);
  return out;
}

}  // namespace

std::string ellipsize(std::string_view text, int width,
                      const std::function<int(std::string_view)>& measure, EllipsisAt where) {
  if (width > 0 && measure(text) <= width) return std::string(text);
  const std::vector<std::size_t> starts = character_starts(text);
  const std::size_t count = starts.size() - 1;
  if (width <= 0 || count == 0) return std::string(kEllipsis);
  // The longest that fits: widths grow with the characters kept, so a binary search finds it.
  std::size_t low = 0;
  std::size_t high = count - 1;
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (measure(shortened(text, starts, mid, where)) <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return shortened(text, starts, low, where);
}

}  // namespace app
