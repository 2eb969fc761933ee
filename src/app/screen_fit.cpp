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

namespace {

/// The area two rectangles share, in square pixels.
long overlap(const WindowPlace& a, const WindowPlace& b) {
  const long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

std::pair<int, int> place_tooltip(const WindowPlace& target, int tip_width, int tip_height,
                                  const WindowPlace& screen, const std::vector<WindowPlace>& avoid,
                                  int gap) {
  // Within the screen along the edge it follows.
  auto clamp_x = [&](int x) {
    return std::max(screen.x, std::min(x, screen.x + screen.width - tip_width));
  };
  auto clamp_y = [&](int y) {
    return std::max(screen.y, std::min(y, screen.y + screen.height - tip_height));
  };
  std::vector<WindowPlace> candidates = {
      {clamp_x(target.x), target.y + target.height + gap, tip_width, tip_height},
      {clamp_x(target.x), target.y - gap - tip_height, tip_width, tip_height},
      {target.x + target.width + gap, clamp_y(target.y), tip_width, tip_height},
      {target.x - gap - tip_width, clamp_y(target.y), tip_width, tip_height},
  };
  // Rows of controls all round (a tool bar of several rows): further below or above, past them.
  for (int rows = 1; rows <= 4; ++rows) {
    const int step = rows * (target.height + gap);
    candidates.push_back(
        {clamp_x(target.x), target.y + target.height + gap + step, tip_width, tip_height});
    candidates.push_back(
        {clamp_x(target.x), target.y - gap - tip_height - step, tip_width, tip_height});
  }
  const WindowPlace* best = nullptr;
  long best_cover = 0;
  for (const WindowPlace& place : candidates) {
    const bool on_screen = place.x >= screen.x && place.y >= screen.y &&
                           place.x + place.width <= screen.x + screen.width &&
                           place.y + place.height <= screen.y + screen.height;
    if (!on_screen) continue;
    long cover = overlap(place, target) * 4;  // covering what it describes is worst
    for (const WindowPlace& control : avoid) cover += overlap(place, control);
    if (cover == 0) return {place.x, place.y};
    if (best == nullptr || cover < best_cover) {
      best = &place;
      best_cover = cover;
    }
  }
  if (best != nullptr) return {best->x, best->y};
  // A tooltip larger than the room on every side: at the screen's corner nearest below.
  return {clamp_x(target.x), clamp_y(target.y + target.height + gap)};
}

}  // namespace app
