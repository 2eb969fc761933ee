#include "document/gutter_split.h"

#include <gtest/gtest.h>

namespace {

using doc::SplitLine;
using doc::UniformRun;

struct Case {
  const char* name;
  std::vector<UniformRun> rows;
  std::vector<UniformRun> columns;
  std::vector<double> ys;  // expected horizontal lines
  std::vector<double> xs;  // expected vertical lines
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GutterSplit : public testing::TestWithParam<Case> {};

TEST_P(GutterSplit, PlacesALineInTheMiddleOfEveryInnerGutter) {
  const Case& c = GetParam();
  // A 300 x 200 image.
  const std::vector<SplitLine> lines =
      doc::gutter_split_lines(c.rows, c.columns, 300, 200, "#00FF00", 3);
  std::vector<double> ys, xs;
  for (const SplitLine& line : lines) {
    EXPECT_EQ(line.color, "#00FF00");
    EXPECT_EQ(line.width, 3);
    if (line.x1 == 0 && line.x2 == 300 && line.y1 == line.y2) {
      ASSERT_TRUE(xs.empty()) << "horizontal lines come first";
      ys.push_back(line.y1);
    } else {
      EXPECT_EQ(line.y1, 0);
      EXPECT_EQ(line.y2, 200);
      EXPECT_EQ(line.x1, line.x2);
      xs.push_back(line.x1);
    }
  }
  EXPECT_EQ(ys, c.ys);
  EXPECT_EQ(xs, c.xs);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, GutterSplit,
    testing::Values(
        Case{"none", {}, {}, {}, {}},
        // 95..104: first plus half of 10.
        Case{"comic page",
             {{0, 10}, {95, 10}, {190, 10}},
             {{0, 10}, {145, 10}, {290, 10}},
             {100},
             {150}},
        // An odd length rounds the half down: 50 + 3 / 2.
        Case{"three rows, the shortest gutter", {{50, 3}}, {}, {51}, {}},
        // Runs kept for snapping are too short to be a gutter.
        Case{"two rows", {{50, 2}}, {{10, 2}}, {}, {}},
        // Touching the first or the last row or column is a margin, not a gutter.
        Case{"margins", {{0, 40}, {160, 40}}, {{0, 5}, {295, 5}}, {}, {}},
        Case{"one pixel inside both edges", {{1, 198}}, {{1, 3}}, {100}, {2}},
        Case{"several", {{20, 4}, {60, 8}, {120, 31}}, {{100, 100}}, {22, 64, 135}, {150}}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
