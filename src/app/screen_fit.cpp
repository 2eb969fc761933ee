#include "app/screen_fit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace app {

double pixel_scale(double tk_scaling) {
  if (!(tk_scaling > 0) || !std::isfinite(tk_scaling)) return 1.0;
  // The toolkit's scaling is pixels per point; 72 points make an inch.
  double dpi = std::round(tk_scaling * 72.0);
  return dpi < 1 ? 1.0 : dpi / 96.0;
}

int scale_px(int pixels, double scale) {
  return static_cast<int>(std::lround(static_cast<double>(pixels) * scale));
}

WindowSizes fit_window(WindowSizes wanted, int area_width, int area_height) {
  WindowSizes fitted = wanted;
  if (area_width > 0) {
    fitted.width = std::min(fitted.width, area_width);
    fitted.min_width = std::min(fitted.min_width, area_width);
  }
  if (area_height > 0) {
    fitted.height = std::min(fitted.height, area_height);
    fitted.min_height = std::min(fitted.min_height, area_height);
  }
  return fitted;
}

namespace {

/// Reads a whole number at the front of text and drops it; false when there is none.
bool take_int(std::string_view& text, int& value) {
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || next == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(next - text.data()));
  return true;
}

/// Reads "+N", "+-N" or "-N" (the toolkit's offsets from the left or top edge).
bool take_offset(std::string_view& text, int& value) {
  if (text.empty()) return false;
  const char sign = text.front();
  if (sign != '+' && sign != '-') return false;
  text.remove_prefix(1);
  if (!take_int(text, value)) return false;
  // "-N" counts from the right or bottom edge: not what this program writes or keeps.
  return sign == '+';
}

}  // namespace

std::optional<WindowPlace> parse_geometry(std::string_view text) {
  WindowPlace place;
  if (!take_int(text, place.width) || text.empty() || text.front() != 'x') return std::nullopt;
  text.remove_prefix(1);
  if (!take_int(text, place.height)) return std::nullopt;
  if (!take_offset(text, place.x) || !take_offset(text, place.y) || !text.empty())
    return std::nullopt;
  if (place.width < 1 || place.height < 1) return std::nullopt;
  return place;
}

std::string geometry_text(const WindowPlace& place) {
  return std::to_string(place.width) + "x" + std::to_string(place.height) + "+" +
         std::to_string(place.x) + "+" + std::to_string(place.y);
}

WindowPlace place_within(WindowPlace saved, const WindowPlace& area, int min_width,
                         int min_height) {
  saved.width = std::max(std::min(saved.width, area.width), std::min(min_width, area.width));
  saved.height = std::max(std::min(saved.height, area.height), std::min(min_height, area.height));
  saved.x = std::clamp(saved.x, area.x, area.x + area.width - saved.width);
  saved.y = std::clamp(saved.y, area.y, area.y + area.height - saved.height);
  return saved;
}

}  // namespace app
