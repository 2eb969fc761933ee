/*
 * Runs one command-line split from its arguments to its exit status. run_batch parses the options,
 * reads the template or project file if one is named, gathers image paths, and turns each readable
 * image's size or pixels into split lines. Those lines become an export plan, which a dry run
 * prints and a real run hands to the export engine. A file that fails on the way is reported and
 * counted while the run goes on, and that count joins the engine's failures to decide the status.
 * Plans and help go to out, messages and progress to err.
 */
#include "app/batch.h"

#include "app/batch_cuts.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>

#include "base/json.h"
#include "base/path_parts.h"
#include "document/even_grid.h"
#include "document/project.h"
#include "export/engine.h"
#include "export/plan.h"
#include "image/header.h"
#include "image/image.h"
#include "images/collect.h"
#include "platform/machine.h"
#include "store/decoded_image.h"
#include "store/pixel_budget.h"
#include "ui/failure_text.h"
#include "ui/texts.h"

namespace app {
namespace {

// dry_run puts no quotes around these values itself, so it relies on the base helper to write
// them.
std::string json_string(std::string_view text) {
  std::string out;
  base::append_json_string(out, text);
  return out;
}

// Failures met while reading headers and those the export returns both go through here, so they
// read alike.
std::string error_line(const std::string& file_name, base::FailureCause cause,
                       base::FileAccess access, const std::string& detail) {
  return text::format(text::kImageError, {{"file name", file_name},
                                          {"error text", failure_text(cause, access, detail)}});
}

// Builds the JSON in full even when the table is wanted, and writes the table row by row as it
// goes; options.json decides which of the two reaches out. Files that failed before planning are
// absent from the plan and show here only through the status, 1 when failed is above zero.
int dry_run(const BatchOptions& options, const exporting::ExportPlan& plan, int failed,
            std::ostream& out) {
  std::string json = "{\"images\": [";
  for (std::size_t i = 0; i < plan.images.size(); ++i) {
    const exporting::PlannedImage& image = plan.images[i];
    if (i > 0) json += ", ";
    json += "{\"path\": " + json_string(image.image_path) +
            ", \"folder\": " + json_string(image.result_folder) + ", \"tiles\": [";
    if (!options.json) out << image.result_folder << '\n';
    for (std::size_t index = 0; index < image.tiles.size(); ++index) {
      const exporting::PlannedTile& tile = image.tiles[index];
      const long long x = tile.x, y = tile.y, w = tile.width, h = tile.height;
      if (index > 0) json += ", ";
      json += "{\"name\": " + json_string(tile.file_name) +
              ", \"row\": " + std::to_string(tile.cell.row) +
              ", \"column\": " + std::to_string(tile.cell.column) +
              ", \"index\": " + std::to_string(tile.index) + ", \"x\": " + std::to_string(x) +
              ", \"y\": " + std::to_string(y) + ", \"w\": " + std::to_string(w) +
              ", \"h\": " + std::to_string(h) + "}";
      if (!options.json)
        out << "  " << tile.file_name << '\t' << x << ',' << y << '\t' << w << 'x' << h << '\n';
    }
    json += "]}";
  }
  json += "], \"tile_total\": " + std::to_string(plan.tile_count()) + "}";
  if (options.json) {
    out << json << '\n';
  } else {
    out << plan.images.size() << " images, " << plan.tile_count() << " tiles\n";
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace

std::string batch_progress_text(int done, int total, std::string_view file_name,
                                double seconds_left, bool terminal) {
  const std::string count = std::to_string(done) + "/" + std::to_string(total);
  // Adding 0.5 before the cast drops the fraction rounds to the nearest second: 11.6 becomes 12.1
  // and prints as 12.
  const std::string left = std::to_string(static_cast<long long>(seconds_left + 0.5)) + " s left";
  if (!terminal) return "[" + count + "] " + std::string(file_name) + "  (" + left + ")\n";
  constexpr int kWidth = 30;
  // The product is taken in 64 bits so a large done cannot overflow, and the division rounds down:
  // 5 of 10 fills 15 of the 30 places, 1 of 7 fills 4. A total of zero skips the division and
  // gives a full bar. done must lie between 0 and total, or one of the two lengths below would be
  // negative and turn into a huge size.
  const int filled = total > 0 ? static_cast<int>(std::int64_t(kWidth) * done / total) : kWidth;
  // "\x1b[K" clears what a longer earlier line left to the right.
  std::string text = "\r[" + std::string(std::size_t(filled), '#') +
                     std::string(std::size_t(kWidth - filled), '.') + "] " + count + " " +
                     std::string(file_name) + "  " + left + "\x1b[K";
  if (done >= total) text += '\n';
  return text;
}

int run_batch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::atomic<bool>* cancel, bool terminal) {
  const BatchParse parse = parse_batch_options(args);
  if (!parse.error.empty()) {
    err << parse.error << '\n';
    return 2;
  }
  const BatchOptions& options = parse.options;
  if (options.help) {
    out << batch_help_text();
    return 0;
  }
  const base::PathStyle style = base::native_path_style();
  // The cuts read from a file: a template's lines, or a project's images with theirs.
  std::optional<doc::LineTemplate> line_template;
  std::optional<doc::Project> project;
  // A copy, because options is const here and a project's own output folder may fill it in below;
  // a folder given with --out wins.
  std::string out_dir = options.out;
  try {
    if (options.cut == BatchOptions::Cut::line_template) {
      line_template = doc::parse_template(doc::read_small_file(options.cut_file));
    } else if (options.cut == BatchOptions::Cut::project) {
      project = doc::parse_project(doc::read_small_file(options.cut_file),
                                   base::dir_name(options.cut_file, style), style);
      if (out_dir.empty()) out_dir = project->output_directory;
    }
  } catch (const std::exception& e) {
    err << "image-splitter split: " << options.cut_file << ": " << e.what() << '\n';
    return 2;
  }
  exporting::ExportSettings settings;
  try {
    // The command line's settings already passed this conversion in parse_batch_options. A project
    // adds its own underneath, and those can still be refused here.
    settings = batch_settings(options, project ? project->export_settings : base::JsonObject{});
  } catch (const std::exception& e) {
    err << "image-splitter split: " << options.cut_file << ": export settings: " << e.what()
        << '\n';
    return 2;
  }
  // The result counts as true when it holds a problem, so this branch is the refusal. It repeats
  // the parser's check because a project may bring patterns the parser had not seen.
  if (exporting::check_settings(settings, style)) {
    err << "image-splitter split: " << options.cut_file << ": invalid naming pattern\n";
    return 2;
  }
  std::vector<std::string> paths;
  if (project) {
    // Entry i of paths must stay the path of project->images[i]: the loop below uses one index for
    // both, so nothing may be sorted, dropped or merged here.
    for (const doc::ProjectImage& image : project->images) paths.push_back(image.path);
  } else {
    paths = images::collect_images_from_paths(options.inputs, style);
  }
  if (paths.empty()) {
    err << "image-splitter split: no image found in the files and folders given\n";
    return 2;
  }
  img::init();

  // Sizes from the headers: the plan and the lines need them before anything is decoded.
  const store::PixelLedger ledger;
  std::vector<exporting::PlanSource> sources;
  int failed = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    // A project image without lines is left out without a message and is not a failure. paths
    // still holds it, which keeps the indexes in step.
    if (project && project->images[i].lines.empty()) continue;
    // Caught image by image, so an unreadable file is reported and the next one still gets its
    // turn.
    try {
      const img::HeaderSize size = img::read_header(path);
      std::vector<doc::SplitLine> lines;
      if (line_template) {
        // The lines belong to the template's own size. In a template 1000 pixels wide, a line at x
        // 250 stands for 500 on an image 2000 wide.
        lines = doc::scale_lines(line_template->lines, line_template->width, line_template->height,
                                 size.width, size.height);
      } else if (project) {
        const doc::ProjectImage& image = project->images[i];
        lines = doc::scale_lines(image.lines, image.width, image.height, size.width, size.height);
      } else if (options.cut == BatchOptions::Cut::gutters) {
        // Gutters are found in the pixels: decoded here one at a time, let go at once.
        const std::shared_ptr<const img::Image> image = store::decode_file(path, ledger).image;
        lines = batch_gutter_lines(*image, options.gutters);
      } else {
        // Left here are the even grid, the tile size and the listed positions, which need nothing
        // but the size.
        lines = batch_lines(options, size.width, size.height);
      }
      // Reached only when size and lines are both known, so the plan may hold fewer images than
      // paths, and an index into one must not be used on the other.
      sources.push_back({path, std::move(lines), exporting::ImageSize{size.width, size.height}});
    } catch (const std::exception& e) {
      const store::Failure failure = store::failure_of(e);
      err << error_line(base::file_name(path, style), failure.cause, base::FileAccess::read,
                        failure.detail)
          << '\n';
      ++failed;
    }
  }
  exporting::ExportPlan plan = exporting::plan_export(sources, {out_dir, style, settings});
  for (exporting::PlannedImage& image : plan.images) {
    image.remove_other_tiles = options.delete_old_tiles;
    if (!options.delete_old_tiles && !image.other_tiles.empty() && !options.dry_run) {
      err << image.file_name << ": " << image.other_tiles.size()
          << " tiles of an earlier export in " << image.result_folder
          << " are kept (--delete-old-tiles removes them)\n";
    }
  }
  // Returns before the engine is called, so the plan is shown without a tile being exported.
  if (options.dry_run) return dry_run(options, plan, failed, out);

  // Decoded when the export asks, the next ones ahead on the program's executor while their
  // pixels stay within the budget (the engine's own decoding ahead). The first image, decoded
  // since the start, may come while its decode still runs: the export waits for its rows.
  const std::uint64_t budget = options.memory_budget_mib
                                   ? std::uint64_t(*options.memory_budget_mib) << 20
                                   : store::PixelBudget::default_limit(platform::physical_memory());
  // Holds one entry per planned image, in the plan's order. An entry starts without pixels and
  // carries a function to decode them; path and ledger are captured by copy, so it does not lean
  // on the loop's variables when called later.
  std::vector<exporting::ImagePixels> pixels;
  for (const exporting::PlannedImage& image : plan.images) {
    pixels.push_back({nullptr, [path = image.image_path, ledger] {
                        return store::decode_file(path, ledger, std::nullopt, nullptr, true).image;
                      }});
  }

  exporting::ExportOptions export_options;
  export_options.workers = options.jobs;
  // The budget is in bytes: shifting left by 20 turns MiB into bytes, so 512 becomes 536,870,912.
  export_options.ahead_bytes = budget;
  export_options.cancel = cancel;
  const auto start = std::chrono::steady_clock::now();
  export_options.progress = [&](int done, int total) {
    // With nothing done yet there is no pace to measure, and the estimate below would divide by
    // zero.
    if (options.quiet || done == 0) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Average time per finished image times the images still to come: 4 of 10 done in 8 seconds
    // gives 8 / 4 * 6, so 12 seconds left.
    const double left = seconds / done * (total - done);
    err << batch_progress_text(done, total,
                               plan.images[static_cast<std::size_t>(done - 1)].file_name, left,
                               terminal)
        << std::flush;
  };
  // pixels is moved from and must not be used after this call; plan is still read below for its
  // number of images.
  const exporting::ExportResult result =
      exporting::export_tiles(plan, std::move(pixels), export_options);
  // A bar cut short by a cancel or a failure still ends its line.
  if (terminal && !options.quiet && result.jobs_done < plan.images.size()) err << '\n';
  for (const exporting::ExportFailure& failure : result.failures) {
    err << error_line(failure.file_name, failure.cause, failure.access, failure.reason) << '\n';
  }
  // Images that failed before planning are already counted in failed, so the sum covers both
  // stages.
  failed += static_cast<int>(result.failures.size());
  // A cancel ends with status 1 even when nothing failed, and the usual summary is not printed.
  // The failures met until then have been listed above.
  if (result.cancelled) {
    err << text::format(text::kExportCancelled,
                        {{"tile total", std::to_string(result.tiles_written)}})
        << '\n';
    return 1;
  }
  const std::string location = out_dir.empty() ? std::string(text::kBesideSource) : out_dir;
  // Skipped blank tiles are told right after the count of those saved.
  const std::string blank =
      result.blank_skipped > 0
          ? text::format(text::kBlankSkipped, {{"n", std::to_string(result.blank_skipped)}})
          : std::string();
  const std::string total = std::to_string(result.tile_total);
  std::string summary =
      failed == 0 ? text::format(text::kBatchSaved, {{"tile total", total}, {"location", location}})
                  : text::format(text::kSavedSomeFailed, {{"tile total", total},
                                                          {"failed", std::to_string(failed)},
                                                          {"location", location}});
  const std::string count = text::format(text::kSavedTilesCount, {{"tile total", total}});
  // blank goes straight after the tile count, whose place is found by formatting the same count
  // text on its own. If the summary does not contain that text, it is printed unchanged.
  if (const std::size_t at = summary.find(count); at != std::string::npos) {
    summary.insert(at + count.size(), blank);
  }
  err << summary << '\n';
  return failed == 0 ? 0 : 1;
}

}  // namespace app
