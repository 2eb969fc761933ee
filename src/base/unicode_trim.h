#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// Whether a code point has the Unicode White_Space property (ASCII space and controls, NEL,
/// no-break space, the Ogham, general, line, paragraph, narrow, math and ideographic spaces).
bool is_unicode_space(char32_t code_point);

/// The well-formed UTF-8 character starting at text[pos], its byte count stored in length; no
/// value for a truncated, overlong or surrogate sequence or a byte that cannot start one.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t pos, std::size_t& length);

/// UTF-8 text without the Unicode white space at both ends; bytes that are not valid UTF-8 count
/// as text, never as space.
std::string trim_unicode_space(std::string_view text);

/// Text on one line: every run of line breaks, tabs and spaces becomes one space, none at
/// either end (library error texts may span lines). Never fails.
std::string one_line(std::string_view text);

}  // namespace base
