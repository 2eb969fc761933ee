/*
 * Checks an undo history for lists of split lines. Each push records a name with the whole list
 * before and after a change; undo hands back the step's name with the earlier list, and redo the
 * name with the later one. The caller gets lists to restore, so the checks look at their contents
 * and at can_undo and can_redo after each move.
 */
#include "document/line_history.h"

#include <gtest/gtest.h>

#include <vector>

namespace doc {
namespace {

// The lines are horizontal and differ only in y, so ys below can identify a list by its y1 values
// alone.
std::vector<SplitLine> lines_at(std::vector<double> ys) {
  std::vector<SplitLine> out;
  for (double y : ys) out.push_back({0, y, 100, y, "#FF0000", 2});
  return out;
}

std::vector<double> ys(const std::vector<SplitLine>& lines) {
  std::vector<double> out;
  for (const SplitLine& line : lines) out.push_back(line.y1);
  return out;
}

TEST(LineHistory, EmptyHistoryHasNothingToUndoOrRedo) {
  LineHistory history;
  EXPECT_FALSE(history.can_undo());
  EXPECT_FALSE(history.can_redo());
  EXPECT_FALSE(history.undo());
  EXPECT_FALSE(history.redo());
}

TEST(LineHistory, UndoAndRedoWalkTheStepsWithTheirNames) {
  LineHistory history;
  history.push("添加横线", {}, lines_at({10}));
  history.push("添加横线", lines_at({10}), lines_at({10, 20}));
  history.push("移动线条", lines_at({10, 20}), lines_at({15, 20}));

  auto step = history.undo();
  // Stops the test before an empty result is dereferenced below.
  ASSERT_TRUE(step);
  EXPECT_EQ(step->name, "移动线条");
  EXPECT_EQ(ys(step->lines), (std::vector<double>{10, 20}));
  step = history.undo();
  ASSERT_TRUE(step);
  // Undoing the second push returns its before list. One step now remains to undo and two to redo.
  EXPECT_EQ(ys(step->lines), (std::vector<double>{10}));
  EXPECT_TRUE(history.can_undo());
  EXPECT_TRUE(history.can_redo());

  step = history.redo();
  ASSERT_TRUE(step);
  EXPECT_EQ(step->name, "添加横线");
  EXPECT_EQ(ys(step->lines), (std::vector<double>{10, 20}));
  step = history.redo();
  ASSERT_TRUE(step);
  EXPECT_EQ(step->name, "移动线条");
  EXPECT_EQ(ys(step->lines), (std::vector<double>{15, 20}));
  EXPECT_FALSE(history.can_redo());
  EXPECT_FALSE(history.redo());

  // All the way back to the empty list.
  history.undo();
  history.undo();
  step = history.undo();
  ASSERT_TRUE(step);
  EXPECT_TRUE(step->lines.empty());
  EXPECT_FALSE(history.can_undo());
}

TEST(LineHistory, ANewChangeAfterUndoDropsTheRedoPart) {
  LineHistory history;
  history.push("添加横线", {}, lines_at({10}));
  history.push("添加横线", lines_at({10}), lines_at({10, 20}));
  history.undo();
  // The before list matches the state after the undo. This push replaces the undone step, so the
  // history again holds two steps.
  history.push("清除线条", lines_at({10}), {});
  EXPECT_FALSE(history.can_redo());
  auto step = history.undo();
  ASSERT_TRUE(step);
  EXPECT_EQ(step->name, "清除线条");
  EXPECT_EQ(ys(step->lines), (std::vector<double>{10}));
  step = history.undo();
  ASSERT_TRUE(step);
  EXPECT_TRUE(step->lines.empty());
  EXPECT_FALSE(history.can_undo());
  // The dropped step is gone for good.
  history.redo();
  step = history.redo();
  // The second redo must reach the clearing step that took the place of the dropped one.
  ASSERT_TRUE(step);
  EXPECT_EQ(step->name, "清除线条");
  EXPECT_FALSE(history.can_redo());
}

TEST(LineHistory, RestoredListsKeepColourAndWidth) {
  LineHistory history;
  const std::vector<SplitLine> before = {{5, 0, 5, 50, "#00FF00", 7}};
  // An empty after list records a deletion; undo has to return the full line with its own colour
  // and width, not just its position.
  history.push("删除选中线", before, {});
  const auto step = history.undo();
  ASSERT_TRUE(step);
  ASSERT_EQ(step->lines.size(), 1u);
  EXPECT_EQ(step->lines[0].color, "#00FF00");
  EXPECT_EQ(step->lines[0].width, 7);
  EXPECT_EQ(step->lines[0].x1, 5);
}

TEST(LineHistory, ClearForgetsEverything) {
  LineHistory history;
  history.push("添加竖线", {}, lines_at({1}));
  history.push("添加竖线", lines_at({1}), lines_at({1, 2}));
  // Leaves one step on each side, so clear has both an undo and a redo part to remove.
  history.undo();
  history.clear();
  EXPECT_FALSE(history.can_undo());
  EXPECT_FALSE(history.can_redo());
}

}  // namespace
}  // namespace doc
