/*
 * Turns the arguments after split into checked options, and later turns those options and an image
 * size into split lines. parse_batch_options walks the arguments once, hands structured values to
 * small parsers, gathers export settings in a JSON object, and then checks the combination as a
 * whole. The first mistake ends it with a message and otherwise default options. batch_settings
 * lays the gathered settings over a project's, so the command line wins. batch_lines is for the
 * cuts that can be worked out from a size alone.
 */
#include "app/batch_options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "app/batch_cuts.h"
#include "document/even_grid.h"

namespace app {
namespace {

// Colour and width of the lines made in this file; no option changes them.
constexpr const char* kLineColor = "#FF0000";
constexpr int kLineWidth = 2;

/// A whole number from first to last, all of it; nothing otherwise.
std::optional<long long> whole(std::string_view text) {
  long long value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars skips no spaces and takes no leading plus, but it does read a minus sign, so
  // callers check the lower bound themselves. A number too large for long long sets error, and
  // "12x" leaves end short of last.
  auto [end, error] = std::from_chars(first, last, value);
  if (text.empty() || error != std::errc() || end != last) return std::nullopt;
  return value;
}

// The upper bound is tested before the cast, so most must fit in an int for the result to be
// exact.
std::optional<int> positive(std::string_view text, long long most = 1'000'000'000) {
  std::optional<long long> value = whole(text);
  if (!value || *value < 1 || *value > most) return std::nullopt;
  return static_cast<int>(*value);
}

/// "AxB" into two positive numbers.
bool pair_of(std::string_view text, int& a, int& b) {
  // Splits at the first x, so "3x4x5" leaves "4x5" as the second number, which positive refuses. a
  // and b are written once both halves are good.
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  std::optional<int> first = positive(text.substr(0, x));
  std::optional<int> second = positive(text.substr(x + 1));
  if (!first || !second) return false;
  a = *first;
  b = *second;
  return true;
}

/// "WxH", "WxH+X+Y", each optionally followed by ",SX,SY".
bool tile_of(std::string_view text, BatchOptions& options) {
  // The spacing is cut off first because it comes last in the text. "64x32+8+4,2,1" gives spacing
  // 2 and 1 here, and "64x32+8+4" goes on to the size and offset below.
  if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
    std::string_view spacing = text.substr(comma + 1);
    text = text.substr(0, comma);
    const std::size_t second = spacing.find(',');
    if (second == std::string_view::npos) return false;
    std::optional<long long> sx = whole(spacing.substr(0, second));
    std::optional<long long> sy = whole(spacing.substr(second + 1));
    if (!sx || !sy || *sx < 0 || *sy < 0 || *sx > 10000 || *sy > 10000) return false;
    options.spacing_x = static_cast<int>(*sx);
    options.spacing_y = static_cast<int>(*sy);
  }
  const std::size_t plus = text.find('+');
  // Without a plus sign, substr up to npos is the whole text, so a bare "64x32" takes the same
  // path and returns on the next line with the offset untouched.
  if (!pair_of(text.substr(0, plus), options.tile_w, options.tile_h)) return false;
  if (plus == std::string_view::npos) return true;
  std::string_view rest = text.substr(plus + 1);
  const std::size_t second = rest.find('+');
  if (second == std::string_view::npos) return false;
  std::optional<long long> x = whole(rest.substr(0, second));
  std::optional<long long> y = whole(rest.substr(second + 1));
  // Zero is a valid offset, which is why whole is used here instead of positive. The upper bound
  // keeps the casts below within int.
  if (!x || !y || *x < 0 || *y < 0 || *x > 1'000'000'000 || *y > 1'000'000'000) return false;
  options.offset_x = static_cast<int>(*x);
  options.offset_y = static_cast<int>(*y);
  return true;
}

bool position_of(std::string_view text, BatchPosition& position) {
  // The sign is taken off before the number is read: "50%" becomes 50 with percent set, and "%"
  // alone leaves empty text, which is refused below.
  position.percent = !text.empty() && text.back() == '%';
  if (position.percent) text.remove_suffix(1);
  double value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(first, last, value);
  // from_chars also reads "inf" and "nan", so isfinite is needed to keep them out. Negative or
  // oversized positions pass here and are dropped in batch_lines, where the image size is known.
  if (text.empty() || error != std::errc() || end != last || !std::isfinite(value)) return false;
  position.value = value;
  return true;
}

/// "h:Y1,Y2;v:X1,X2" (either part may be missing).
bool lines_of(std::string_view text, BatchOptions& options) {
  // Stays false for empty text, so an option without a single position is refused.
  // "h:100,50%;v:30" puts 100 and 50% into ys and 30 into xs.
  bool any = false;
  while (!text.empty()) {
    const std::size_t semicolon = text.find(';');
    std::string_view part = text.substr(0, semicolon);
    text = semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon + 1);
    if (part.size() < 2 || part[1] != ':' || (part[0] != 'h' && part[0] != 'v')) return false;
    // h lines run across the image and need a y, v lines run down it and need an x. A letter that
    // comes twice adds to the same list.
    std::vector<BatchPosition>& into = part[0] == 'h' ? options.ys : options.xs;
    std::string_view values = part.substr(2);
    while (true) {
      const std::size_t comma = values.find(',');
      BatchPosition position;
      // An empty value fails here, so "h:" and "h:10,,20" are both mistakes.
      if (!position_of(values.substr(0, comma), position)) return false;
      into.push_back(position);
      any = true;
      if (comma == std::string_view::npos) break;
      values = values.substr(comma + 1);
    }
  }
  return any;
}

/// Sets or replaces a member of a JSON object.
void put(base::Json& object, const std::string& name, base::Json value) {
  // An existing member is overwritten in place, so a name given twice keeps one member with the
  // last value.
  for (auto& [key, member] : object.as_object()) {
    if (key == name) {
      member = std::move(value);
      return;
    }
  }
  object.set(name, std::move(value));
}

// Pairs the word typed after --order with the value stored under the "order" setting.
struct OrderName {
  std::string_view option;
  std::string_view setting;
};
constexpr OrderName kOrders[] = {{"rows", "rows_left_to_right"},
                                 {"rows-rtl", "rows_right_to_left"},
                                 {"columns", "columns_top_down"}};

std::string problem_text(const exporting::PatternError& error) {
  using exporting::PatternProblem;
  // Without a default case a compiler can warn when a new problem has no text here; the return
  // after the switch covers a value outside the listed ones.
  switch (error.problem) {
    case PatternProblem::empty:
      return "the pattern is empty";
    case PatternProblem::unknown_placeholder:
      return "unknown placeholder {" + error.detail + "}";
    case PatternProblem::unclosed_brace:
      return "a brace is not closed";
    case PatternProblem::bad_padding:
      return "bad padding in {" + error.detail + "}";
    case PatternProblem::path_separator:
      return "a name cannot hold a path separator";
    case PatternProblem::forbidden_character:
      return "the file system refuses the character '" + error.detail + "'";
    case PatternProblem::reserved_name:
      return "the file system refuses that name";
    case PatternProblem::same_names:
      return "two tiles of one image would get the same name";
  }
  return "invalid pattern";
}

// Starts from a fresh BatchParse, so what was read before the mistake, including half-written
// sizes, does not reach the caller.
BatchParse failure(std::string message) {
  BatchParse parse;
  parse.error = "image-splitter split: " + message;
  return parse;
}

}  // namespace

BatchParse parse_batch_options(const std::vector<std::string>& args) {
  BatchParse parse;
  BatchOptions& options = parse.options;
  // Counts the cut options. options.cut keeps just the last one, so this is the sole trace of a
  // second.
  int cuts = 0;
  bool options_ended = false;
  // delete_old_tiles alone cannot tell its default from an explicit --keep-old-tiles, so this
  // remembers that one of the two was given.
  bool old_tiles_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--" everything is an input, which lets a file name begin with a dash. A lone "-" and
    // an empty argument are too short to be options and count as inputs too.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      options.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Splits at the first equals sign, so "--gutters=min=3,stray=1" keeps "min=3,stray=1" whole as
    // its value.
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name == "--lossless" || name == "--manifest" || name == "--pad-numbers") {
      if (value) return failure("option '" + name + "' takes no value");
      put(options.settings,
          name == "--lossless"   ? "lossless"
          : name == "--manifest" ? "manifest"
                                 : "pad_numbers",
          true);
      continue;
    }
    if (name == "--gutters") {
      std::string error;
      // Its value is optional and is read after an equals sign only. Taking the next argument
      // instead would swallow a file name, as in "--gutters a.png"; --skip-blank and --trim below
      // follow the same rule.
      std::optional<doc::GutterSettings> gutters = parse_gutter_option(value.value_or(""), error);
      if (!gutters) return failure(error);
      options.gutters = *gutters;
      options.cut = BatchOptions::Cut::gutters;
      ++cuts;
      continue;
    }
    if (name == "--skip-blank" || name == "--trim") {
      // The tolerance is shared: two different ones cannot both hold.
      if (value) {
        std::optional<long long> tolerance = whole(*value);
        if (!tolerance || *tolerance < 0 || *tolerance > exporting::kMaxTolerance) {
          return failure(name + " takes a tolerance from 0 to " +
                         std::to_string(exporting::kMaxTolerance) + ", not '" + *value + "'");
        }
        // "--skip-blank=8 --trim=8" passes and "--skip-blank=8 --trim=4" is refused. An option
        // without a number leaves the tolerance as it is, so "--skip-blank=8 --trim" uses 8 for
        // both.
        if (const base::Json* given = options.settings.find("tolerance");
            given != nullptr && given->as_number() != double(*tolerance)) {
          return failure("--skip-blank and --trim share one tolerance");
        }
        put(options.settings, "tolerance", static_cast<int>(*tolerance));
      }
      put(options.settings, name == "--trim" ? "trim" : "skip_blank", true);
      continue;
    }
    // Gives the part after the equals sign, or else the next argument. In the second case it moves
    // i forward, so the loop does not read that argument again; it is taken even if it begins with
    // a dash.
    auto take_value = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 == args.size()) return std::nullopt;
      return args[++i];
    };
    // Returns before the checks on cuts and inputs, so help works without them. A mistake in an
    // earlier argument is still reported first.
    if (name == "--help" || name == "-h") {
      options.help = true;
      return parse;
    }
    if (name == "--dry-run" || name == "--json" || name == "--quiet" ||
        name == "--delete-old-tiles" || name == "--keep-old-tiles") {
      if (value) return failure("option '" + name + "' takes no value");
      if (name == "--dry-run") options.dry_run = true;
      if (name == "--json") options.json = true;
      if (name == "--quiet") options.quiet = true;
      if (name == "--delete-old-tiles" || name == "--keep-old-tiles") {
        const bool delete_them = name == "--delete-old-tiles";
        // Giving the same one twice is harmless; the two together are refused in either order.
        if (old_tiles_given && options.delete_old_tiles != delete_them) {
          return failure("--delete-old-tiles and --keep-old-tiles exclude each other");
        }
        old_tiles_given = true;
        options.delete_old_tiles = delete_them;
      }
      continue;
    }
    // The options that take no value or an optional one have been dealt with above, so from here
    // on a value is required.
    std::optional<std::string> text = take_value();
    if (!text) return failure("option '" + name + "' needs a value");
    if (name == "--grid") {
      // pair_of has already made sure that both numbers are at least 1, so the upper limit is what
      // remains to test.
      if (!pair_of(*text, options.rows, options.columns) || options.rows > 500 ||
          options.columns > 500) {
        return failure("--grid takes ROWSxCOLUMNS, each from 1 to 500, not '" + *text + "'");
      }
      options.cut = BatchOptions::Cut::grid;
      ++cuts;
    } else if (name == "--tile") {
      if (!tile_of(*text, options)) {
        return failure("--tile takes WIDTHxHEIGHT[+OFFX+OFFY][,SPACINGX,SPACINGY], not '" + *text +
                       "'");
      }
      options.cut = BatchOptions::Cut::tile;
      ++cuts;
    } else if (name == "--lines") {
      if (!lines_of(*text, options)) {
        return failure("--lines takes h:Y1,Y2,...;v:X1,... (pixels or N%), not '" + *text + "'");
      }
      options.cut = BatchOptions::Cut::lines;
      ++cuts;
    } else if (name == "--template" || name == "--project") {
      if (text->empty()) return failure(name + " needs a file");
      // The file is not opened here; run_batch reads it and reports what goes wrong with it.
      options.cut_file = *text;
      options.cut =
          name == "--template" ? BatchOptions::Cut::line_template : BatchOptions::Cut::project;
      ++cuts;
    } else if (name == "--out") {
      if (text->empty()) return failure("--out needs a folder");
      options.out = *text;
    } else if (name == "--jobs") {
      std::optional<int> jobs = positive(*text, 1024);
      if (!jobs) return failure("--jobs takes a whole number from 1 to 1024, not '" + *text + "'");
      options.jobs = static_cast<unsigned>(*jobs);
    } else if (name == "--memory-budget") {
      // The limit of 1 << 24 MiB leaves room for the later change to bytes: shifted left by 20 it
      // is 1 << 44, well within 64 bits.
      std::optional<int> mib = positive(*text, 1 << 24);
      if (!mib) return failure("--memory-budget takes a positive whole number of MiB");
      options.memory_budget_mib = static_cast<std::size_t>(*mib);
    } else if (name == "--name" || name == "--folder") {
      // Stored as typed. The patterns are checked after the loop, when the other settings they may
      // depend on are known too.
      put(options.settings, name == "--name" ? "file_pattern" : "folder_pattern", *text);
    } else if (name == "--order") {
      const OrderName* found = nullptr;
      for (const OrderName& order : kOrders) {
        if (order.option == *text) found = &order;
      }
      if (found == nullptr) {
        return failure("--order takes rows, rows-rtl or columns, not '" + *text + "'");
      }
      put(options.settings, "order", found->setting);
    } else if (name == "--format") {
      std::string format = *text;
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which a plain char can hold in text that is not ASCII.
      for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (format == "jpg") format = "jpeg";
      if (format != "png" && format != "jpeg" && format != "webp") {
        return failure("--format takes png, jpeg or webp, not '" + *text + "'");
      }
      put(options.settings, "format", format);
    } else if (name == "--quality" || name == "--overlap" || name == "--first-number") {
      // Three options share one range check and one message. The last branch is --first-number,
      // which runs from 0 to 1.
      const int low = name == "--quality" ? exporting::kMinQuality : 0;
      const int high = name == "--quality"   ? exporting::kMaxQuality
                       : name == "--overlap" ? exporting::kMaxOverlap
                                             : 1;
      std::optional<long long> number = whole(*text);
      if (!number || *number < low || *number > high) {
        return failure(name + " takes a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high) + ", not '" + *text + "'");
      }
      put(options.settings,
          name == "--quality"   ? "quality"
          : name == "--overlap" ? "overlap"
                                : "first_number",
          static_cast<int>(*number));
    } else {
      return failure("unknown option '" + name + "' (see split --help)");
    }
  }
  if (cuts == 0)
    return failure("one of --grid, --tile, --lines, --gutters, --template and --project is needed");
  // The same cut given twice is refused as well, since the count does not look at which options
  // they were.
  if (cuts > 1) {
    return failure(
        "only one of --grid, --tile, --lines, --gutters, --template and --project may be given");
  }
  // A project brings its own list of images, so files given beside it would have no lines to be
  // cut by.
  if (options.cut == BatchOptions::Cut::project) {
    if (!options.inputs.empty())
      return failure("--project cuts the project's images: give no files");
  } else if (options.inputs.empty()) {
    return failure("no image file or folder given");
  }
  if (options.json && !options.dry_run) return failure("--json goes with --dry-run");
  // A project's patterns are checked once it is read; those given here are checked now.
  exporting::ExportSettings given;
  try {
    // Called without project settings, so what is tested is the command line alone. An exception
    // becomes an ordinary option error here, which the caller reports with status 2.
    given = batch_settings(options);
  } catch (const std::exception& e) {
    return failure(e.what());
  }
  // The problem tells which of the two patterns it is about, and the message names the option that
  // sets it.
  if (auto problem = exporting::check_settings(given, base::native_path_style())) {
    return failure(std::string(problem->in_folder_pattern ? "--folder" : "--name") + ": " +
                   problem_text(problem->error));
  }
  return parse;
}

// Starts from a copy of the project's settings, or from an empty object when they are not one, and
// lets the command line override member by member. With quality 80 in the project and --quality 95
// given, 95 is used, while members not given keep the project's value.
exporting::ExportSettings batch_settings(const BatchOptions& options,
                                         const base::Json& project_settings) {
  base::Json merged =
      project_settings.kind() == base::Json::Kind::object ? project_settings : base::JsonObject{};
  for (const auto& [name, value] : options.settings.as_object()) put(merged, name, value);
  return exporting::settings_from_json(merged);
}

// Ranges and defaults are typed out in this text, so a limit changed in the parser, such as 500
// for --grid, has to be changed here by hand.
std::string batch_help_text() {
  return "Usage: image-splitter split [OPTIONS] FILE|FOLDER...\n"
         "Cuts every image (a folder: the images directly inside it) without a window and\n"
         "writes its tiles as the window's export does.\n"
         "\n"
         "How to cut (exactly one):\n"
         "  --grid ROWSxCOLUMNS            an even grid (1 to 500 each)\n"
         "  --tile WIDTHxHEIGHT[+OFFX+OFFY][,SPACINGX,SPACINGY]\n"
         "                                 cells of a size starting at the offset, the spacing\n"
         "                                 between them (offset and spacing belong to no tile)\n"
         "  --gutters[=SETTINGS]           a line in every gutter between the content, found in\n"
         "                                 the pixels; SETTINGS: tolerance=N,min=N,stray=P,\n"
         "                                 background=auto|transparent|#RRGGBB,place=middle|gap\n"
         "  --lines 'h:Y1,Y2,...;v:X1,...' lines at these positions (pixels, or N% of the size)\n"
         "  --template FILE.islines        a saved line template, scaled per axis to each image\n"
         "                                 whose size differs, as paste does\n"
         "  --project FILE.isproj          the images of a saved project with their lines and its\n"
         "                                 output folder (no FILE|FOLDER then)\n"
         "\n"
         "Where and how:\n"
         "  --out DIR                      result folders under DIR (default: beside each image)\n"
         "  --name PATTERN                 tile names (default {stem}_split_{row}_{column});\n"
         "                                 {stem} {row} {column} {index} {rows} {columns} {x} {y}\n"
         "                                 {w} {h}, each may be padded as {row:03}\n"
         "  --folder PATTERN               result folder names (default split_results_{stem})\n"
         "  --pad-numbers                  pad {row}, {column} and {index} to their widest value\n"
         "  --first-number 0|1             the number of the first row, column and index\n"
         "  --order rows|rows-rtl|columns  the order {index} counts in (default rows)\n"
         "  --format png|jpeg|webp         the tiles' format (default png)\n"
         "  --quality N                    JPEG and WebP quality, 1 to 100 (default 90)\n"
         "  --lossless                     lossless WebP\n"
         "  --overlap N                    grow each tile N pixels into its neighbours (0-1000)\n"
         "  --skip-blank[=TOL]             do not write tiles of one colour (tolerance 0-64, 8)\n"
         "  --trim[=TOL]                   cut each tile down to what differs from its border\n"
         "  --manifest                     write tiles.json into each result folder\n"
         "                                 (with --project: its settings, these override them)\n"
         "  --jobs N                       worker threads (default: every core)\n"
         "  --memory-budget=MB             decoded pixels held at once, in MiB (an image larger\n"
         "                                 than the budget is still cut, alone)\n"
         "  --dry-run                      print the plan as a table and write nothing\n"
         "  --json                         with --dry-run: print the plan as JSON\n"
         "  --quiet                        no progress, only failures and the summary\n"
         "  --delete-old-tiles             remove tiles of an earlier export that this one does\n"
         "                                 not write (by default they are kept and reported)\n"
         "  --keep-old-tiles               keep them (the default)\n"
         "  --help                         this text\n"
         "\n"
         "Exit status: 0 when every image was written, 1 when some failed, 2 for a usage error.\n"
         "Ctrl+C stops after the tiles being written, each of them whole.\n";
}

// Works from the size alone and reads no pixels, so run_batch can call it with nothing but the
// header's width and height.
std::vector<doc::SplitLine> batch_lines(const BatchOptions& options, int width, int height) {
  switch (options.cut) {
    // The lines of a template, a project or the gutters are made in run_batch, which does not come
    // here for them; the empty result means no cuts.
    case BatchOptions::Cut::none:
    case BatchOptions::Cut::line_template:
    case BatchOptions::Cut::project:
    case BatchOptions::Cut::gutters:
      return {};
    case BatchOptions::Cut::grid:
      return doc::even_grid_lines(width, height, options.rows, options.columns, kLineColor,
                                  kLineWidth);
    case BatchOptions::Cut::tile:
      // Leaves the switch for the code after it, which passes size, offset and spacing for the
      // horizontal axis first and then for the vertical one.
      break;
    case BatchOptions::Cut::lines: {
      std::vector<doc::SplitLine> lines;
      // 25% of an extent of 800 gives 200, while a plain 25 stays 25 whatever the image size.
      auto at = [](const BatchPosition& p, int extent) {
        return p.percent ? p.value * extent / 100.0 : p.value;
      };
      for (const BatchPosition& p : options.ys) {
        const double y = at(p, height);
        // A line on the border or beyond it would part nothing, so 0%, 100% and positions outside
        // this image are dropped. On images of mixed sizes the same option can therefore give
        // different numbers of lines.
        if (y > 0 && y < height) lines.push_back({0, y, double(width), y, kLineColor, kLineWidth});
      }
      for (const BatchPosition& p : options.xs) {
        // The same rule with the axes swapped: the position is measured along the width and the
        // line runs the full height.
        const double x = at(p, width);
        if (x > 0 && x < width) lines.push_back({x, 0, x, double(height), kLineColor, kLineWidth});
      }
      return lines;
    }
  }
  // Cells of a size from an offset, the spacing between them: as the even-grid window's tiles,
  // the offset and the spacing are gaps of the lines and belong to no tile.
  return doc::sprite_grid_lines(
      width, height, {options.tile_w, options.offset_x, options.spacing_x},
      {options.tile_h, options.offset_y, options.spacing_y}, kLineColor, kLineWidth);
}

}  // namespace app
