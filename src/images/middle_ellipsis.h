#pragma once

// Shortening a name to a width by cutting out its middle, so that both its start and its
// extension stay readable.

#include <functional>
#include <string>
#include <string_view>

namespace images {

/// The ellipsis put where characters were cut out.
inline constexpr std::string_view kEllipsis = "…";

/// text when it fits within width as `measure` (UTF-8 text to pixels) counts it; otherwise as
/// many of its characters as fit, half from its start and half from its end (the start gets the
/// odd one), joined by the ellipsis; the ellipsis alone when not even one character fits.
/// Characters are UTF-8 code points; text that is not valid UTF-8 is cut between bytes.
std::string middle_ellipsis(std::string_view text, int width,
                            const std::function<int(std::string_view)>& measure);

}  // namespace images
