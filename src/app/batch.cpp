#include "app/batch.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>

#include "app/failure_text.h"
#include "app/texts.h"
#include "base/path_parts.h"
#include "document/grid.h"
#include "export/engine.h"
#include "export/naming.h"
#include "export/result_folders.h"
#include "image/header.h"
#include "image/image.h"
#include "images/collect.h"
#include "store/decoded_image.h"

namespace app {
namespace {

/// One image of the batch with its size from the header, or the reason it has none.
struct BatchImage {
  std::string path;
  int width = 0;
  int height = 0;
  std::optional<store::Failure> failure;
};

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string error_line(const std::string& file_name, base::FailureCause cause,
                       base::FileAccess access, const std::string& detail) {
  return text::format(text::kImageError, {{"file name", file_name},
                                          {"error text", failure_text(cause, access, detail)}});
}

int dry_run(const BatchOptions& options, const std::vector<BatchImage>& images, std::ostream& out,
            std::ostream& err, base::PathStyle style) {
  std::vector<std::string> paths;
  for (const BatchImage& image : images) paths.push_back(image.path);
  const std::vector<exporting::ImagePlan> plans = exporting::plan_images(paths, options.out, style);
  int tile_total = 0;
  int failed = 0;
  std::string json = "{\"images\": [";
  bool first_image = true;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const BatchImage& image = images[i];
    if (image.failure) {
      err << error_line(plans[i].file_name, image.failure->cause, base::FileAccess::read,
                        image.failure->detail)
          << '\n';
      ++failed;
      continue;
    }
    const std::vector<doc::Cell> cells =
        doc::grid_cells(batch_lines(options, image.width, image.height), image.width, image.height);
    if (!first_image) json += ", ";
    first_image = false;
    json += "{\"path\": " + json_string(image.path) +
            ", \"folder\": " + json_string(plans[i].result_folder) + ", \"tiles\": [";
    if (!options.json) out << plans[i].result_folder << '\n';
    int index = 0;
    for (const doc::Cell& cell : cells) {
      const std::string name = exporting::tile_file_name(plans[i].stem, cell.row, cell.column);
      if (index > 0) json += ", ";
      json += "{\"name\": " + json_string(name) + ", \"row\": " + std::to_string(cell.row) +
              ", \"column\": " + std::to_string(cell.column) +
              ", \"index\": " + std::to_string(index) +
              ", \"x\": " + std::to_string(static_cast<long long>(cell.x)) +
              ", \"y\": " + std::to_string(static_cast<long long>(cell.y)) +
              ", \"w\": " + std::to_string(static_cast<long long>(cell.width)) +
              ", \"h\": " + std::to_string(static_cast<long long>(cell.height)) + "}";
      if (!options.json) {
        out << "  " << name << '\t' << static_cast<long long>(cell.x) << ','
            << static_cast<long long>(cell.y) << '\t' << static_cast<long long>(cell.width) << 'x'
            << static_cast<long long>(cell.height) << '\n';
      }
      ++index;
    }
    json += "]}";
    tile_total += index;
  }
  json += "], \"tile_total\": " + std::to_string(tile_total) + "}";
  if (options.json) {
    out << json << '\n';
  } else {
    out << images.size() - static_cast<std::size_t>(failed) << " images, " << tile_total
        << " tiles\n";
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace

int run_batch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::atomic<bool>* cancel) {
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
  const std::vector<std::string> paths = images::collect_images_from_paths(options.inputs, style);
  if (paths.empty()) {
    err << "image-splitter split: no image found in the files and folders given\n";
    return 2;
  }
  img::init();

  // Sizes from the headers: the plan and the lines need them before anything is decoded.
  std::vector<BatchImage> images;
  for (const std::string& path : paths) {
    BatchImage image;
    image.path = path;
    try {
      const img::HeaderSize size = img::read_header(path);
      image.width = size.width;
      image.height = size.height;
    } catch (const std::exception& e) {
      image.failure = store::failure_of(e);
    }
    images.push_back(std::move(image));
  }
  if (options.dry_run) return dry_run(options, images, out, err, style);

  const store::PixelLedger ledger;
  std::vector<exporting::ExportJob> jobs;
  std::vector<std::string> job_names;
  int failed = 0;
  for (const BatchImage& image : images) {
    const std::string file_name = base::file_name(image.path, style);
    if (image.failure) {
      err << error_line(file_name, image.failure->cause, base::FileAccess::read,
                        image.failure->detail)
          << '\n';
      ++failed;
      continue;
    }
    exporting::ExportJob job;
    job.image_path = image.path;
    job.lines = batch_lines(options, image.width, image.height);
    if (job.lines.empty()) continue;  // nothing to cut: written as the window skips it
    job.load = [path = image.path, ledger] { return store::decode_file(path, ledger).image; };
    jobs.push_back(std::move(job));
    job_names.push_back(file_name);
  }

  exporting::ExportOptions export_options;
  export_options.style = style;
  export_options.workers = options.jobs;
  export_options.cancel = cancel;
  const auto start = std::chrono::steady_clock::now();
  export_options.progress = [&](int done, int total) {
    if (options.quiet || done == 0) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double left = seconds / done * (total - done);
    err << "[" << done << "/" << total << "] " << job_names[static_cast<std::size_t>(done - 1)]
        << "  (" << static_cast<long long>(left + 0.5) << " s left)\n"
        << std::flush;
  };
  const exporting::ExportResult result =
      exporting::export_tiles(std::move(jobs), options.out, export_options);
  for (const exporting::ExportFailure& failure : result.failures) {
    err << error_line(failure.file_name, failure.cause, failure.access, failure.reason) << '\n';
  }
  failed += static_cast<int>(result.failures.size());
  if (result.cancelled) {
    err << text::format(text::kExportCancelled,
                        {{"tile total", std::to_string(result.tiles_written)}})
        << '\n';
    return 1;
  }
  const std::string location = options.out.empty() ? std::string(text::kBesideSource) : options.out;
  if (failed == 0) {
    err << text::format(text::kBatchSaved,
                        {{"tile total", std::to_string(result.tile_total)}, {"location", location}})
        << '\n';
    return 0;
  }
  err << text::format(text::kSavedSomeFailed, {{"tile total", std::to_string(result.tile_total)},
                                               {"failed", std::to_string(failed)},
                                               {"location", location}})
      << '\n';
  return 1;
}

}  // namespace app
