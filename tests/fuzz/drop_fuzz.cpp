// The drop-data parser on arbitrary items: it never fails, and a path holds a NUL only where its
// item did.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dnd/drop_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the path rules; the rest is items, one a line.
  const base::PathStyle style = data[0] & 1 ? base::PathStyle::windows : base::PathStyle::posix;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> items;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const bool nul_given = text.find('\0') != std::string::npos;
  for (const std::string& path : dnd::parse_drop_files(items, style)) {
    if (path.empty() || (!nul_given && path.find('\0') != std::string::npos)) std::abort();
  }
  const std::string decoded = dnd::decode_percent_escapes(text);
  if (!nul_given && decoded.find('\0') != std::string::npos) std::abort();
  return 0;
}
