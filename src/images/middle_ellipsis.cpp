#include "images/middle_ellipsis.h"

#include <vector>

namespace images {
namespace {

/// The byte offsets where the code points of text begin, and text's length last.
std::vector<std::size_t> code_point_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string middle_ellipsis(std::string_view text, int width,
                            const std::function<int(std::string_view)>& measure) {
  if (measure(text) <= width) return std::string(text);
  const std::vector<std::size_t> starts = code_point_starts(text);
  const std::size_t count = starts.size() - 1;
  if (count == 0) return std::string(text);
  auto kept = [&](std::size_t keep) {
    const std::size_t head = (keep + 1) / 2;
    const std::size_t tail = keep / 2;
    std::string out(text.substr(0, starts[head]));
    out += kEllipsis;
    out += text.substr(starts[count - tail]);
    return out;
  };
  // The most characters that fit, by bisection: a longer cut never measures less.
  std::size_t low = 0, high = count - 1;
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    if (measure(kept(middle)) <= width) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return kept(low);
}

}  // namespace images
