#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app {

/// Breaks each line of `text` so that no line is wider than `width` as `measure` reports it.
/// Chinese text has no spaces between words, so a line may break between any two characters,
/// except that closing punctuation stays with the character before it. Existing line ends stay;
/// a width of 0 or less leaves the text as it is.
std::string wrap_text(std::string_view text, int width,
                      const std::function<int(std::string_view)>& measure);

}  // namespace app
