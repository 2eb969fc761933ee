/*
 * Reads the settings text of --gutters and, once an image is decoded, turns the gutters found in
 * it into split lines. The two steps run far apart: the option parser calls the first while
 * reading arguments, and run_batch passes its result to the second for one image after another.
 * Nothing is kept here between calls.
 */
#include "app/batch_cuts.h"

#include <charconv>

#include "preview/gutter_runs.h"

namespace app {
namespace {

// from_chars stops at the first character it cannot use, so the end check is what refuses "5x";
// empty text is refused too.
std::optional<double> number(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<doc::GutterSettings> parse_gutter_option(std::string_view text, std::string& error) {
  doc::GutterSettings settings;
  // Takes one item per round and keeps the rest in text. Keys not named keep their defaults, and a
  // repeated key overwrites the earlier value: "min=3,min=5" ends with 5.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
    const std::optional<double> n = number(value);
    auto whole_in = [&](double low, double high) {
      return n && *n == static_cast<int>(*n) && *n >= low && *n <= high;
    };
    if (key == "tolerance" && whole_in(0, doc::kMaxGutterTolerance)) {
      settings.tolerance = static_cast<int>(*n);
    } else if (key == "min" && whole_in(1, doc::kMaxGutterMinWidth)) {
      settings.min_width = static_cast<int>(*n);
    } else if (key == "stray" && n && *n >= 0 && *n <= doc::kMaxStrayPercent) {
      settings.stray_percent = *n;
    } else if (key == "background" && value == "auto") {
      settings.background = doc::GutterBackground::automatic;
    } else if (key == "background" && value == "transparent") {
      settings.background = doc::GutterBackground::transparent;
    } else if (key == "background" && doc::is_hex_colour(std::string(value))) {
      settings.background = doc::GutterBackground::colour;
      settings.colour = std::string(value);
    } else if (key == "place" && (value == "middle" || value == "gap")) {
      settings.placement =
          value == "gap" ? doc::GutterPlacement::gap : doc::GutterPlacement::middle;
    } else {
      // The conditions above test key and value together, so an unknown key and a known key with a
      // bad value both end here, with the item quoted.
      error =
          "--gutters takes tolerance=0..128, min=1..1000, stray=0..5, "
          "background=auto|transparent|#RRGGBB, place=middle|gap; not '" +
          std::string(item) + "'";
      return std::nullopt;
    }
  }
  return settings;
}

std::vector<doc::SplitLine> batch_gutter_lines(const img::Image& image,
                                               const doc::GutterSettings& settings) {
  const doc::FoundGutters found = find_image_gutters(image, settings);
  // Colour and width match kLineColor and kLineWidth in batch_options.cpp; change them together to
  // keep the cuts alike.
  return doc::gutter_lines(found, image.width(), image.height(), settings.placement, "#FF0000", 2);
}

}  // namespace app
