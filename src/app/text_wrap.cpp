/*
 * Wraps text by measured width, treating each existing line on its own. A line is cut into whole
 * UTF-8 characters, which are then added one at a time until the next would make it too wide.
 */
#include "app/text_wrap.h"

#include <vector>

namespace app {
namespace {

/// The length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
std::size_t sequence_length(unsigned char first) {
  if (first >= 0xF0) return 4;
  if (first >= 0xE0) return 3;
  if (first >= 0xC0) return 2;
  // Never 0, so the loop in wrap_line() always advances.
  return 1;
}

/// Punctuation that must not begin a line.
bool closes(std::string_view character) {
  for (std::string_view mark :
       {"，", "。", "、", "；", "：", "）", "！", "？", ",", ".", ";", ":", ")", "!", "?"}) {
    if (character == mark) return true;
  }
  return false;
}

std::string wrap_line(std::string_view line, int width,
                      const std::function<int(std::string_view)>& measure) {
  std::vector<std::string_view> characters;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t n = sequence_length(static_cast<unsigned char>(line[i]));
    // A sequence cut short by the end of the line keeps just the bytes that are there.
    if (i + n > line.size()) n = line.size() - i;
    characters.push_back(line.substr(i, n));
    i += n;
  }
  std::string out;
  std::string current;
  for (std::string_view character : characters) {
    std::string candidate = current + std::string(character);
    // With width 30 and 10 per character, "一二三四" breaks before "四", but "一二三。" stays whole at 40.
    // The empty check lets a character wider than the width stand alone without a blank line
    // before it.
    if (!current.empty() && measure(candidate) > width && !closes(character)) {
      out += current;
      out += '\n';
      current = std::string(character);
    } else {
      current = std::move(candidate);
    }
  }
  out += current;
  return out;
}

}  // namespace

std::string wrap_text(std::string_view text, int width,
                      const std::function<int(std::string_view)>& measure) {
  if (width <= 0) return std::string(text);
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    out += wrap_line(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
        width, measure);
    // Tested after wrapping, so the last piece is included; after a final line end it is empty and
    // that line end is kept.
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace app
