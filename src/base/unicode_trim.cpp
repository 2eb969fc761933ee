/*
 * Trims Unicode white space and folds text onto one line. Trimming decodes forwards from the
 * start, then steps back from the end a character at a time; both loops stop at the first thing
 * that is not a well-formed space. Folding looks at bytes only, which is enough since ASCII bytes
 * never occur inside a multi-byte sequence.
 */
#include "base/unicode_trim.h"

namespace base {

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t pos, std::size_t& length) {
  if (pos >= text.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[pos]);
  char32_t cp;
  if (lead < 0x80) {
    length = 1;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (length > text.size() - pos) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte & 0x3F);
  }
  // Smallest code point allowed, indexed by length: C0 80 would decode to 0, below 0x80, and is
  // refused as overlong.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  return cp;
}

std::string trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t length = 0;
  while (begin < text.size()) {
    const auto cp = decode_utf8(text, begin, length);
    if (!cp || !is_unicode_space(*cp)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back over continuation bytes to where the last character would start.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const auto cp = decode_utf8(text, start, length);
    // A space followed by a stray continuation byte decodes with length 1 and ends one byte short
    // of end, so that stray byte stops the trimming.
    if (!cp || start + length != end || !is_unicode_space(*cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string one_line(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      // A gap is written only before the next character, so trailing space vanishes; leading space
      // sets none.
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

}  // namespace base
