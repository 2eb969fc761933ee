#include "document/gutter_split.h"

namespace doc {
namespace {

std::vector<int> gutters_of(const std::vector<UniformRun>& runs, int extent) {
  std::vector<UniformRun> long_enough;
  for (const UniformRun& run : runs) {
    if (run.length >= kGutterRunLength) long_enough.push_back(run);
  }
  return gutter_middles(long_enough, extent);
}

}  // namespace

std::vector<SplitLine> gutter_split_lines(const std::vector<UniformRun>& row_runs,
                                          const std::vector<UniformRun>& column_runs, int width,
                                          int height, const std::string& color, int line_width) {
  std::vector<SplitLine> lines;
  for (int y : gutters_of(row_runs, height)) {
    lines.push_back({0, double(y), double(width), double(y), color, line_width});
  }
  for (int x : gutters_of(column_runs, width)) {
    lines.push_back({double(x), 0, double(x), double(height), color, line_width});
  }
  return lines;
}

}  // namespace doc
