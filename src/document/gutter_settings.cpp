/*
 * Converts gutter settings to and from JSON. Reading starts from a default GutterSettings and
 * overwrites a field only once its member has passed the checks on kind and range, so one bad
 * member does not affect the others. The choices are stored as names, and both directions use the
 * same two name tables.
 */
#include "document/gutter_settings.h"

#include <cctype>
#include <cmath>

namespace doc {
namespace {

// The position in each table is the enum's numeric value, so the order must match the enum
// declarations; reordering one side alone would change what stored names mean.
constexpr const char* kBackgrounds[] = {"auto", "transparent", "colour"};
constexpr const char* kPlacements[] = {"middle", "gap"};

const base::Json* member(const base::Json& json, const char* key, base::Json::Kind kind) {
  if (json.kind() != base::Json::Kind::object) return nullptr;
  const base::Json* found = json.find(key);
  return found && found->kind() == kind ? found : nullptr;
}

template <typename Enum, std::size_t N>
void read_choice(const base::Json& json, const char* key, const char* const (&names)[N],
                 Enum& out) {
  const base::Json* found = member(json, key, base::Json::Kind::string);
  if (!found) return;
  for (std::size_t i = 0; i < N; ++i) {
    // A name that matches no entry leaves out as it was, which is how the default survives.
    if (found->as_string() == names[i]) out = static_cast<Enum>(i);
  }
}

void read_number(const base::Json& json, const char* key, double low, double high, bool whole,
                 double& out) {
  const base::Json* found = member(json, key, base::Json::Kind::number);
  if (!found) return;
  const double value = found->as_number();
  // The bounds themselves are accepted. With whole set, 12.5 is refused rather than rounded, so
  // the caller's cast to int loses nothing.
  if (value < low || value > high || (whole && value != std::floor(value))) return;
  out = value;
}

}  // namespace

bool is_hex_colour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    // The cast matters because isxdigit is undefined for negative values, which a plain char can
    // hold.
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

base::Json to_json(const GutterSettings& settings) {
  base::Json out;
  out.set("tolerance", settings.tolerance);
  out.set("min_width", settings.min_width);
  out.set("stray_percent", settings.stray_percent);
  out.set("background", kBackgrounds[static_cast<int>(settings.background)]);
  out.set("colour", settings.colour);
  out.set("placement", kPlacements[static_cast<int>(settings.placement)]);
  return out;
}

GutterSettings gutter_settings_from_json(const base::Json& json) {
  GutterSettings settings;
  // read_number writes a double, so the int fields pass through locals that already hold the
  // defaults.
  double tolerance = settings.tolerance;
  double min_width = settings.min_width;
  read_number(json, "tolerance", 0, kMaxGutterTolerance, true, tolerance);
  read_number(json, "min_width", 1, kMaxGutterMinWidth, true, min_width);
  read_number(json, "stray_percent", 0, kMaxStrayPercent, false, settings.stray_percent);
  settings.tolerance = static_cast<int>(tolerance);
  settings.min_width = static_cast<int>(min_width);
  read_choice(json, "background", kBackgrounds, settings.background);
  read_choice(json, "placement", kPlacements, settings.placement);
  if (const base::Json* colour = member(json, "colour", base::Json::Kind::string)) {
    if (is_hex_colour(colour->as_string())) settings.colour = colour->as_string();
  }
  return settings;
}

}  // namespace doc
